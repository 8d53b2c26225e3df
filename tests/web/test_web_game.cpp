// The browser edition played as a player would: headless Chromium (WebGL on
// SwiftShader) driven through its DevTools pipe, against a real score server
// serving the built edition at /play/. The menu must look as the desktop
// game's does, a Coins game is laid out, grabbed, dragged off the field and
// uploaded from the name form, the server proves it by its replay, and the
// hi-score page still shows it after a reload. The replay the browser kept
// is checked by the desktop game too. A leaderboard's Watch link plays the
// kept game to its score, and a kept replay that is not what it claims is
// refused on screen. A tab sent to the background ends the idle menu's
// demonstration.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/devtools.h"
#include "tests/common/wait.h"
#include "tests/e2e/demo_label.h"
#include "tests/e2e/harness.h"
#include "tests/replay/scripted_game.h"
#include "tests/server/score_server.h"

namespace {

const std::vector<std::string> CHROMIUM_FLAGS = {"--headless=new", "--use-angle=swiftshader",
                                                 "--enable-unsafe-swiftshader",
                                                 "--autoplay-policy=no-user-gesture-required"};

// The page at 1024 x 801 shows the canvas at exactly 1024 x 768 at the top
// left, with the page's 33-pixel footer below: canvas pixels are page pixels.
constexpr int PAGE_W = 1024, PAGE_H = 801;

struct WebGame {
    ScoreServer server;
    Browser browser;
    std::string scratch;
    std::string url;
};

std::string call(WebGame &w, const std::string &method, const std::string &params)
{
    return browser_call(w.browser, method, params);
}

bool start(WebGame &w, std::string *why)
{
    if (!score_server_start(w.server, KV_SERVER_BINARY,
                            {"--rate-limit", "0", "--web-root", std::string(KV_WEB_BUILD) + "/play"})) {
        *why = "score server: " + score_server_read_file(w.server.dir + "/server.err");
        return false;
    }
    w.scratch = score_server_make_dir();
    w.url = "http://127.0.0.1:" + std::to_string(w.server.port) + "/play/";
    if (!browser_start(w.browser, w.scratch, CHROMIUM_FLAGS) || !browser_open_page(w.browser)) {
        *why = "chromium: " + score_server_read_file(w.scratch + "/chromium.log");
        return false;
    }
    call(w, "Emulation.setDeviceMetricsOverride",
         "{\"width\":" + std::to_string(PAGE_W) + ",\"height\":" + std::to_string(PAGE_H) +
             ",\"deviceScaleFactor\":1,\"mobile\":false}");
    return true;
}

// A failed test leaves its screenshots and the browser's log for its reader.
void stop(WebGame &w, bool keep)
{
    browser_stop(w.browser);
    score_server_stop(w.server);
    score_server_remove_dir(w.server);
    if (keep)
        fprintf(stderr, "screenshots and the browser's log: %s\n", w.scratch.c_str());
    else if (!w.scratch.empty())
        command_output("rm -rf '" + w.scratch + "'");
}

// Waits until the game has shown a few frames since the page (re)loaded.
bool game_running(WebGame &w, int timeout_ms = 30000)
{
    return wait_until([&] { return evaluate(w.browser, "(window.Module && Module.kvFrames) > 3") == "true"; },
                      timeout_ms, 100);
}

bool open(WebGame &w) { return load(w.browser, w.url) && game_running(w); }

Screenshot shot(WebGame &w, const std::string &name)
{
    const std::string reply = call(w, "Page.captureScreenshot",
                                   "{\"format\":\"png\",\"clip\":{\"x\":0,\"y\":0,\"width\":1024,"
                                   "\"height\":768,\"scale\":1}}");
    const std::string path = w.scratch + "/" + name + ".png";
    std::ofstream(path, std::ios::binary) << base64_decode(json_string(reply, "data"));
    const Picture p = read_picture(path);
    Screenshot s;
    if (p.w <= 0)
        return s;
    s.width = p.w;
    s.height = p.h;
    s.rgb.resize(size_t(p.w) * p.h * 3);
    for (size_t i = 0; i < size_t(p.w) * p.h; ++i)
        for (int c = 0; c < 3; ++c)
            s.rgb[i * 3 + c] = p.rgba[i * 4 + c];
    return s;
}

void mouse(WebGame &w, const char *type, int x, int y, bool held)
{
    const bool button_event = std::string(type) != "mouseMoved";
    call(w, "Input.dispatchMouseEvent",
         std::string("{\"type\":\"") + type + "\",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
             ",\"button\":\"" + (button_event || held ? "left" : "none") + "\",\"buttons\":" +
             (held ? "1" : "0") + (button_event ? ",\"clickCount\":1" : "") + "}");
    sleep_ms(40);  // longer than a tick, so the motion is taken before the next input
}

void click(WebGame &w, int x, int y)
{
    mouse(w, "mouseMoved", x, y, false);
    mouse(w, "mousePressed", x, y, true);
    mouse(w, "mouseReleased", x, y, false);
}

struct Key {
    const char *key, *code;
    int vk;
    const char *text;
};

void key_event(WebGame &w, const char *type, const Key &k)
{
    std::string params = std::string("{\"type\":\"") + type + "\",\"key\":\"" + k.key + "\",\"code\":\"" +
                         k.code + "\",\"windowsVirtualKeyCode\":" + std::to_string(k.vk);
    if (k.text && std::string(type) == "keyDown")
        params += std::string(",\"text\":\"") + k.text + "\"";
    call(w, "Input.dispatchKeyEvent", params + "}");
}

// Screens read the newest event of a frame, so a key is held for a few
// frames (SwiftShader draws some 25 a second), as a person's keys are.
void press(WebGame &w, const Key &k)
{
    key_event(w, "keyDown", k);
    sleep_ms(120);
    key_event(w, "keyUp", k);
    sleep_ms(120);
}

void type(WebGame &w, const std::string &text)
{
    for (char c : text) {
        const std::string ch(1, c);
        const std::string code = c == ' ' ? "Space" : c >= '0' && c <= '9' ? "Digit" + ch
                                                                           : std::string("Key") + char(toupper(c));
        const Key k{ch.c_str(), code.c_str(), toupper(c), ch.c_str()};
        press(w, k);
    }
}

const Key ESCAPE{"Escape", "Escape", 27, nullptr};
const Key SPACE{" ", "Space", 32, " "};
const Key RIGHT{"ArrowRight", "ArrowRight", 39, nullptr};
const Key TAB{"Tab", "Tab", 9, nullptr};
const Key RETURN{"Enter", "Enter", 13, "\\r"};
const Key ARCADE{"3", "Digit3", 51, "3"};
const Key HISCORES{"4", "Digit4", 52, "4"};

double difference(const Screenshot &a, const Screenshot &b, int x0, int y0, int x1, int y1)
{
    if (!a.ok() || !b.ok())
        return 1.0;
    long differing = 0, total = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++, total++)
            differing += !near(pixel_at(a, x, y), pixel_at(b, x, y), 40);
    return double(differing) / double(total);
}

