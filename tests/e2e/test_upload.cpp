// Uploading a new best score from the real game to the real score server: an
// Arcade game played with the mouse, the form filled in with the keyboard,
// and then the server's database, its answer on screen, refusals of altered
// requests, the leaderboard page, and the kept replay it links, which is the
// very file the game saved and which the game accepts again.
#include <gtest/gtest.h>

#include <cstdint>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

#ifdef KV_UPLOAD_GAME
#include "tests/server/score_server.h"
#endif

namespace {

#ifdef KV_UPLOAD_GAME

uint32_t le32(const std::string &bytes, size_t at)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes.data()) + at;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Pixels that differ between two shots inside a rectangle.
int changed_pixels(const Screenshot &a, const Screenshot &b, int x0, int y0, int x1, int y1)
{
    int changed = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            changed += !near(pixel_at(a, x, y), pixel_at(b, x, y), 8);
    return changed;
}

struct ServerGuard {
    ScoreServer server;
    ~ServerGuard()
    {
        score_server_stop(server);
        score_server_remove_dir(server);
    }
};

#endif

TEST(Upload, NewBestArcadeScoreReachesTheScoreServer)
{
#ifndef KV_UPLOAD_GAME
    GTEST_SKIP() << "built without the upload test game";
#else
    ServerGuard guard;
    ScoreServer &server = guard.server;
    ASSERT_TRUE(score_server_start(server, KV_SERVER_BINARY, {"--rate-limit", "0"}, KV_UPLOAD_PORT))
        << "cannot start the score server on port " << KV_UPLOAD_PORT << ": "
        << score_server_read_file(server.dir + "/server.err");

    E2EGame g;
    GameOptions opt;
    opt.binary = KV_UPLOAD_GAME;
    std::string why;
    ASSERT_TRUE(game_start(g, opt, &why)) << why;
    // Keys typed while the game is still dying would act as shortcuts.
    ASSERT_TRUE(play_arcade_to_new_best(g)) << "no upload form";
    const std::string table = read_file(file_in_game_dir(g, "hiscore.hi3"));
    ASSERT_EQ(table.size(), 160u);
    const uint32_t best_score = le32(table, 20), best_time = le32(table, 24);
    ASSERT_GT(best_score, 0u) << "the game did not score; nothing to upload";

    game_type(g, "John Smith");
    game_key(g, "Tab");
    game_type(g, "s3cret");
    Screenshot before = game_screenshot(g);
    // The results screen looks at the newest event of a frame only; holding
    // Return keeps its press the newest one even when frames come slowly.
    run_on_display(g, "xdotool keydown --window " + g.window + " Return");

    std::vector<std::string> rows;
    for (int i = 0; i < 100 && rows.empty(); ++i) {
        rows = db_rows(server.db, "SELECT name, mode, score, counter_a, counter_aa, time_ms FROM scores");
        if (rows.empty())
            sleep_ms(100);
    }
    sleep_ms(500);
    Screenshot after = game_screenshot(g);
    // Any later event stops the results screen from sending again.
    run_on_display(g, "xdotool keyup --window " + g.window + " Return");
    game_move(g, 10, 100);

    ASSERT_EQ(rows.size(), 1u) << score_server_read_file(server.dir + "/server.err")
                               << game_stdout(g);
    int mode = 0, score = 0, a = 0, aa = 0, time_ms = 0;
    char name[64] = {};
    ASSERT_EQ(sscanf(rows[0].c_str(), "%63[^|]|%d|%d|%d|%d|%d", name, &mode, &score, &a, &aa, &time_ms), 6)
        << rows[0];
    EXPECT_STREQ(name, "John Smith");
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(uint32_t(score), best_score);
    EXPECT_EQ(uint32_t(time_ms), best_time);
    EXPECT_GE(a, 1);  // the target was taken
    EXPECT_EQ(score, 100 * a + 800 * aa);

    std::string log = score_server_read_file(server.dir + "/server.err");
    EXPECT_NE(log.find("\"John Smith\" mode 2 score " + std::to_string(score) +
                       ": Score accepted: rank 1 of 1 in Arcade"),
              std::string::npos)
        << log;
    // The answer is drawn under the form.
    ASSERT_TRUE(before.ok() && after.ok());
    EXPECT_GT(changed_pixels(before, after, 300, 530, 760, 560), 30);

    // The game's exact request, rebuilt: a replay is recognised, and the
    // same request with one digit changed or another password is refused.
    ScoreFields fields = score_fields("John Smith", "s3cret", 2, score, a, aa, time_ms);
    std::string request = game_request(server.port, fields);
    EXPECT_EQ(reply_message(tcp_exchange(server.port, request)),
              "Score already recorded: rank 1 of 1 in Arcade");
    std::string altered = request;
    size_t digit = altered.find("&s=") + 3;
    altered[digit] = altered[digit] == '9' ? '1' : char(altered[digit] + 1);
    EXPECT_EQ(reply_message(tcp_exchange(server.port, altered)), "Invalid checksum");
    ScoreFields other = fields;
    strcpy(other.password, "guess");
    EXPECT_EQ(reply_message(tcp_exchange(server.port, game_request(server.port, other))),
              "Wrong password for this name");
    EXPECT_EQ(db_count(server.db, "scores"), 1);

    // The game's replay followed its score, and the server played it again
    // to the very same result.
    const std::string proven = "\"John Smith\" mode 2 score " + std::to_string(score) +
                               ": Replay verified: score proven";
    for (int i = 0; i < 50 && log.find(proven) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        log = score_server_read_file(server.dir + "/server.err");
    }
    EXPECT_NE(log.find(proven), std::string::npos)
        << log;
    EXPECT_EQ(db_rows(server.db, "SELECT verified FROM scores"), std::vector<std::string>{"1"});

    // The leaderboard is a copy that follows the database within a second.
    std::string row = ">John Smith</a></td><td class=\"n\">" + std::to_string(score) +
                      "<span class=\"proven\"";
    std::string page;
    for (int attempt = 0; attempt < 20 && page.find(row) == std::string::npos; ++attempt) {
        if (attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        int status = run_on_display(g, "curl -s --max-time 10 http://127.0.0.1:" + std::to_string(server.port) + "/", &page);
        EXPECT_EQ(status, 0);
    }
    EXPECT_NE(page.find(row), std::string::npos) << page;

    // Download beside the entry (Watch needs the browser edition, which this
    // server does not serve); the download is the game's own file.
    size_t link = page.find("href=\"/replays/", page.find(row));
    ASSERT_NE(link, std::string::npos) << page;
    const std::string id = page.substr(link + strlen("href=\"/replays/"), 16);
    EXPECT_EQ(page.find("href=\"/play/#watch="), std::string::npos) << page;
    const std::string download = g.dir + "/downloaded.kvr";
    EXPECT_EQ(run_on_display(g, "curl -s -f --max-time 10 -o '" + download + "' http://127.0.0.1:" +
                                    std::to_string(server.port) + "/replays/" + id + ".kvr"), 0);
    const std::string saved = read_file(file_in_game_dir(g, "replays/best-arcade.kvr"));
    ASSERT_GT(saved.size(), 64u);
    EXPECT_TRUE(read_file(download) == saved) << "the download differs from the game's replays/best-arcade.kvr";
    std::string verified;
    EXPECT_EQ(run_on_display(g, "env -u DISPLAY SDL_VIDEODRIVER=none SDL_AUDIODRIVER=none '" KV_UPLOAD_GAME
                                "' --verify-replay '" + download + "' 2>&1", &verified), 0) << verified;

    game_stop(g);
#endif
}

}  // namespace
