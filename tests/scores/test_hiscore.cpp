// Ranking a result into a five-entry list, and the 160-byte files behind it:
// exact layout, rejection of damaged files, and surviving a failed write.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scores/hiscore.h"
#include "sim/world.h"
#include "tests/common/scratch_dir.h"

namespace {

// Starts from hiscore_reset's defaults and overwrites only the first scores.size() entries with
// name "old<i>", the given score and i*1000 ms. For example, {1} sets entry 0 to "old0", score 1,
// 0 ms, and leaves entries 1 to 4 at their defaults. At most HISCORE_ENTRIES scores may be passed,
// because the loop indexes entries directly.
HiScoreTable table_with(const std::vector<uint32_t> &scores)
{
    HiScoreTable t;
    hiscore_reset(&t);
    for (size_t i = 0; i < scores.size(); i++) {
        snprintf(t.entries[i].name, sizeof t.entries[i].name, "old%d", static_cast<int>(i));
        t.entries[i].score = scores[i];
        t.entries[i].play_time_ms = 1000 * static_cast<uint32_t>(i);
    }
    return t;
}

// Scores in table order, so that a whole list can be checked with one EXPECT_EQ against a vector.
std::vector<uint32_t> scores_of(const HiScoreTable &t)
{
    std::vector<uint32_t> s;
    for (const HiScoreEntry &e : t.entries)
        s.push_back(e.score);
    return s;
}

std::string read_bytes(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty string, because the stream buffer reports end
    // of file at once.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const char *path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Lists the working directory without "." and "..". The file tests compare the result with a
// one-name vector, which proves that no temporary or second file was left beside the list.
std::vector<std::string> directory_entries()
{
    std::vector<std::string> names;
    DIR *d = opendir(".");
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    closedir(d);
    return names;
}

// Compares all four fields of every entry, including reserved. Names are compared with strcmp, so
// bytes after the terminator are ignored.
bool same_table(const HiScoreTable &a, const HiScoreTable &b)
{
    for (int i = 0; i < HISCORE_ENTRIES; i++) {
        const HiScoreEntry &x = a.entries[i], &y = b.entries[i];
        if (strcmp(x.name, y.name) != 0 || x.score != y.score ||
            x.play_time_ms != y.play_time_ms || x.reserved != y.reserved)
            return false;
    }
    return true;
}

// Tests in this fixture use bare names such as "hiscore.hi0" and expect the directory to hold
// nothing else, so the working directory must start empty for each test.
class HiScoreFiles : public ScratchDir {};

}  // namespace

// A position of 5 means the score was not placed. Before-lists shorter than five entries are
// padded with default entries.
struct InsertCase {
    const char *what;
    std::vector<uint32_t> before;
    uint32_t score;
    int32_t position;
    std::vector<uint32_t> after;
};

TEST(HiScoreInsert, RanksBelowEqualScoresAndDropsTheLast)
{
    // Equal scores rank below existing ones. Inserting 500 into {900,500,300,300,100} lands at
    // index 2 and drops the 100, and 100 into the same list returns 5. Scores compare as unsigned,
    // so 0x80000000 ranks above 900.
    const InsertCase cases[] = {
        {"middle, below an equal score", {900, 500, 300, 300, 100}, 500, 2, {900, 500, 500, 300, 300}},
        {"equal to the last", {900, 500, 300, 300, 100}, 100, 5, {900, 500, 300, 300, 100}},
        {"one above the last", {900, 500, 300, 300, 100}, 101, 4, {900, 500, 300, 300, 101}},
        {"new top shifts all", {900, 500, 300, 300, 100}, 1000, 0, {1000, 900, 500, 300, 300}},
        {"zero into defaults", {}, 0, 5, {0, 0, 0, 0, 0}},
        {"first score into defaults", {}, 1, 0, {1, 0, 0, 0, 0}},
        {"equal to the best", {900, 500, 300, 300, 100}, 900, 1, {900, 900, 500, 300, 300}},
        {"compared unsigned", {900, 500, 300, 300, 100}, 0x80000000u, 0,
         {0x80000000u, 900, 500, 300, 300}},
    };
    for (const InsertCase &c : cases) {
        SCOPED_TRACE(c.what);
        HiScoreTable t = table_with(c.before);
        // The copy serves two checks: that a score which is not placed changes nothing, and that
        // the shifted entries carry their old names.
        HiScoreTable untouched = t;
        int32_t pos = hiscore_insert("Player", c.score, 4242, 0, &t);
        EXPECT_EQ(pos, c.position);
        EXPECT_EQ(scores_of(t), c.after);
        if (pos == 5) {
            EXPECT_TRUE(same_table(t, untouched));
            continue;
        }
        EXPECT_STREQ(t.entries[pos].name, "Player");
        EXPECT_EQ(t.entries[pos].play_time_ms, 4242u);
        // The entries below moved down whole, names and times with them.
        for (int i = pos + 1; i < HISCORE_ENTRIES; i++)
            EXPECT_STREQ(t.entries[i].name, untouched.entries[i - 1].name);
    }
}

// The 26-letter name keeps 19 characters plus the terminator, which fits the 20-byte name field
// shown by the layout test.
TEST(HiScoreInsert, LongNamesKeepTheirTerminator)
{
    HiScoreTable t;
    hiscore_reset(&t);
    ASSERT_EQ(hiscore_insert("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 10, 0, 0, &t), 0);
    EXPECT_STREQ(t.entries[0].name, "ABCDEFGHIJKLMNOPQRS");
}

// Each mode's list lives in the file players' earlier lists are in, and a
// mode reads back only its own.
TEST_F(HiScoreFiles, EachModeKeepsItsListInTheFilePlayersAlreadyHave)
{
    // File names do not follow mode numbers: mode 1 is stored in hi2 and mode 2 in hi3.
    const char *on_disk[MODE_COUNT] = {"hiscore.hi0", "hiscore.hi2", "hiscore.hi3"};
    for (int32_t mode = 0; mode < MODE_COUNT; ++mode) {
        // Each mode gets a different top score, 1000+mode, so loading another mode's file would
        // fail the check below.
        const HiScoreTable list = table_with({uint32_t(1000 + mode), 0, 0, 0, 0});
        ASSERT_TRUE(hiscore_save(mode, &list)) << mode;
    }
    for (int32_t mode = 0; mode < MODE_COUNT; ++mode) {
        EXPECT_EQ(read_bytes(on_disk[mode]).size(), size_t(HISCORE_FILE_BYTES)) << on_disk[mode];
        HiScoreTable t;
        ASSERT_TRUE(hiscore_load(mode, &t)) << mode;
        EXPECT_EQ(t.entries[0].score, uint32_t(1000 + mode)) << mode;
    }
    // Modes outside the valid range have no file name.
    EXPECT_EQ(hiscore_file_name(MODE_COUNT), nullptr);
    EXPECT_EQ(hiscore_file_name(MODE_NONE), nullptr);
}

TEST_F(HiScoreFiles, SavedFileIsTheLittleEndianTableAndLoadsBackEqual)
{
    // Each entry takes 32 bytes on disk, giving 160 bytes for five. The name occupies bytes 0 to
    // 19, the score bytes 20 to 23, the time bytes 24 to 27, and bytes 28 to 31 are written as
    // zero. Numbers are stored least significant byte first.
    HiScoreTable t = table_with({0x01020304u, 500, 300, 7, 0});
    t.entries[0].play_time_ms = 0xA0B0C0D0u;
    t.entries[1].reserved = 99;  // never reaches the file
    ASSERT_TRUE(hiscore_save(2, &t));

    std::string bytes = read_bytes("hiscore.hi3");
    ASSERT_EQ(bytes.size(), 160u);
    const std::string first = bytes.substr(0, 32);
    EXPECT_EQ(first.substr(0, 20), std::string("old0") + std::string(16, '\0'));
    EXPECT_EQ(first.substr(20, 4), std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(first.substr(24, 4), std::string("\xD0\xC0\xB0\xA0", 4));
    // Bytes 60 to 63 are entry 1's last four bytes, and they are zero even though reserved is 99
    // in memory.
    EXPECT_EQ(bytes.substr(32 + 28, 4), std::string(4, '\0'));

    HiScoreTable back;
    hiscore_reset(&back);
    ASSERT_TRUE(hiscore_load(2, &back));
    // Load brings reserved back as zero, so the expected table is changed to match before
    // comparing.
    t.entries[1].reserved = 0;
    EXPECT_TRUE(same_table(back, t));
    EXPECT_EQ(directory_entries(), std::vector<std::string>{"hiscore.hi3"});
}

TEST_F(HiScoreFiles, DefaultsAreNoNameWithZeroPadding)
{
    HiScoreTable t;
    // The 0x55 fill shows that reset sets every byte of each name after "NoName", since the file
    // must contain zeros there.
    memset(&t, 0x55, sizeof t);
    ASSERT_TRUE(hiscore_reset(&t));
    ASSERT_TRUE(hiscore_save(0, &t));
    std::string entry = std::string("NoName") + std::string(26, '\0');
    std::string expected;
    for (int i = 0; i < 5; i++)
        expected += entry;
    EXPECT_EQ(read_bytes("hiscore.hi0"), expected);
}

TEST_F(HiScoreFiles, WrongLengthFilesAreRejectedThenReplacedByDefaults)
{
    // Sizes of empty, one short, one long and double 160 bytes are all refused.
    for (size_t size : {size_t(0), size_t(159), size_t(161), size_t(320)}) {
        SCOPED_TRACE(size);
        write_bytes("hiscore.hi2", std::string(size, '\x7f'));
        HiScoreTable t = table_with({900, 800, 700, 600, 500});
        HiScoreTable before = t;
        EXPECT_FALSE(hiscore_load(1, &t));
        // A refused load leaves the caller's table as it was.
        EXPECT_TRUE(same_table(t, before));

        // After a refused load, load_or_create installs defaults and rewrites the file at its full
        // 160 bytes.
        hiscore_load_or_create(1, &t);
        EXPECT_EQ(scores_of(t), std::vector<uint32_t>(5, 0));
        EXPECT_STREQ(t.entries[4].name, "NoName");
        EXPECT_EQ(read_bytes("hiscore.hi2").size(), 160u);
    }
}

TEST_F(HiScoreFiles, MissingFileIsCreatedAndAnIntactOneIsKept)
{
    HiScoreTable t = table_with({1, 2, 3, 4, 5});
    EXPECT_FALSE(hiscore_load(0, &t));
    hiscore_load_or_create(0, &t);
    EXPECT_EQ(read_bytes("hiscore.hi0").size(), 160u);
    EXPECT_EQ(scores_of(t), std::vector<uint32_t>(5, 0));

    // A 160-byte file is used as stored, even out of order.
    HiScoreTable odd = table_with({5, 900, 3, 2, 1});
    // An intact file is used as stored: load_or_create neither re-sorts it nor rejects it for
    // being out of order.
    ASSERT_TRUE(hiscore_save(0, &odd));
    hiscore_load_or_create(0, &t);
    EXPECT_TRUE(same_table(t, odd));
}

// A write that dies part-way (full disk, size limit) must leave the last good
// list on disk rather than a torn file that would later reset to defaults.
TEST_F(HiScoreFiles, FailedSaveLeavesThePreviousFileIntact)
{
    HiScoreTable good = table_with({900, 500, 300, 300, 100});
    ASSERT_TRUE(hiscore_save(1, &good));
    const std::string before = read_bytes("hiscore.hi2");

    rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // With SIGXFSZ ignored, going past the size limit makes the write fail with an error instead
    // of killing the test process.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    small.rlim_cur = 100;  // the write stops after 100 of 160 bytes
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    HiScoreTable newer = table_with({5000, 900, 500, 300, 300});
    bool saved = hiscore_save(1, &newer);

    // Limits are restored before the ASSERT below, which would return early and leave the 100-byte
    // cap in place.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(saved);
    // The old bytes are unchanged and no temporary file remains.
    EXPECT_EQ(read_bytes("hiscore.hi2"), before);
    EXPECT_EQ(directory_entries(), std::vector<std::string>{"hiscore.hi2"});
    HiScoreTable loaded;
    ASSERT_TRUE(hiscore_load(1, &loaded));
    EXPECT_TRUE(same_table(loaded, good));
}

TEST_F(HiScoreFiles, SaveThatCannotReplaceTheFileLeavesNoTempBehind)
{
    // A directory in the file's place makes the final rename fail, even as root.
    HiScoreTable t = table_with({1});
    // Only the directory may remain after the failed save.
    ASSERT_EQ(mkdir("hiscore.hi3", 0755), 0);
    EXPECT_FALSE(hiscore_save(2, &t));
    EXPECT_EQ(directory_entries(), std::vector<std::string>{"hiscore.hi3"});
}
