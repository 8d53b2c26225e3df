// Replays of real games: played on the real game, saved in replays/, checked
// again by --verify-replay with no display and no sound, refused when altered,
// and watched with --replay (Space pauses, Right speeds up, Escape leaves)
// once it has played out as it claims.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "replay/replay_format.h"
#include "sim/world.h"
#include "tests/common/scratch_dir.h"
#include "tests/common/wait.h"
#include "tests/e2e/harness.h"
#include "tests/sim/seeded_games.h"

namespace {

struct Checked {
    int status;
    std::string output;  // standard output and standard error together
};

// --verify-replay as a script would run it: no display, and drivers that
// would fail if the game tried to open a window or an audio device.
Checked verify(const E2EGame &g, const std::string &file)
{
    const std::string command = "cd '" + g.dir + "' && env -u DISPLAY SDL_VIDEODRIVER=none " +
                                "SDL_AUDIODRIVER=none '" + game_binary_path() +
                                "' --verify-replay '" + file + "' 2>&1";
    Checked c{-1, ""};
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return c;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p))
        c.output += buffer;
    const int status = pclose(p);
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return c;
}

uint32_t u32_at(const std::string &bytes, size_t at)
{
    return uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8 | uint8_t(bytes[at + 2]) << 16 |
           uint32_t(uint8_t(bytes[at + 3])) << 24;
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A claimed score changed in the trailer, with the checksum (zlib's CRC-32)
// made again to match, as anyone can: only playing the game again finds it.
std::string with_claimed_score(std::string file, uint32_t score)
{
    const size_t trailer = file.size() - 24;
    for (int i = 0; i < 4; i++)
        file[trailer + 4 + i] = char(score >> (8 * i));
    uint32_t crc = 0xffffffffu;
    for (size_t k = 0; k < file.size() - 4; k++) {
        crc ^= uint8_t(file[k]);
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    crc = ~crc;
    for (int i = 0; i < 4; i++)
        file[file.size() - 4 + i] = char(crc >> (8 * i));
    return file;
}

// An Arcade game of a few seconds through the first target and off the top
// edge: at least 100 points, a new best in a fresh folder.
void play_arcade_game(E2EGame &g)
{
    game_sync_cursor(g);
    game_key(g, "3");
    game_drag(g, 482, 332, 40, -200, false);
    sleep_ms(3000);
    game_drag(g, 522, 132, 0, -150, true);
}

struct Region {
    int x0, y0, x1, y1;
};
constexpr Region FIELD = {0, 60, 1024, 768};         // below the score line
constexpr Region CORNER_LINE = {640, 10, 1020, 60};  // "Replay ..."

// Share of the region's pixels that differ noticeably between two shots.
double differing(const Screenshot &a, const Screenshot &b, Region r)
{
    long n = 0, total = 0;
    for (int y = r.y0; y < r.y1; y++)
        for (int x = r.x0; x < r.x1; x++, total++)
            n += !near(pixel_at(a, x, y), pixel_at(b, x, y), 24);
    return double(n) / double(total);
}

}  // namespace

TEST(Replays, RealGamesAreSavedAndVerifyWithNoWindow)
{
    E2EGame g;
    std::string why;
    ASSERT_TRUE(game_start(g, GameOptions(), &why)) << why;
    play_arcade_game(g);
    const std::string best = file_in_game_dir(g, "replays/best-arcade.kvr");
    ASSERT_TRUE(wait_for_file(best, 15000)) << "no replay of the new best";
    ASSERT_TRUE(wait_for_file(file_in_game_dir(g, "replays/last.kvr"), 15000));

    // The replay proves the entry the game made in its hi-score list.
    const std::string list = read_file(file_in_game_dir(g, "hiscore.hi3"));
    ASSERT_EQ(list.size(), 160u);
    const Checked ok = verify(g, "replays/best-arcade.kvr");
    EXPECT_EQ(ok.status, 0) << ok.output;
    const std::string prefix = "mode 2 score " + std::to_string(u32_at(list, 20)) + " time " +
                               std::to_string(u32_at(list, 24)) + " ticks ";
    EXPECT_EQ(ok.output.rfind(prefix, 0), 0u) << ok.output << " wanted " << prefix;
    EXPECT_EQ(ok.output.find('\n'), ok.output.size() - 1) << "one line: " << ok.output;

    // A Coins game lost at once replaces the last game, not the Arcade best.
    // (Escape first: on the new-best form a digit is typed, not a shortcut.)
    const std::string arcade = read_file(best);
    const std::string last_path = file_in_game_dir(g, "replays/last.kvr");
    game_key(g, "Escape");
    game_key(g, "1");
    game_drag(g, 482, 332, -520, 0, true);
    for (int waited = 0; waited < 15000 && read_file(last_path) == arcade; waited += 100)
        sleep_ms(100);
    EXPECT_EQ(read_file(best), arcade);
    const Checked last = verify(g, "replays/last.kvr");
    EXPECT_EQ(last.status, 0) << last.output;
    EXPECT_EQ(last.output.rfind("mode 0 score ", 0), 0u) << last.output;

    // The hi-score page offers the Arcade best to watch; Escape comes back.
    game_key(g, "Escape");
    game_key(g, "4");
    sleep_ms(500);
    const Screenshot page = game_screenshot(g);
    game_click(g, 713, 362);
    game_click(g, 713, 362);
    sleep_ms(500);
    const Rgb watched = pixel_at(game_screenshot(g), 300, 500);
    EXPECT_GT(watched.g, watched.r + 10) << "no Arcade game on screen";
    game_key(g, "Escape");
    double off = 1.0;
    for (int waited = 0; waited < 5000 && off >= 0.01; waited += 100) {
        sleep_ms(100);
        off = differing(game_screenshot(g), page, {0, 260, 640, 768});
    }
    EXPECT_LT(off, 0.01) << "not back on the hi-score page";
    EXPECT_EQ(read_file(file_in_game_dir(g, "hiscore.hi3")), list) << "watching changed the list";
    game_stop(g);

    // Altered and missing files are refused with their reason.
    std::string changed = arcade;
    changed[changed.size() / 2] ^= 0x04;
    write_file(g.dir + "/changed.kvr", changed);
    write_file(g.dir + "/cut.kvr", arcade.substr(0, arcade.size() - 9));
    write_file(g.dir + "/claimed.kvr", with_claimed_score(arcade, u32_at(list, 20) + 1000));
    const struct {
        const char *file, *reason;
    } refused[] = {
        {"changed.kvr", "changed or damaged"},
        {"cut.kvr", "truncated"},
        {"claimed.kvr", "when played again"},
        {"none.kvr", "No such file"},
        {"hiscore.hi3", "not a Kelvadrome replay"},
    };
    for (const auto &r : refused) {
        const Checked c = verify(g, r.file);
        EXPECT_EQ(c.status, 1) << r.file << ": " << c.output;
        EXPECT_NE(c.output.find(r.reason), std::string::npos) << r.file << ": " << c.output;
    }
}

TEST(Replays, WatchingPausesSpeedsUpAndLeaves)
{
    E2EGame player;
    std::string why;
    ASSERT_TRUE(game_start(player, GameOptions(), &why)) << why;
    play_arcade_game(player);
    const std::string replay = file_in_game_dir(player, "replays/best-arcade.kvr");
    ASSERT_TRUE(wait_for_file(replay, 15000));
    game_stop(player);

    // A damaged file is refused before any window opens.
    const std::string damaged = player.dir + "/damaged.kvr";
    write_file(damaged, read_file(replay).substr(0, 30));
    E2EGame refused;
    GameOptions bad;
    bad.args = {"f", "--replay", damaged};
    bad.wait_for_window = false;
    bad.wait_for_frame = false;
    ASSERT_TRUE(game_start(refused, bad, &why)) << why;
    EXPECT_EQ(game_wait_exit(refused, 10000), 1);
    EXPECT_NE(game_stderr(refused).find("damaged.kvr: the file is truncated"), std::string::npos)
        << game_stderr(refused);

    E2EGame g;
    GameOptions watch;
    watch.args = {"f", "--replay", replay};
    ASSERT_TRUE(game_start(g, watch, &why)) << why;
    game_key(g, "space");
    // Paused once the world stands: two pictures a tick's time apart agree.
    Screenshot paused;
    auto stands = [&] {
        paused = game_screenshot(g);
        sleep_ms(60);
        return differing(paused, game_screenshot(g), FIELD) == 0.0;
    };
    ASSERT_TRUE(wait_until(stands, 10000)) << "the world never stood still after Space";
    sleep_ms(600);
    const Screenshot still = game_screenshot(g);
    // The Arcade backdrop is green; nothing moves while paused.
    const Rgb backdrop = pixel_at(paused, 300, 500);
    EXPECT_GT(backdrop.g, backdrop.r + 10) << backdrop.r << " " << backdrop.g << " " << backdrop.b;
    EXPECT_EQ(differing(paused, still, FIELD), 0.0) << "the world moved while paused";

    // Space again plays on; the corner line names each pace.
    game_key(g, "space");
    Screenshot playing;
    auto resumed = [&] {
        playing = game_screenshot(g);
        return differing(paused, playing, CORNER_LINE) > 0.0;
    };
    EXPECT_TRUE(wait_until(resumed, 10000)) << "the corner line still says paused after Space";
    // A starved machine may show no new tick for a while: the world is to
    // move on, however late.
    auto moved_on = [&] { return differing(playing, game_screenshot(g), FIELD) > 0.0; };
    EXPECT_TRUE(wait_until(moved_on, 10000)) << "the world stood still after Space";
    game_key(g, "Right");
    Screenshot fast;
    auto sped_up = [&] {
        fast = game_screenshot(g);
        return differing(fast, playing, CORNER_LINE) > 0.0;
    };
    EXPECT_TRUE(wait_until(sped_up, 10000)) << "the corner line did not change after Right";
    EXPECT_GT(differing(fast, paused, CORNER_LINE), 0.0);

    game_key(g, "Escape");
    EXPECT_EQ(game_wait_exit(g, 10000), 0) << game_stderr(g);
    // Watching records nothing: no hi-score entry, no replay of its own.
    struct stat st;
    EXPECT_NE(stat(file_in_game_dir(g, "replays").c_str(), &st), 0);
    EXPECT_NE(stat(file_in_game_dir(g, "hiscore.hi3").c_str(), &st), 0);
}

namespace {

// The same game with its last ticks left out and the trailer counting only
// those kept, checksum and all: a file that reads whole, of a game that had
// not ended where it stops.
std::string cut_short(const std::string &file, uint32_t dropped)
{
    static ReplayRecording rec;
    ReplayInfo info;
    const auto *bytes = reinterpret_cast<const uint8_t *>(file.data());
    if (replay_read(bytes, file.size(), &info) != REPLAY_OK || info.trailer.ticks <= dropped)
        return "";
    replay_begin(&rec, info.header);
    ReplayCursor cursor;
    replay_cursor_start(&cursor, info);
    ReplayTick tick;
    for (uint32_t i = 0; i + dropped < info.trailer.ticks && replay_cursor_next(&cursor, &tick) == 1; i++)
        replay_record_tick(&rec, tick);
    ReplayTrailer trailer = info.trailer;
    trailer.ticks -= dropped;
    const size_t n = replay_finish(&rec, trailer);
    return std::string(reinterpret_cast<const char *>(rec.bytes), n);
}

// The notice box's title row in the refusal's colour.
bool refusal_drawn(const Screenshot &s)
{
    long lit = 0;
    for (int y = 322; y < 362; y++)
        for (int x = 150; x < 874; x++) {
            const Rgb p = pixel_at(s, x, y);
            lit += p.r > 180 && p.g < 170 && p.b < 150;
        }
    return lit > 400;
}

class WatchProof : public ScratchDir {};

}  // namespace

// A file to watch is played through before the window opens. One that comes
// to what it claims is watched as ever; one that does not is named on
// standard error and, in the window, refused on screen instead of played,
// and Escape leaves the notice for the main menu of a game that goes on.
TEST_F(WatchProof, OnlyAReplayThatPlaysOutAsItClaimsIsWatched)
{
    const std::string genuine_path = dir_ + "/genuine.kvr";
    ASSERT_TRUE(write_seeded_replay(MODE_DUALITY, genuine_path));
    const std::string genuine = read_file(genuine_path);
    const int32_t score = int32_t(u32_at(genuine, genuine.size() - 20));
    write_file(dir_ + "/claimed.kvr", with_claimed_score(genuine, uint32_t(score + 500)));
    const std::string cut = cut_short(genuine, 200);
    ASSERT_FALSE(cut.empty());
    write_file(dir_ + "/cut.kvr", cut);

    const struct {
        const char *what;
        std::vector<std::string> args;
        bool plays;
        std::string says;  // on standard error, and the file's name with it
    } cases[] = {
        {"genuine", {"f", "--replay", genuine_path}, true, ""},
        {"score raised", {"f", "--replay", dir_ + "/claimed.kvr"}, false,
         "claimed.kvr: not shown. It does not play out as recorded: score " + std::to_string(score + 500) +
             " recorded, " + std::to_string(score) + " when played again."},
        {"cut short, as a bare argument", {"f", dir_ + "/cut.kvr"}, false,
         "cut.kvr: not shown. It does not play out as recorded: the game had not ended by its last tick."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        E2EGame g;
        GameOptions o;
        o.args = c.args;
        std::string why;
        ASSERT_TRUE(game_start(g, o, &why)) << why;
        if (c.plays) {
            // The recorded game moves under its corner line, and is left with Escape.
            const Screenshot first = game_screenshot(g);
            EXPECT_TRUE(wait_until([&] { return differing(first, game_screenshot(g), FIELD) > 0.001; }, 10000))
                << "the watched game stands still";
            EXPECT_FALSE(refusal_drawn(game_screenshot(g)));
            game_key(g, "Escape");
            EXPECT_EQ(game_wait_exit(g, 10000), 0) << game_stderr(g);
            EXPECT_EQ(game_stderr(g).find("not shown"), std::string::npos) << game_stderr(g);
            continue;
        }
        EXPECT_TRUE(wait_for_screen(g, refusal_drawn, 10000)) << "no refusal on screen";
        EXPECT_NE(game_stderr(g).find(c.says), std::string::npos) << game_stderr(g);
        // Nothing of the recorded game plays behind the notice.
        const Screenshot notice = game_screenshot(g);
        sleep_ms(500);
        EXPECT_LT(differing(notice, game_screenshot(g), {150, 300, 874, 490}), 0.001);
        game_key(g, "Escape");
        EXPECT_TRUE(wait_until([&] { return !refusal_drawn(game_screenshot(g)); }, 5000))
            << "the notice stays after Escape";
        EXPECT_EQ(game_wait_exit(g, 300), -1) << "the game ended with the notice";
        game_stop(g);
    }
}