Screenshot settled(WebGame &w, const std::string &name)
{
    Screenshot before = shot(w, name);
    for (int i = 0; i < 30; i++) {
        sleep_ms(150);
        Screenshot now = shot(w, name);
        if (difference(before, now, 0, 0, 1024, 768) < 0.002)
            return now;
        before = now;
    }
    return before;
}

// The bytes of a save in the game's file system in the page: empty while the
// file does not exist.
std::string saved_file(WebGame &w, const std::string &path)
{
    const std::string script = "(function () { try { var c = Module.FS.readFile('" + path +
                               "'), s = ''; for (var i = 0; i < c.length; i++) s += String.fromCharCode(c[i]);"
                               " return btoa(s); } catch (e) { return ''; } })()";
    return base64_decode(json_string(call(w, "Runtime.evaluate", "{\"expression\":\"" + script +
                                                                  "\",\"returnByValue\":true}"),
                                      "value"));
}

class WebGameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(start(w_, &why)) << why;
    }
    void TearDown() override { stop(w_, HasFailure()); }
    WebGame w_;
};

TEST_F(WebGameTest, TheMenuLooksAsOnTheDesktop)
{
    E2EGame desktop;
    std::string why;
    ASSERT_TRUE(game_start(desktop, GameOptions(), &why)) << why;
    game_sync_cursor(desktop);
    sleep_ms(500);
    const Screenshot want = game_screenshot(desktop, w_.scratch + "/desktop-menu.png");

    ASSERT_TRUE(open(w_)) << "no frames from the game";
    click(w_, 10, 100);  // the same spot for the drawn cursor as on the desktop
    const Screenshot got = settled(w_, "menu");
    ASSERT_TRUE(want.ok() && got.ok());
    int matching = 0, probes = 0;
    std::string misses;
    for (int y = 40; y < 768; y += 60)
        for (int x = 40; x < 1024; x += 90, ++probes) {
            const Rgb a = pixel_at(want, x, y), b = pixel_at(got, x, y);
            if (near(a, b, 40))
                ++matching;
            else
                misses += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
        }
    // Pictures are decoded by the browser and drawn by SwiftShader; a probe
    // on a sharp edge may fall a shade apart, nothing more.
    EXPECT_GE(matching, probes - 2) << "probes that differ:" << misses;
}

