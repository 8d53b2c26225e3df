// Replay files on disk: which files a finished game replaces, that a failed
// write leaves the earlier files and no debris, and reading files back.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "replay/replay_file.h"
#include "replay/replay_format.h"
#include "tests/common/scratch_dir.h"

namespace {

// Checks replay_save_finished and replay_load_file against real files under the ScratchDir
// fixture. Each save writes the bytes to replays/last.kvr and, when its last argument is true,
// also to best-<mode>.kvr; in these tests modes 0, 1 and 2 name coins, duality and arcade.
// bytes_of and folder_entries read the results back, so a test sees both what each file holds and
// every file left in the folder. A save that cannot write one file still writes the others,
// returns false and prints the path on stdout; loading reports each failure as a path-prefixed
// reason.
class ReplayFiles : public ScratchDir {};

// A path that cannot be opened yields an empty vector, so a missing file fails the comparison
// instead of stopping the test run.
std::vector<uint8_t> bytes_of(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Skips every name that starts with a dot, which drops . and .. so the sets below list only the
// replay files.
std::set<std::string> folder_entries(const char *folder)
{
    std::set<std::string> names;
    if (DIR *d = opendir(folder)) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// Two payloads of different lengths and contents, so a file holding the wrong one fails on both
// size and bytes.
const std::vector<uint8_t> game_a = {'K', 'V', 'R', 'P', 1, 2, 3};
const std::vector<uint8_t> game_b = {'K', 'V', 'R', 'P', 9, 8, 7, 6};

TEST_F(ReplayFiles, LastAlwaysBestOnlyOnANewBest)
{
    ASSERT_TRUE(replay_save_finished(game_a.data(), game_a.size(), 1, true));
    EXPECT_EQ(bytes_of("replays/last.kvr"), game_a);
    EXPECT_EQ(bytes_of("replays/best-duality.kvr"), game_a);

    ASSERT_TRUE(replay_save_finished(game_b.data(), game_b.size(), 1, false));
    EXPECT_EQ(bytes_of("replays/last.kvr"), game_b);
    EXPECT_EQ(bytes_of("replays/best-duality.kvr"), game_a);

    // A best in a new mode adds its own file and leaves best-duality.kvr as it was, so exactly
    // three names must remain.
    ASSERT_TRUE(replay_save_finished(game_b.data(), game_b.size(), 2, true));
    EXPECT_EQ(folder_entries("replays"),
              (std::set<std::string>{"last.kvr", "best-duality.kvr", "best-arcade.kvr"}));
    struct stat st;
    ASSERT_EQ(stat("replays/best-arcade.kvr", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(ReplayFiles, AFailedWriteKeepsTheOldFilesAndLeavesNoDebris)
{
    ASSERT_TRUE(replay_save_finished(game_a.data(), game_a.size(), 0, true));
    // A folder where last.kvr should be: the rename over it must fail.
    ASSERT_EQ(rename("replays/last.kvr", "replays/kept.kvr"), 0);
    ASSERT_EQ(mkdir("replays/last.kvr", 0755), 0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(replay_save_finished(game_b.data(), game_b.size(), 0, true));
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("replays/last.kvr: "), std::string::npos) << said;
    // The best file is written all the same; nothing half-written remains.
    EXPECT_EQ(bytes_of("replays/best-coins.kvr"), game_b);
    EXPECT_EQ(folder_entries("replays"),
              (std::set<std::string>{"last.kvr", "kept.kvr", "best-coins.kvr"}));
}

TEST_F(ReplayFiles, NoFolderNoFilesAndAMessage)
{
    std::ofstream("replays") << "a file in the folder's place";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(replay_save_finished(game_a.data(), game_a.size(), 0, true));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("replays"), std::string::npos);
}

TEST_F(ReplayFiles, ReadsBackOrSaysWhyNot)
{
    ASSERT_TRUE(replay_save_finished(game_b.data(), game_b.size(), 0, false));
    std::vector<uint8_t> got;
    std::string error;
    ASSERT_TRUE(replay_load_file("replays/last.kvr", &got, &error)) << error;
    EXPECT_EQ(got, game_b);

    EXPECT_FALSE(replay_load_file("replays/none.kvr", &got, &error));
    EXPECT_EQ(error, "replays/none.kvr: No such file or directory");

    EXPECT_FALSE(replay_load_file("replays", &got, &error));
    EXPECT_EQ(error, "replays: Is a directory");

    {
        std::ofstream huge("huge.kvr", std::ios::binary);
        const std::vector<char> block(1 << 20, 'x');
        // Writes (REPLAY_FILE_CAPACITY >> 20) + 1 blocks of one MiB, which is more than the
        // capacity whether or not the capacity is a whole number of MiB.
        for (size_t i = 0; i <= REPLAY_FILE_CAPACITY >> 20; ++i)
            huge.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    EXPECT_FALSE(replay_load_file("huge.kvr", &got, &error));
    EXPECT_EQ(error, "huge.kvr: too large to be a replay");
}

}  // namespace
