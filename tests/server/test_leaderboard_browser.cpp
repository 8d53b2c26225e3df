// The leaderboard pages in a real browser: Debian's headless Chromium, driven
// through its DevTools pipe, loads every kind of page at a desktop width and
// at a phone's 390 px (device emulation, since a headless window cannot be
// that narrow), checks that the phone layout has no horizontal scroll and
// that hostile names stay text, and saves screenshots in the output folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/devtools.h"
#include "tests/server/score_server.h"

namespace {

TEST(LeaderboardInABrowser, PagesFitAPhoneAndKeepHostileNamesAsText)
{
    ScoreServer server;
    ASSERT_TRUE(score_server_start(server, KV_SERVER_BINARY, {"--rate-limit", "0"}));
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
    std::string base = "http://127.0.0.1:" + std::to_string(server.port);
    // The pages follow the database within a second.
    ASSERT_NE(http_get_until(server.port, "/", "Robert Tables").find("Robert Tables"), std::string::npos);

    std::string scratch = score_server_make_dir();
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
        EXPECT_EQ(evaluate(b, "document.querySelectorAll('section table tr').length"), "21");
        auto cut = [&](const char *name) {
            return evaluate(b, std::string("[...document.querySelectorAll('td a')].some(a => a.textContent == '") +
                                   name + "' && a.parentNode.scrollWidth > a.parentNode.clientWidth)");
        };
        EXPECT_EQ(cut("Robert Tables"), "false");
        if (phone) {
            EXPECT_EQ(cut("WWWWWWWWWWWWWWWWWWWW"), "true");
        }
    }
    browser_stop(b);
    EXPECT_EQ(score_server_stop(server), 0);
    score_server_remove_dir(server);
    command_output("rm -rf '" + scratch + "'");
}

}  // namespace