// Grabs the shape at (x, y) (one click puts the drawn cursor on it, the next
// press takes it) and drags it by (dx, dy) in small steps.
void drag(WebGame &w, int x, int y, int dx, int dy, bool release)
{
    click(w, x, y);
    mouse(w, "mousePressed", x, y, true);
    const int steps = std::max(std::abs(dx), std::abs(dy)) / 6 + 1;
    for (int i = 1; i <= steps; i++)
        mouse(w, "mouseMoved", x + dx * i / steps, y + dy * i / steps, true);
    if (release)
        mouse(w, "mouseReleased", x + dx, y + dy, false);
}

// The desktop game's verdict on a replay the browser kept.
std::string desktop_verdict(WebGame &w, const std::string &replay)
{
    const std::string file = w.scratch + "/browser.kvr";
    std::ofstream(file, std::ios::binary) << replay;
    return command_output("env -u DISPLAY SDL_VIDEODRIVER=none SDL_AUDIODRIVER=none '" + game_binary_path() +
                          "' --verify-replay '" + file + "' 2>&1; echo status $?");
}

TEST_F(WebGameTest, GamesAreUploadedProvenAndKeptOverAReload)
{
    ASSERT_TRUE(open(w_)) << "no frames from the game";
    click(w_, 10, 100);
    const Screenshot menu = settled(w_, "menu");

    // A Coins game laid out from its band, its shape grabbed and dragged off
    // the left edge: lost at once. Its replay, as the game saved it, is
    // proven by the desktop game.
    click(w_, 300, 350);
    const Screenshot laid_out = settled(w_, "coins-laid-out");
    EXPECT_GT(difference(menu, laid_out, 0, 0, 1024, 768), 0.2) << "no game laid out";
    drag(w_, 482, 332, -522, 0, true);
    std::string coins;
    ASSERT_TRUE(wait_until([&] { return (coins = saved_file(w_, "/save/replays/last.kvr")).size() > 40; }, 20000))
        << "no replay of the Coins game";
    const std::string coins_verdict = desktop_verdict(w_, coins);
    EXPECT_EQ(coins_verdict.rfind("mode 0 score ", 0), 0u) << coins_verdict;
    EXPECT_NE(coins_verdict.find("status 0"), std::string::npos) << coins_verdict;

    // An Arcade game through the first target and off the top edge: a new
    // best, sent from the name form.
    press(w_, ESCAPE);
    press(w_, ARCADE);
    drag(w_, 482, 332, 40, -200, false);
    sleep_ms(500);
    drag(w_, 522, 132, 0, -150, true);
    ASSERT_TRUE(wait_until([&] { return upload_form_shown(shot(w_, "results")); }, 30000))
        << "no new-best form";
    type(w_, "Web Player");
    press(w_, TAB);
    type(w_, "pa55word");
    // The results screen reads the newest event of a frame: the held key stays
    // the newest until the score is in.
    key_event(w_, "keyDown", RETURN);
    std::vector<std::string> rows;
    wait_until([&] { return !(rows = db_rows(w_.server.db, "SELECT name, mode FROM scores")).empty(); }, 15000);
    key_event(w_, "keyUp", RETURN);
    ASSERT_EQ(rows, std::vector<std::string>{"Web Player|2"}) << score_server_read_file(w_.server.dir + "/server.err");

    // The replay followed through fetch and the server played it to the same
    // end; the leaderboard says so. The desktop game agrees.
    EXPECT_TRUE(wait_until([&] { return db_rows(w_.server.db, "SELECT verified FROM scores") ==
                                        std::vector<std::string>{"1"}; }, 15000))
        << score_server_read_file(w_.server.dir + "/server.err");
    EXPECT_NE(http_get_until(w_.server.port, "/api/leaderboard?mode=2", "\"verified\": true")
                  .find("\"name\": \"Web Player\""), std::string::npos);
    std::string arcade;
    ASSERT_TRUE(wait_until([&] { return (arcade = saved_file(w_, "/save/replays/best-arcade.kvr")).size() > 40; },
                           10000));
    const std::string arcade_verdict = desktop_verdict(w_, arcade);
    EXPECT_EQ(arcade_verdict.rfind("mode 2 score ", 0), 0u) << arcade_verdict;
    EXPECT_NE(arcade_verdict.find("status 0"), std::string::npos) << arcade_verdict;

    // The hi-score page shows the game, and still does after a reload.
    press(w_, ESCAPE);
    press(w_, HISCORES);
    const Screenshot listed = settled(w_, "hiscores");
    ASSERT_TRUE(open(w_)) << "no frames after the reload";
    click(w_, 10, 100);
    press(w_, HISCORES);
    const Screenshot reloaded = settled(w_, "hiscores-reloaded");
    EXPECT_LT(difference(listed, reloaded, 0, 0, 1024, 768), 0.01);
    EXPECT_EQ(evaluate(w_.browser, "document.getElementById('notice').hidden"), "true")
        << "the page says scores are not kept";
}

