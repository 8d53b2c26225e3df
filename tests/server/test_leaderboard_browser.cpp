// The leaderboard pages in a real browser: Debian's headless Chromium, driven
// through its DevTools pipe, loads every kind of page at a desktop width and
// at a phone's 390 px (device emulation, since a headless window cannot be
// that narrow), checks that the phone layout has no horizontal scroll, that
// hostile names stay text, and that the replay links and the player's chart
// show, and saves screenshots in the output folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/replay/scripted_game.h"
#include "tests/server/score_server.h"

namespace {

// One Chromium with its DevTools protocol on fds 3 (to it) and 4 (from it),
// each message a JSON text ended by a zero byte.
struct Browser {
    pid_t pid = -1;
    int to = -1, from = -1;
    int next_id = 1;
    std::string session;  // the page's flattened session
    std::string pending;  // bytes read past the last message
};

bool browser_start(Browser &b, const std::string &scratch)
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return false;
    b.pid = fork();
    if (b.pid == 0) {
        dup2(in[0], 3);
        dup2(out[1], 4);
        for (int fd : {in[0], in[1], out[0], out[1]})
            if (fd > 4)
                close(fd);
        int log = open((scratch + "/chromium.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(log, 1);
        dup2(log, 2);
        // Nothing of the browser's lands in the real home.
        setenv("HOME", scratch.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (scratch + "/cache").c_str(), 1);
        std::string profile = "--user-data-dir=" + scratch + "/profile";
        execlp("chromium", "chromium", "--headless", "--no-sandbox", "--disable-gpu",
               "--disable-dev-shm-usage", "--no-first-run", "--remote-debugging-pipe",
               profile.c_str(), "about:blank", (char *)nullptr);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    b.to = in[1];
    b.from = out[0];
    return b.pid > 0;
}

// The next whole message, or "" after timeout_ms.
std::string browser_read(Browser &b, int timeout_ms)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        size_t end = b.pending.find('\0');
        if (end != std::string::npos) {
            std::string message = b.pending.substr(0, end);
            b.pending.erase(0, end + 1);
            return message;
        }
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                           until - std::chrono::steady_clock::now()).count());
        pollfd p{b.from, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0)
            return "";
        char buffer[65536];
        ssize_t n = read(b.from, buffer, sizeof buffer);
        if (n <= 0)
            return "";
        b.pending.append(buffer, size_t(n));
    }
}

// Sends a command (to the page's session unless browser_level) and returns
// its answer, skipping the events in between.
std::string browser_call(Browser &b, const std::string &method, const std::string &params,
                         bool browser_level = false)
{
    int id = b.next_id++;
    std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method +
                          "\",\"params\":" + params;
    if (!browser_level && !b.session.empty())
        message += ",\"sessionId\":\"" + b.session + "\"";
    message += "}";
    message.push_back('\0');
    if (write(b.to, message.data(), message.size()) != ssize_t(message.size()))
        return "";
    std::string prefix = "{\"id\":" + std::to_string(id) + ",";
    for (;;) {
        std::string reply = browser_read(b, 60000);
        if (reply.empty() || reply.rfind(prefix, 0) == 0)
            return reply;
    }
}

// The text after "key":" up to the closing quote (no escapes expected).
std::string json_string(const std::string &json, const std::string &key)
{
    std::string marker = "\"" + key + "\":\"";
    size_t at = json.find(marker);
    if (at == std::string::npos)
        return "";
    at += marker.size();
    return json.substr(at, json.find('"', at) - at);
}

// The value a page expression evaluates to, as JSON text.
std::string evaluate(Browser &b, const std::string &expression)
{
    std::string reply = browser_call(b, "Runtime.evaluate",
                                     "{\"expression\":\"" + expression + "\",\"returnByValue\":true}");
    size_t at = reply.find("\"value\":");
    if (at == std::string::npos)
        return reply;
    at += 8;
    size_t end = reply[at] == '"' ? reply.find('"', at + 1) + 1 : reply.find_first_of(",}", at);
    return reply.substr(at, end - at);
}

void browser_stop(Browser &b)
{
    if (b.pid <= 0)
        return;
    browser_call(b, "Browser.close", "{}", true);
    for (int i = 0; i < 100 && waitpid(b.pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(b.pid, nullptr, WNOHANG) == 0) {
        kill(b.pid, SIGKILL);
        waitpid(b.pid, nullptr, 0);
    }
    close(b.to);
    close(b.from);
    b.pid = -1;
}

std::string base64_decode(const std::string &text)
{
    std::string out;
    int bits = 0;
    unsigned value = 0;  // only the last 14 bits are ever needed
    for (char ch : text) {
        int v = ch >= 'A' && ch <= 'Z' ? ch - 'A'
                : ch >= 'a' && ch <= 'z' ? ch - 'a' + 26
                : ch >= '0' && ch <= '9' ? ch - '0' + 52
                : ch == '+' ? 62
                : ch == '/' ? 63 : -1;
        if (v < 0)
            continue;
        value = (value << 6 | unsigned(v)) & 0x3fff;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char(value >> bits & 0xff));
        }
    }
    return out;
}

// Loads url and waits until the document has finished loading.
bool load(Browser &b, const std::string &url)
{
    browser_call(b, "Page.navigate", "{\"url\":\"" + url + "\"}");
    for (int i = 0; i < 200; ++i) {
        if (evaluate(b, "document.readyState") == "\"complete\"" &&
            evaluate(b, "location.href") == "\"" + url + "\"")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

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
