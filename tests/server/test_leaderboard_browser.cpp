// The leaderboard pages in a real browser: Debian's headless Chromium, driven
// through its DevTools pipe, loads every kind of page at a desktop width and
// at a phone's 390 px (device emulation, since a headless window cannot be
// that narrow), checks that the phone layout has no horizontal scroll, that
// hostile names stay text, and that the replay links and the player's chart
// show, and saves screenshots in the output folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/devtools.h"
#include "tests/replay/scripted_game.h"
#include "tests/server/score_server.h"

namespace {

TEST(LeaderboardInABrowser, PagesFitAPhoneAndKeepHostileNamesAsText)
{
    // The browser edition is served beside the pages (a page of it is enough
    // here), so the kept replays have their Watch links.
    std::string scratch = score_server_make_dir();
    const std::string edition = scratch + "/edition";
    ASSERT_EQ(mkdir(edition.c_str(), 0755), 0);
    std::ofstream(edition + "/index.html") << "<!DOCTYPE html><title>Kelvadrome</title>";
    ScoreServer server;
    ASSERT_TRUE(score_server_start(server, KV_SERVER_BINARY, {"--rate-limit", "0", "--web-root", edition}));
    const char *names[] = {"WWWWWWWWWWWWWWWWWWWW", "<img src=x onerror=", "</td></tr></table>",
                           "\"><b>x</b>", "Ann", "Robert Tables"};
    int32_t score = 2000;
    for (const char *name : names) {
        for (int32_t mode = 0; mode < 3; ++mode) {
            int32_t a = mode == 0 ? 0 : score / (mode == 1 ? 300 : 100);
            int32_t s = mode == 1 ? a * 300 : score;
            ScoreFields f = score_fields(name, "pw", mode, s, a, 0, 600000);
            ASSERT_EQ(reply_message(tcp_exchange(server.port, game_request(server.port, f))).substr(0, 14),
                      "Score accepted") << name;
        }
        score -= 300;
    }
    // Vera's two games are proven and kept: Watch and Download beside them.
    auto recorder = std::make_unique<ReplayRecorder>();
    for (ScriptedGame game : {ScriptedGame{2, 7, 900}, ScriptedGame{1, 8, 700}}) {
        PlayedGame g = play_scripted_game(game, recorder.get());
        ASSERT_TRUE(g.finished);
        const ReplayResult &r = g.result;
        ScoreFields f = score_fields("Vera", "pw", r.mode, r.score, r.counter_a, r.counter_aa, int32_t(r.time_ms));
        ASSERT_EQ(reply_message(tcp_exchange(server.port, game_request(server.port, f))).substr(0, 14),
                  "Score accepted");
        ASSERT_EQ(reply_message(tcp_exchange(server.port, replay_request(server.port, "Vera", "pw", g.file))),
                  "Replay verified: score proven");
    }
    std::string base = "http://127.0.0.1:" + std::to_string(server.port);
    // The pages follow the database within a second.
    ASSERT_NE(http_get_until(server.port, "/", "Robert Tables").find("Robert Tables"), std::string::npos);
    ASSERT_NE(http_get_until(server.port, "/", "#watch=").find("#watch="), std::string::npos);

    Browser b;
    ASSERT_TRUE(browser_start(b, scratch));
    std::string target = browser_call(b, "Target.createTarget", "{\"url\":\"about:blank\"}", true);
    std::string attached = browser_call(
        b, "Target.attachToTarget",
        "{\"targetId\":\"" + json_string(target, "targetId") + "\",\"flatten\":true}", true);
    b.session = json_string(attached, "sessionId");
    ASSERT_FALSE(b.session.empty()) << target << attached << score_server_read_file(scratch + "/chromium.log");

    const struct {
        const char *path, *shot;
    } pages[] = {
        {"/", "front"},
        {"/arcade", "arcade"},
        {"/player/WWWWWWWWWWWWWWWWWWWW", "player"},
        {"/player/%3Cimg%20src%3Dx%20onerror%3D", "player-hostile"},
        {"/player/Vera", "player-replays"},
    };
    for (int width : {1280, 390}) {
        bool phone = width < 500;
        browser_call(b, "Emulation.setDeviceMetricsOverride",
                     "{\"width\":" + std::to_string(width) + ",\"height\":900,\"deviceScaleFactor\":1,"
                     "\"mobile\":" + (phone ? "true" : "false") + "}");
        for (const auto &page : pages) {
            std::string where = std::string(page.path) + " at " + std::to_string(width) + " px";
            ASSERT_TRUE(load(b, base + page.path)) << where;
            EXPECT_EQ(evaluate(b, "document.documentElement.scrollWidth <= window.innerWidth"), "true") << where;
            EXPECT_EQ(evaluate(b, "window.innerWidth"), std::to_string(width)) << where;
            // Markup in names stays text: no element came from a name.
            EXPECT_EQ(evaluate(b, "document.querySelectorAll('img, b, script').length"), "0") << where;
            // The game's icon heads every page.
            EXPECT_EQ(evaluate(b, "document.querySelector('header svg').getBoundingClientRect().width > 30"), "true")
                << where;
            std::string shot = browser_call(b, "Page.captureScreenshot", "{\"format\":\"png\"}");
            std::string png = base64_decode(json_string(shot, "data"));
            ASSERT_GT(png.size(), 1000u) << where;
            EXPECT_EQ(png.substr(1, 3), "PNG") << where;
            std::string file = std::string(KV_BROWSER_OUTPUT) + "/leaderboard-" + page.shot + "-" +
                               std::to_string(width) + ".png";
            FILE *out = fopen(file.c_str(), "wb");
            ASSERT_NE(out, nullptr) << file;
            fwrite(png.data(), 1, png.size(), out);
            fclose(out);
        }
        ASSERT_TRUE(load(b, base + "/"));
        // The names read as typed, the longest cut short on a phone but
        // never widening the page.
        EXPECT_EQ(evaluate(b, "document.body.innerText.includes('<img src=x onerror=')"), "true");
        EXPECT_EQ(evaluate(b, "document.body.innerText.includes('</td></tr></table>')"), "true");
        EXPECT_EQ(evaluate(b, "document.querySelectorAll('section table tr').length"), "23");
        auto cut = [&](const char *name) {
            return evaluate(b, std::string("[...document.querySelectorAll('td a')].some(a => a.textContent == '") +
                                   name + "' && a.parentNode.scrollWidth > a.parentNode.clientWidth)");
        };
        EXPECT_EQ(cut("Robert Tables"), "false");
        if (phone) {
            EXPECT_EQ(cut("WWWWWWWWWWWWWWWWWWWW"), "true");
        }

        // Watch and Download beside Vera's two proven entries, on screen and
        // not cut; their words shown where the table has room (a mode's own
        // page on a desktop), the icons alone in a narrow one.
        auto links_shown = [&](const char *which) {
            return evaluate(b, std::string("[...document.querySelectorAll('td.rl a.") + which +
                                   "')].filter(a => { const r = a.getBoundingClientRect(); "
                                   "return r.width > 8 && r.right <= a.closest('td').getBoundingClientRect().right + 1; }).length");
        };
        EXPECT_EQ(links_shown("watch"), "2");
        EXPECT_EQ(links_shown("download"), "2");
        EXPECT_EQ(evaluate(b, "[...document.querySelectorAll('td.rl a.watch')].every(a => "
                              "a.getAttribute('href').startsWith('/play/#watch=') && a.getAttribute('href').length == 29)"),
                  "true");
        auto words_shown = [&]() {
            return evaluate(b, "[...document.querySelectorAll('td.rl .w')].some(w => w.getBoundingClientRect().width > 10)");
        };
        EXPECT_EQ(words_shown(), "false") << "front page at " << width;
        ASSERT_TRUE(load(b, base + "/arcade"));
        EXPECT_EQ(words_shown(), phone ? "false" : "true") << "/arcade at " << width;
        EXPECT_EQ(evaluate(b, "document.querySelector('td.rl a.download').innerText.includes('Download')"), "true");

        // The chart of each mode Vera played, inside the page.
        ASSERT_TRUE(load(b, base + "/player/Vera"));
        EXPECT_EQ(evaluate(b, "[...document.querySelectorAll('svg.chart')].filter(s => { const r = "
                              "s.getBoundingClientRect(); return r.width > 300 && r.height > 100 && "
                              "r.right <= window.innerWidth; }).length"), "2");
        EXPECT_EQ(evaluate(b, "document.querySelectorAll('svg.chart circle.mark.verified').length"), "2");
    }
    browser_stop(b);
    EXPECT_EQ(score_server_stop(server), 0);
    score_server_remove_dir(server);
    command_output("rm -rf '" + scratch + "'");
}

}  // namespace