// The page told it is hidden, as a browser tells a background tab.
void set_hidden(WebGame &w, bool hidden)
{
    const std::string h = hidden ? "true" : "false";
    evaluate(w.browser, "Object.defineProperty(document, 'hidden', {value: " + h + ", configurable: true}),"
                        "Object.defineProperty(document, 'visibilityState', {value: '" +
                            std::string(hidden ? "hidden" : "visible") + "', configurable: true}),"
                        "document.dispatchEvent(new Event('visibilitychange')), 1");
}

TEST_F(WebGameTest, AHiddenTabsTimeIsNeverPlay)
{
    ASSERT_TRUE(open(w_)) << "no frames from the game";
    click(w_, 10, 100);
    click(w_, 300, 350);
    settled(w_, "coins-laid-out");
    // The shape is taken and held; then the tab is away for six seconds.
    click(w_, 482, 332);
    mouse(w_, "mousePressed", 482, 332, true);
    const auto started = std::chrono::steady_clock::now();
    sleep_ms(500);
    set_hidden(w_, true);
    sleep_ms(6000);
    set_hidden(w_, false);
    for (int x = 482; x > -40; x -= 6)
        mouse(w_, "mouseMoved", x, 332, true);
    mouse(w_, "mouseReleased", -40, 332, false);
    std::string replay;
    ASSERT_TRUE(wait_until([&] { return (replay = saved_file(w_, "/save/replays/last.kvr")).size() > 40; }, 20000));
    const double wall_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();

    const std::string verdict = desktop_verdict(w_, replay);
    unsigned mode = 9, score = 0, time_ms = 0, ticks = 0;
    ASSERT_EQ(sscanf(verdict.c_str(), "mode %u score %u time %u ticks %u", &mode, &score, &time_ms, &ticks), 4)
        << verdict;
    EXPECT_NE(verdict.find("status 0"), std::string::npos) << verdict;
    // The game counted its time in play only: the whole took six seconds
    // longer than the game says it lasted.
    EXPECT_LT(time_ms + 5000.0, wall_ms) << "the game took " << time_ms << " ms of " << wall_ms << " ms";
    EXPECT_GT(time_ms, 300u);
}

TEST_F(WebGameTest, ABrowserWithoutWebAssemblyGetsAPageThatSaysSo)
{
    // The same page with WebAssembly taken away before any script runs.
    call(w_, "Page.enable", "{}");
    call(w_, "Page.addScriptToEvaluateOnNewDocument", "{\"source\":\"delete window.WebAssembly;\"}");
    ASSERT_TRUE(load(w_.browser, w_.url));
    ASSERT_TRUE(wait_until([&] { return evaluate(w_.browser, "document.getElementById('fallback').hidden") ==
                                        "false"; }, 10000));
    EXPECT_EQ(evaluate(w_.browser, "document.getElementById('game').hidden"), "true");
    EXPECT_EQ(evaluate(w_.browser, "document.getElementById('fallback-reason').textContent.includes('WebAssembly')"),
              "true");
    EXPECT_EQ(evaluate(w_.browser, "document.querySelector('#fallback a').getAttribute('href')"), "\"/\"");
}

// What the page says is being watched (Module.kvWatch), as JSON text.
std::string watching(WebGame &w, const char *field)
{
    return evaluate(w.browser, std::string("window.Module && Module.kvWatch ? Module.kvWatch.") + field + " : null");
}

bool watch_state_is(WebGame &w, const std::string &state, int timeout_ms)
{
    return wait_until([&] { return watching(w, "state") == "\"" + state + "\""; }, timeout_ms, 50);
}

// A played game uploaded with its replay, as the desktop game sends them;
// true once the server has proven it.
bool upload_proven(WebGame &w, const char *name, const PlayedGame &g)
{
    const ReplayResult &r = g.result;
    const ScoreFields f = score_fields(name, "pw", r.mode, r.score, r.counter_a, r.counter_aa, int32_t(r.time_ms));
    return reply_message(tcp_exchange(w.server.port, game_request(w.server.port, f))).rfind("Score accepted", 0) == 0 &&
           reply_message(tcp_exchange(w.server.port, replay_request(w.server.port, name, "pw", g.file))) ==
               "Replay verified: score proven";
}

// The id of the replay the leaderboard links for the only Arcade entry.
std::string kept_replay_id(WebGame &w)
{
    const std::string json = http_get_until(w.server.port, "/api/leaderboard?mode=2", "/replays/");
    const size_t at = json.find("\"/replays/");
    return at == std::string::npos ? "" : json.substr(at + 10, 16);
}

PlayedGame arcade_game()
{
    static PlayedGame game = [] {
        auto recorder = std::make_unique<ReplayRecorder>();
        return play_scripted_game({2, 7, 900}, recorder.get());
    }();
    return game;
}

TEST_F(WebGameTest, AWatchLinkPlaysTheKeptGameToItsScore)
{
    const PlayedGame game = arcade_game();
    ASSERT_TRUE(game.finished);
    ASSERT_TRUE(upload_proven(w_, "Vera", game)) << score_server_read_file(w_.server.dir + "/server.err");
    const std::string board = "http://127.0.0.1:" + std::to_string(w_.server.port) + "/";
    ASSERT_NE(http_get_until(w_.server.port, "/", "#watch=").find("#watch="), std::string::npos);
    const std::string listed = http_get_until(w_.server.port, "/api/leaderboard?mode=2", "\"Vera\"");
    const size_t at = listed.find("\"score\": ");
    ASSERT_NE(at, std::string::npos) << listed;
    const int leaderboard_score = atoi(listed.c_str() + at + 9);
    EXPECT_EQ(leaderboard_score, game.result.score);

    // The leaderboard's Watch link, followed as a player clicks it.
    ASSERT_TRUE(load(w_.browser, board));
    const std::string href = evaluate(w_.browser, "document.querySelector('a.watch').getAttribute('href')");
    EXPECT_EQ(href, "\"/play/#watch=" + kept_replay_id(w_) + "\"");
    evaluate(w_.browser, "document.querySelector('a.watch').click(), 1");
    ASSERT_TRUE(game_running(w_)) << "no frames from the game";
    ASSERT_TRUE(watch_state_is(w_, "playing", 20000)) << watching(w_, "reason");
    EXPECT_EQ(watching(w_, "mode"), "2");

    // Space holds the game still, and lets it go on.
    press(w_, SPACE);
    ASSERT_TRUE(watch_state_is(w_, "paused", 5000));
    const std::string held = watching(w_, "score");
    const Screenshot still = shot(w_, "paused");
    sleep_ms(400);
    EXPECT_EQ(watching(w_, "score"), held);
    EXPECT_LT(difference(still, shot(w_, "still-paused"), 0, 60, 1024, 768), 0.002) << "moving while paused";
    press(w_, SPACE);
    ASSERT_TRUE(watch_state_is(w_, "playing", 5000));
    // Right runs it four times as fast, to its end: the leaderboard's score.
    press(w_, RIGHT);
    ASSERT_TRUE(watch_state_is(w_, "fast", 5000));
    ASSERT_TRUE(watch_state_is(w_, "ended", 60000)) << watching(w_, "state");
    EXPECT_EQ(watching(w_, "score"), std::to_string(leaderboard_score));
    shot(w_, "ended");

    // Esc leaves for the menu, and the address no longer asks for the game.
    press(w_, ESCAPE);
    ASSERT_TRUE(watch_state_is(w_, "none", 5000));
    EXPECT_EQ(evaluate(w_.browser, "location.hash"), "\"\"");
}

// The share of the notice box's title row drawn in the refusal's colour.
double refusal_title_share(const Screenshot &s)
{
    long lit = 0, total = 0;
    for (int y = 322; y < 362; y++)
        for (int x = 150; x < 874; x++, total++) {
            const Rgb p = pixel_at(s, x, y);
            lit += p.r > 180 && p.g < 170 && p.b < 150;
        }
    return double(lit) / double(total);
}

TEST_F(WebGameTest, AKeptReplayThatIsNotWhatItClaimsIsRefusedOnScreen)
{
    const PlayedGame game = arcade_game();
    ASSERT_TRUE(game.finished);
    ASSERT_TRUE(upload_proven(w_, "Vera", game)) << score_server_read_file(w_.server.dir + "/server.err");
    const std::string id = kept_replay_id(w_);
    ASSERT_EQ(id.size(), 16u);
    const std::vector<uint8_t> forged = replay_claiming(game.file, game.result.score + 1000, game.result.counter_a);
    std::string damaged(game.file.begin(), game.file.end());
    damaged[REPLAY_HEADER_BYTES + 2] ^= 0x10;

    struct Case {
        const char *what;
        std::string stored;  // the kept replay's bytes for this case; empty: as uploaded
        std::string address, says;
    } cases[] = {
        // A store changed with the checksum made right again: the server
        // hands it out, and the game finds it ends on another score.
        {"forged", std::string(forged.begin(), forged.end()), "#watch=" + id,
         "does not play out as recorded: score " + std::to_string(game.result.score + 1000) + " recorded, " +
             std::to_string(game.result.score) + " when played again"},
        // A damaged store: the server answers 404.
        {"damaged", damaged, "#watch=" + id, "keeps no such replay"},
        {"unknown", "", "#watch=0123456789abcdef", "keeps no such replay"},
        {"malformed", "", "#watch=../scores", "names no replay"},
    };
    ASSERT_TRUE(open(w_)) << "no frames from the game";
    click(w_, 10, 100);
    const Screenshot menu = settled(w_, "menu");
    for (const Case &c : cases) {
        if (!c.stored.empty()) {
            ASSERT_TRUE(db_set_blob(w_.server.db, "UPDATE replays SET bytes = ?1", c.stored)) << c.what;
        }
        // A new address in the open page, as a link followed in its tab.
        evaluate(w_.browser, "location.hash = '" + c.address + "', 1");
        ASSERT_TRUE(watch_state_is(w_, "refused", 20000)) << c.what << ": " << watching(w_, "state");
        const std::string reason = watching(w_, "reason");
        EXPECT_NE(reason.find(c.says), std::string::npos) << c.what << ": " << reason;
        const Screenshot refused = settled(w_, std::string("refused-") + c.what);
        EXPECT_GT(refusal_title_share(refused), 0.02) << c.what << ": no refusal drawn";
        // The box shades the menu under it.
        EXPECT_GT(difference(menu, refused, 112, 300, 912, 490), 0.2) << c.what;
        // Nothing of the game was shown, and Esc goes back to the menu.
        press(w_, ESCAPE);
        ASSERT_TRUE(watch_state_is(w_, "none", 5000)) << c.what;
        EXPECT_EQ(evaluate(w_.browser, "location.hash"), "\"\"") << c.what;
        EXPECT_LT(difference(menu, settled(w_, std::string("menu-after-") + c.what), 0, 0, 1024, 768), 0.01)
            << c.what;
    }
}

// The browser edition waits as long as the desktop's does by default.
constexpr int MENU_IDLE_MS = 30000;

// A browser draws no frame for a hidden tab, so the game hears of the tab
// going and coming back together, in its first frame back: the demonstration
// that was playing is over by then, and the whole wait passes again.
TEST_F(WebGameTest, ATabSentAwayEndsTheMenusDemonstration)
{
    const PlayedGame game = arcade_game();
    ASSERT_TRUE(game.finished);
    ASSERT_TRUE(open(w_)) << "no frames from the game";
    std::string bytes;
    for (uint8_t b : game.file)
        bytes += (bytes.empty() ? "" : ",") + std::to_string(b);
    evaluate(w_.browser, "Module.FS.mkdirTree('/save/replays'), Module.FS.writeFile("
                         "'/save/replays/best-arcade.kvr', new Uint8Array([" + bytes + "])), 1");
    click(w_, 10, 100);
    ASSERT_TRUE(wait_until([&] { return demo_label_shown(shot(w_, "demo")); }, MENU_IDLE_MS + 20000, 500))
        << "no demonstration to begin with";

    set_hidden(w_, true);
    set_hidden(w_, false);
    const auto back = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait_until([&] { return !demo_label_shown(shot(w_, "back")); }, 5000, 100))
        << "the demonstration went on";
    ASSERT_TRUE(wait_until([&] { return demo_label_shown(shot(w_, "demo-again")); }, MENU_IDLE_MS + 20000, 500))
        << "none once back";
    // Screenshots only lag behind the game: the time is no less.
    const auto waited = std::chrono::steady_clock::now() - back;
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), MENU_IDLE_MS / 2)
        << "the time before the tab went away counted as waiting";
}

}  // namespace
