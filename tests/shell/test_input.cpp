// The screen state machine as the player drives it: presses, motion, keys and
// held events fed through handle_event and button_pass the way the frame loop
// does, with the music, the web page and the upload observed, never performed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/attract.h"
#include "ui/audio.h"
#include "ui/chores.h"
#include "scores/hiscore.h"
#include "ui/hiscore_lists.h"
#include "ui/input.h"
#include "ui/screens.h"
#include "common/screen_layout.h"
#include "platform/platform.h"
#include "scores/record.h"
#include "replay/replay_file.h"
#include "replay/replay_format.h"
#include "replay/replay_play.h"
#include "tests/common/scratch_dir.h"
#include "scores/submit.h"
#include "session/session.h"
#include "ui/sim_events.h"
#include "ui/watch.h"
#include "tests/common/shared_state.h"

namespace {

// What this binary's stand-ins for the mixer, the desktop, the clock and the
// score server saw; Input::SetUp clears it all.
std::vector<Mix_Music *> music_heard;
std::vector<Mix_Chunk *> effects_heard;
std::vector<std::string> pages_opened;
uint32_t fake_now = 0;
int submissions = 0;
std::string submit_reply = "Score accepted";
// An exchange that keeps running until the test lets it answer.
bool exchange_slow = false;
bool exchange_answered = false;
int exchanges_dropped = 0;
std::vector<uint8_t> replay_for_upload;

char menu_token, game_token;

}  // namespace

namespace {

// Whether another thread could take world_lock now: the mixer and the
// desktop are never to be made to wait with the tick shut out.
bool world_lock_free()
{
    bool free = false;
    std::thread([&] {
        free = world_lock.try_lock();
        if (free)
            world_lock.unlock();
    }).join();
    return free;
}

}  // namespace

// Link-time stand-ins: this binary defines them, so the game's own versions
// (which would play sound, launch a browser or talk to a server) stay out.
void play_effect(Mix_Chunk *chunk) { effects_heard.push_back(chunk); }
void play_music(Mix_Music *music)
{
    EXPECT_TRUE(world_lock_free()) << "music started under world_lock";
    music_heard.push_back(music);
}
void open_web_page()
{
    EXPECT_TRUE(world_lock_free()) << "web page opened under world_lock";
    pages_opened.push_back(web_page_url());
}
uint32_t game_clock_ms() { return fake_now; }
const char *submit_score_poll() { return exchange_answered ? submit_reply.c_str() : nullptr; }
void submit_score_drop() { exchanges_dropped++; }
void submit_keep_replay(const std::vector<uint8_t> &replay) { replay_for_upload = replay; }
const char *submit_score_start()
{
    submit_started_ms = static_cast<int32_t>(fake_now);
    submissions++;
    return exchange_slow ? nullptr : submit_reply.c_str();
}

namespace {

class Input : public ScratchDir {
protected:
    void SetUp() override
    {
        ScratchDir::SetUp();
        reset_shared_state();
        clear_chores();
        watched_replay.active = false;
        attract_reset(ATTRACT_IDLE_MS);
        hiscore_table = &table_;
        hiscore_reset(hiscore_table);
        quit_requested = 0;
        game_outcome = OUTCOME_NONE;
        submit_started_ms = 0;
        status_text[0] = '\0';
        menu_music = reinterpret_cast<Mix_Music *>(&menu_token);
        game_music = reinterpret_cast<Mix_Music *>(&game_token);
        music_heard.clear();
        effects_heard.clear();
        pages_opened.clear();
        fake_now = 100000;
        submissions = 0;
        submit_reply = "Score accepted";
        exchange_slow = exchange_answered = false;
        exchanges_dropped = 0;
        replay_for_upload.clear();
        last_ = SDL_Event();
        lock_ = std::unique_lock<std::mutex>(world_lock);
    }
    void TearDown() override
    {
        lock_.unlock();
        menu_music = game_music = nullptr;
        hiscore_table = nullptr;
        ScratchDir::TearDown();
    }

    // One frame with one new event, as the main loop runs it.
    void send(const SDL_Event &e)
    {
        last_ = e;
        handle_event(&last_);
        if (!batch_)
            end_frame();
    }
    // Events sent while this is set share one frame, ended by idle_frame().
    bool batch_ = false;
    // One frame in which nothing new arrived: the record keeps the last event.
    void idle_frame() { end_frame(); }
    // The rest of a frame as the loop runs it: the button pass under the
    // lock, then the chores without it.
    void end_frame()
    {
        button_pass(&last_);
        chores_only();
    }
    void chores_only()
    {
        lock_.unlock();
        run_chores();
        lock_.lock();
    }

    void press(int x, int y, int button = SDL_BUTTON_LEFT)
    {
        SDL_Event e = SDL_Event();
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = static_cast<Uint8>(button);
        e.button.state = SDL_PRESSED;
        e.button.x = static_cast<Uint16>(x);
        e.button.y = static_cast<Uint16>(y);
        send(e);
    }
    void release(int button = SDL_BUTTON_LEFT)
    {
        SDL_Event e = SDL_Event();
        e.type = SDL_MOUSEBUTTONUP;
        e.button.button = static_cast<Uint8>(button);
        e.button.x = static_cast<Uint16>(cursor_x);
        e.button.y = static_cast<Uint16>(cursor_y);
        send(e);
    }
    void motion(int dx, int dy)
    {
        SDL_Event e = SDL_Event();
        e.type = SDL_MOUSEMOTION;
        e.motion.xrel = static_cast<Sint16>(dx);
        e.motion.yrel = static_cast<Sint16>(dy);
        // The pointer's position, as SDL reports it beside the motion.
        e.motion.x = static_cast<Uint16>(cursor_x + dx);
        e.motion.y = static_cast<Uint16>(cursor_y + dy);
        send(e);
    }
    // Motion whose position disagrees with the accumulated one.
    void motion_to(int x, int y, int dx, int dy)
    {
        SDL_Event e = SDL_Event();
        e.type = SDL_MOUSEMOTION;
        e.motion.xrel = static_cast<Sint16>(dx);
        e.motion.yrel = static_cast<Sint16>(dy);
        e.motion.x = static_cast<Uint16>(x);
        e.motion.y = static_cast<Uint16>(y);
        send(e);
    }
    void key(SDLKey sym, Uint16 unicode = 0)
    {
        SDL_Event e = SDL_Event();
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = sym;
        e.key.keysym.unicode = unicode;
        send(e);
    }
    void type(const std::string &text)
    {
        for (char c : text) {
            SDLKey sym = c == ' ' ? SDLK_SPACE : static_cast<SDLKey>(c);
            key(sym, static_cast<Uint16>(c));
        }
    }

    // The results screen of a finished game of the given mode and outcome.
    void results(int32_t mode, int32_t outcome)
    {
        game_mode = mode;
        start_game();
        screen_state = SCREEN_GAME_OVER;
        game_outcome = outcome;
        music_heard.clear();
    }
    void playing(int32_t mode)
    {
        game_mode = mode;
        start_game();
        screen_state = SCREEN_PLAYING;
        game_music_on = true;
        music_heard.clear();
    }

    HiScoreTable table_;
    SDL_Event last_;
    std::unique_lock<std::mutex> lock_;
};

enum Setup { MENU_MAIN, MENU_HISCORES, READY_COINS, PLAYING_DUALITY, DYING_ARCADE,
             OVER_NOT_PLACED, OVER_PLACED, OVER_NEW_BEST };

struct Transition {
    const char *what;
    Setup from;
    int x, y;          // press position, or -1 when a key is used instead
    SDLKey key;
    int32_t screen, page, mode;
    int32_t quit;
};

}  // namespace

TEST_F(Input, ScreenTransitions)
{
    const Transition cases[] = {
        {"Coins band", MENU_MAIN, 500, 300, SDLK_UNKNOWN, SCREEN_READY, PAGE_MAIN, MODE_COINS, 0},
        {"Coins band bottom edge", MENU_MAIN, 500, 413, SDLK_UNKNOWN, SCREEN_READY, PAGE_MAIN, MODE_COINS, 0},
        {"gap below Coins", MENU_MAIN, 500, 414, SDLK_UNKNOWN, SCREEN_MENU, PAGE_MAIN, MODE_NONE, 0},
        {"gap above Duality", MENU_MAIN, 500, 423, SDLK_UNKNOWN, SCREEN_MENU, PAGE_MAIN, MODE_NONE, 0},
        {"Duality band top edge", MENU_MAIN, 0, 424, SDLK_UNKNOWN, SCREEN_READY, PAGE_MAIN, MODE_DUALITY, 0},
        {"Arcade band", MENU_MAIN, 1024, 691, SDLK_UNKNOWN, SCREEN_READY, PAGE_MAIN, MODE_ARCADE, 0},
        {"hi-scores from main", MENU_MAIN, 300, 200, SDLK_UNKNOWN, SCREEN_MENU, PAGE_HISCORES, MODE_NONE, 0},
        {"play inactive on main", MENU_MAIN, 100, 200, SDLK_UNKNOWN, SCREEN_MENU, PAGE_MAIN, MODE_NONE, 0},
        {"exit on main", MENU_MAIN, 760, 200, SDLK_UNKNOWN, SCREEN_MENU, PAGE_MAIN, MODE_NONE, 1},
        {"Coins start", MENU_HISCORES, 131, 646, SDLK_UNKNOWN, SCREEN_READY, PAGE_HISCORES, MODE_COINS, 0},
        {"Duality start", MENU_HISCORES, 500, 680, SDLK_UNKNOWN, SCREEN_READY, PAGE_HISCORES, MODE_DUALITY, 0},
        {"Arcade start", MENU_HISCORES, 874, 716, SDLK_UNKNOWN, SCREEN_READY, PAGE_HISCORES, MODE_ARCADE, 0},
        {"bands inactive on hi-scores", MENU_HISCORES, 20, 300, SDLK_UNKNOWN, SCREEN_MENU, PAGE_HISCORES, MODE_NONE, 0},
        {"play from hi-scores", MENU_HISCORES, 100, 200, SDLK_UNKNOWN, SCREEN_MENU, PAGE_MAIN, MODE_NONE, 0},
        {"hi-scores inactive on hi-scores", MENU_HISCORES, 300, 200, SDLK_UNKNOWN, SCREEN_MENU, PAGE_HISCORES, MODE_NONE, 0},
        {"menu bar dead while ready", READY_COINS, 600, 200, SDLK_UNKNOWN, SCREEN_READY, PAGE_MAIN, MODE_COINS, 0},
        {"bands dead while playing", PLAYING_DUALITY, 20, 300, SDLK_UNKNOWN, SCREEN_PLAYING, PAGE_MAIN, MODE_DUALITY, 0},
        {"try again", OVER_NOT_PLACED, 320, 425, SDLK_UNKNOWN, SCREEN_READY, PAGE_MAIN, MODE_DUALITY, 0},
        {"hi-scores after try again", OVER_NOT_PLACED, 719, 465, SDLK_UNKNOWN, SCREEN_MENU, PAGE_HISCORES, MODE_DUALITY, 0},
        {"start from results", OVER_NOT_PLACED, 800, 680, SDLK_UNKNOWN, SCREEN_READY, PAGE_MAIN, MODE_ARCADE, 0},
        {"play from results", OVER_PLACED, 100, 200, SDLK_UNKNOWN, SCREEN_MENU, PAGE_MAIN, MODE_DUALITY, 0},
        {"exit from results", OVER_PLACED, 600, 200, SDLK_UNKNOWN, SCREEN_GAME_OVER, PAGE_MAIN, MODE_DUALITY, 1},
        {"no try again when placed", OVER_PLACED, 380, 440, SDLK_UNKNOWN, SCREEN_GAME_OVER, PAGE_MAIN, MODE_DUALITY, 0},
        {"hi-scores on the form", OVER_NEW_BEST, 600, 580, SDLK_UNKNOWN, SCREEN_MENU, PAGE_HISCORES, MODE_DUALITY, 0},
        {"hi-scores bar button inactive on results", OVER_PLACED, 300, 200, SDLK_UNKNOWN, SCREEN_GAME_OVER, PAGE_MAIN, MODE_DUALITY, 0},
        {"Escape while playing", PLAYING_DUALITY, -1, -1, SDLK_ESCAPE, SCREEN_MENU, PAGE_MAIN, MODE_DUALITY, 0},
        {"Escape on the form", OVER_NEW_BEST, -1, -1, SDLK_ESCAPE, SCREEN_MENU, PAGE_MAIN, MODE_DUALITY, 0},
        {"Escape on hi-scores", MENU_HISCORES, -1, -1, SDLK_ESCAPE, SCREEN_MENU, PAGE_MAIN, MODE_NONE, 0},
        {"key 1 on menu", MENU_MAIN, -1, -1, SDLK_1, SCREEN_READY, PAGE_MAIN, MODE_COINS, 0},
        {"keypad 2 while playing", PLAYING_DUALITY, -1, -1, SDLK_KP2, SCREEN_READY, PAGE_MAIN, MODE_DUALITY, 0},
        {"key 3 while dying", DYING_ARCADE, -1, -1, SDLK_3, SCREEN_READY, PAGE_MAIN, MODE_ARCADE, 0},
        {"keypad 3 on hi-scores", MENU_HISCORES, -1, -1, SDLK_KP3, SCREEN_READY, PAGE_HISCORES, MODE_ARCADE, 0},
        {"key 4 while playing", PLAYING_DUALITY, -1, -1, SDLK_4, SCREEN_MENU, PAGE_HISCORES, MODE_DUALITY, 0},
        {"keypad 4 on results", OVER_PLACED, -1, -1, SDLK_KP4, SCREEN_MENU, PAGE_HISCORES, MODE_DUALITY, 0},
        {"key 1 on the form types only", OVER_NEW_BEST, -1, -1, SDLK_1, SCREEN_GAME_OVER, PAGE_MAIN, MODE_DUALITY, 0},
        {"key 4 on the form types only", OVER_NEW_BEST, -1, -1, SDLK_4, SCREEN_GAME_OVER, PAGE_MAIN, MODE_DUALITY, 0},
        {"space on menu", MENU_MAIN, -1, -1, SDLK_SPACE, SCREEN_MENU, PAGE_MAIN, MODE_NONE, 0},
        {"space while ready", READY_COINS, -1, -1, SDLK_SPACE, SCREEN_READY, PAGE_MAIN, MODE_COINS, 0},
        {"space while playing", PLAYING_DUALITY, -1, -1, SDLK_SPACE, SCREEN_READY, PAGE_MAIN, MODE_DUALITY, 0},
        {"space while dying", DYING_ARCADE, -1, -1, SDLK_SPACE, SCREEN_READY, PAGE_MAIN, MODE_ARCADE, 0},
        {"space on results", OVER_NOT_PLACED, -1, -1, SDLK_SPACE, SCREEN_READY, PAGE_MAIN, MODE_DUALITY, 0},
        {"space on the form", OVER_NEW_BEST, -1, -1, SDLK_SPACE, SCREEN_GAME_OVER, PAGE_MAIN, MODE_DUALITY, 0},
        {"keypad Enter is no shortcut", MENU_MAIN, -1, -1, SDLK_KP_ENTER, SCREEN_MENU, PAGE_MAIN, MODE_NONE, 0},
    };
    for (const Transition &c : cases) {
        SCOPED_TRACE(c.what);
        reset_shared_state();
        quit_requested = 0;
        switch (c.from) {
        case MENU_MAIN: break;
        case MENU_HISCORES: menu_page = PAGE_HISCORES; break;
        case READY_COINS: game_mode = MODE_COINS; start_game(); break;
        case PLAYING_DUALITY: playing(MODE_DUALITY); break;
        case DYING_ARCADE:
            playing(MODE_ARCADE);
            screen_state = SCREEN_DYING;
            death_delay = 0.0f;
            break;
        case OVER_NOT_PLACED: results(MODE_DUALITY, OUTCOME_NOT_PLACED); break;
        case OVER_PLACED: results(MODE_DUALITY, OUTCOME_PLACED); break;
        case OVER_NEW_BEST: results(MODE_DUALITY, OUTCOME_NEW_BEST); break;
        }
        if (c.x >= 0)
            press(c.x, c.y);
        else
            key(c.key, c.key < 128 ? static_cast<Uint16>(c.key) : 0);
        EXPECT_EQ(screen_state, c.screen);
        EXPECT_EQ(menu_page, c.page);
        EXPECT_EQ(game_mode, c.mode);
        EXPECT_EQ(quit_requested, c.quit);
        EXPECT_EQ(submissions, 0);
        EXPECT_TRUE(pages_opened.empty());
    }
}

TEST_F(Input, StartingAGameLoadsItsListAndKeepsTheMenuMusic)
{
    batch_ = true;
    press(500, 500);  // Duality band
    button_pass(&last_);
    ASSERT_EQ(screen_state, SCREEN_READY);
    // A first game makes its list, but not while the tick is shut out.
    EXPECT_NE(access(hiscore_file_name(MODE_DUALITY), F_OK), 0) << "written under world_lock";
    chores_only();
    EXPECT_EQ(world.score, 0);
    EXPECT_EQ(world.player_count, 2);
    EXPECT_EQ(hiscore_position, 5);
    EXPECT_EQ(cursor_kind, CURSOR_ARROW);
    EXPECT_TRUE(music_heard.empty());
    HiScoreTable on_disk;
    ASSERT_TRUE(hiscore_load(MODE_DUALITY, &on_disk));  // created as "hiscore.hi2"
    EXPECT_EQ(on_disk.entries[0].score, 0u);
}

TEST_F(Input, LeavingOrRestartingSwitchesBackToMenuMusicWithoutRecording)
{
    struct Case {
        const char *what;
        SDLKey key;
        int32_t screen;
    } cases[] = {
        {"key 4", SDLK_4, SCREEN_MENU},
        {"Escape", SDLK_ESCAPE, SCREEN_MENU},
        {"space", SDLK_SPACE, SCREEN_READY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        playing(MODE_COINS);
        world.score = 2500;
        world.combo_chain = 3;
        game_outcome = OUTCOME_NONE;
        key(c.key, c.key == SDLK_SPACE ? ' ' : 0);
        EXPECT_EQ(screen_state, c.screen);
        EXPECT_EQ(world.score, 0);
        EXPECT_EQ(world.combo_chain, 0);
        EXPECT_EQ(game_outcome, OUTCOME_NONE);
        EXPECT_FALSE(game_music_on);
        EXPECT_EQ(music_heard, std::vector<Mix_Music *>{menu_music});
        if (c.screen == SCREEN_MENU) {
            EXPECT_EQ(world.player_count, 0);
            EXPECT_EQ(world.enemy_count, 0);
        }
    }
}

// Neighbouring buttons share their border column; a click there acts once,
// for the first button of the screen's table (web page, exit, hi-scores).
TEST_F(Input, AClickOnASharedBorderActsOnce)
{
    const struct {
        int x;
        int32_t quit;
        size_t pages;
    } cases[] = {{760, 1, 0}, {768, 0, 1}, {780, 0, 1}, {1024, 0, 1}, {512, 1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        quit_requested = 0;
        pages_opened.clear();
        press(c.x, 200);
        release();
        EXPECT_EQ(quit_requested, c.quit);
        EXPECT_EQ(pages_opened.size(), c.pages);
        EXPECT_EQ(screen_state, SCREEN_MENU);
        EXPECT_EQ(menu_page, PAGE_MAIN);
        for (const std::string &url : pages_opened)
            EXPECT_EQ(url, std::string(web_page_url()));
    }
    EXPECT_EQ(std::string(web_page_url()).rfind("http://", 0), 0u);
}

TEST_F(Input, AHeldPressOpensTheWebPageOnce)
{
    press(900, 200);
    for (int i = 0; i < 10; i++)
        idle_frame();
    EXPECT_EQ(pages_opened.size(), 1u);
    release();
    press(900, 200);
    idle_frame();
    EXPECT_EQ(pages_opened.size(), 2u);

    results(MODE_ARCADE, OUTCOME_PLACED);
    press(900, 200);
    idle_frame();
    EXPECT_EQ(pages_opened.size(), 3u);
}

TEST_F(Input, TextEntryOnTheUploadForm)
{
    results(MODE_COINS, OUTCOME_NEW_BEST);
    type("abc 1");
    EXPECT_STREQ(login_name, "abc 1");
    EXPECT_EQ(screen_state, SCREEN_GAME_OVER);

    key(SDLK_TAB, '\t');
    EXPECT_EQ(focused_field, 2);
    type("pw9");
    EXPECT_STREQ(login_password, "pw9");
    key(SDLK_DELETE, 127);
    EXPECT_STREQ(login_password, "");
    key(SDLK_BACKSPACE, 8);
    EXPECT_STREQ(login_password, "");
    key(SDLK_TAB, '\t');
    EXPECT_EQ(focused_field, 1);
    key(SDLK_BACKSPACE, 8);
    EXPECT_STREQ(login_name, "abc ");

    // Nothing outside printable ASCII, and nothing past the twentieth character.
    key(SDLK_UNKNOWN, 0xE9);
    key(SDLK_RETURN, '\r');
    EXPECT_STREQ(login_name, "abc ");
    type("defghijklmnopqrstuvwxyz");
    EXPECT_STREQ(login_name, "abc defghijklmnopqrs");

    // The fields follow the focus the player clicks.
    press(600, 515);
    EXPECT_EQ(focused_field, 2);
    press(400, 515);
    EXPECT_EQ(focused_field, 1);
    EXPECT_EQ(screen_state, SCREEN_GAME_OVER);
}

TEST_F(Input, TypingOnlyHappensOnTheResultsScreen)
{
    type("ab");
    EXPECT_STREQ(login_name, "");

    results(MODE_ARCADE, OUTCOME_NOT_PLACED);
    type("x");
    key(SDLK_1, '1');
    EXPECT_STREQ(login_name, "x1");
    EXPECT_EQ(screen_state, SCREEN_READY);
    EXPECT_EQ(game_mode, MODE_COINS);
    type("y");
    EXPECT_STREQ(login_name, "x1");
}

TEST_F(Input, UploadGateSpacesSubmissions)
{
    const struct {
        uint32_t gap_ms;
        int submits;
    } cases[] = {{500, 1}, {800, 1}, {801, 2}, {900, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.gap_ms);
        results(MODE_COINS, OUTCOME_NEW_BEST);
        submit_started_ms = 0;
        submissions = 0;
        press(300, 580);
        release();
        fake_now += c.gap_ms;
        press(300, 580);
        release();
        EXPECT_EQ(submissions, c.submits);
        EXPECT_STREQ(status_text, "Score accepted");
        fake_now += 10000;
    }
}

TEST_F(Input, HeldPressOrReturnResubmitsEachTimeTheGateReopens)
{
    results(MODE_COINS, OUTCOME_NEW_BEST);
    press(300, 580);
    for (int i = 0; i < 20; i++) {  // two seconds of frames, 100 ms apart
        fake_now += 100;
        idle_frame();
    }
    EXPECT_EQ(submissions, 3);  // at 0, 900 and 1800 ms

    fake_now += 1000;
    key(SDLK_RETURN, '\r');
    EXPECT_EQ(submissions, 4);
    fake_now += 1000;
    key(SDLK_KP_ENTER, '\r');
    EXPECT_EQ(submissions, 4);
}

TEST_F(Input, UploadOnlyFromTheNewBestForm)
{
    for (int32_t outcome : {OUTCOME_NOT_PLACED, OUTCOME_PLACED}) {
        results(MODE_COINS, outcome);
        press(300, 580);
        key(SDLK_RETURN, '\r');
    }
    EXPECT_EQ(submissions, 0);
}

TEST_F(Input, LongServerMessagesAreCutToTheStatusLine)
{
    results(MODE_COINS, OUTCOME_NEW_BEST);
    submit_reply = std::string(500, 'm');
    key(SDLK_RETURN, '\r');
    EXPECT_EQ(std::string(status_text), std::string(STATUS_TEXT_BYTES - 1, 'm'));
}

// Frames go on while the server takes its time: the line under the form
// says so, further presses and Return send nothing more, and the answer shows
// when it comes. Leaving the panel forgets the exchange.
TEST_F(Input, AnUploadInFlightSendsNothingMoreAndShowsItsAnswerLater)
{
    results(MODE_ARCADE, OUTCOME_NEW_BEST);
    exchange_slow = true;
    press(300, 580);
    EXPECT_EQ(submissions, 1);
    EXPECT_STREQ(status_text, "Sending...");
    for (int i = 0; i < 3; i++) {
        fake_now += 1000;  // the gate has long reopened
        press(300, 580);
        key(SDLK_RETURN, '\r');
        idle_frame();
    }
    EXPECT_EQ(submissions, 1);
    EXPECT_STREQ(status_text, "Sending...");
    // A held Return would send again once the answer is in; let it go first.
    SDL_Event up = SDL_Event();
    up.type = SDL_KEYUP;
    up.key.keysym.sym = SDLK_RETURN;
    send(up);
    exchange_answered = true;
    idle_frame();
    EXPECT_STREQ(status_text, "Score accepted");
    EXPECT_EQ(submissions, 1);
    EXPECT_EQ(exchanges_dropped, 0);

    // A second upload, abandoned with Escape: dropped, and nothing lands later.
    exchange_answered = false;
    fake_now += 1000;
    key(SDLK_RETURN, '\r');
    EXPECT_EQ(submissions, 2);
    key(SDLK_ESCAPE);
    EXPECT_EQ(screen_state, SCREEN_MENU);
    EXPECT_EQ(exchanges_dropped, 1);
    exchange_answered = true;
    submit_reply = "late";
    idle_frame();
    EXPECT_STREQ(status_text, "Sending...");
}

// F11 and Alt+Return ask the main loop for the switch; the Return of
// Alt+Return neither uploads nor acts as the form's Return.
TEST_F(Input, FullScreenKeysAskForTheSwitchAndDoNothingElse)
{
    results(MODE_COINS, OUTCOME_NEW_BEST);
    fake_now += 1000;
    const struct {
        SDLKey sym;
        SDLMod mod;
        bool toggles;
    } cases[] = {{SDLK_F11, KMOD_NONE, true},
                 {SDLK_RETURN, KMOD_LALT, true},
                 {SDLK_RETURN, KMOD_RALT, true},
                 {SDLK_F10, KMOD_NONE, false}};
    for (const auto &c : cases) {
        fullscreen_toggle_requested = 0;
        SDL_Event e = SDL_Event();
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = c.sym;
        e.key.keysym.mod = c.mod;
        e.key.keysym.unicode = c.sym == SDLK_RETURN ? '\r' : 0;
        send(e);
        EXPECT_EQ(fullscreen_toggle_requested, c.toggles ? 1 : 0) << c.sym;
    }
    EXPECT_EQ(submissions, 0);
    EXPECT_EQ(screen_state, SCREEN_GAME_OVER);
    fullscreen_toggle_requested = 0;
}

// A slow frame can drain a whole click at once: the press still counts, once.
TEST_F(Input, AClickDrainedInOneFrameStillActsOnce)
{
    batch_ = true;
    press(500, 300);
    release();
    motion(3, 3);
    idle_frame();
    EXPECT_EQ(screen_state, SCREEN_READY);
    EXPECT_EQ(game_mode, MODE_COINS);

    results(MODE_COINS, OUTCOME_NEW_BEST);
    press(300, 580);
    release();
    idle_frame();
    EXPECT_EQ(submissions, 1);
    fake_now += 1000;
    idle_frame();
    EXPECT_EQ(submissions, 1);

    SDL_Event up = SDL_Event();
    up.type = SDL_KEYUP;
    up.key.keysym.sym = SDLK_RETURN;
    key(SDLK_RETURN, '\r');
    send(up);
    idle_frame();
    EXPECT_EQ(submissions, 2);

    leave_game(PAGE_MAIN);
    press(900, 200);
    release();
    idle_frame();
    idle_frame();
    EXPECT_EQ(pages_opened.size(), 1u);
}

TEST_F(Input, DyingDelayRunsEightyFramesThenShowsResults)
{
    playing(MODE_ARCADE);
    screen_state = SCREEN_DYING;
    death_delay = 0.0f;
    int frames = 0;
    while (screen_state == SCREEN_DYING && frames < 1000) {
        idle_frame();
        frames++;
    }
    EXPECT_EQ(frames, 80);
    EXPECT_EQ(screen_state, SCREEN_GAME_OVER);
}

TEST_F(Input, GrabDragAndReleaseWithTheLeftButton)
{
    game_mode = MODE_COINS;
    start_game();
    const PlayerShape &shape = world.players[0];
    const int sx = static_cast<int>(shape.x) + 20, sy = static_cast<int>(shape.y) + 20;

    press(sx, sy);  // only brings the cursor there: the hover test ran before
    EXPECT_EQ(grabbed_shape, -1);
    EXPECT_EQ(screen_state, SCREEN_READY);
    motion(0, 0);
    EXPECT_EQ(hovered_shape, 0);
    EXPECT_EQ(cursor_kind, CURSOR_POINT);

    press(sx, sy);
    EXPECT_EQ(grabbed_shape, 0);
    EXPECT_EQ(cursor_kind, CURSOR_GRAB);
    EXPECT_EQ(screen_state, SCREEN_PLAYING);
    EXPECT_TRUE(game_music_on);
    EXPECT_EQ(music_heard, std::vector<Mix_Music *>{game_music});

    motion(5, -3);
    motion(2, 1);
    EXPECT_EQ(cursor_x, sx + 7);
    EXPECT_EQ(cursor_y, sy - 2);
    // The drag waits for the next tick, which moves the shape.
    EXPECT_EQ(pending_input.held, 0);
    EXPECT_EQ(pending_input.drag_dx, 7);
    EXPECT_EQ(pending_input.drag_dy, -2);
    EXPECT_EQ(world.players[0].drag_dx, 0.0f);

    release();
    EXPECT_EQ(grabbed_shape, -1);
    EXPECT_EQ(screen_state, SCREEN_PLAYING);
    motion(4, 4);
    EXPECT_EQ(pending_input.drag_dx, 7);  // a free pointer drags nothing
    EXPECT_EQ(cursor_x, sx + 11);
    EXPECT_EQ(music_heard.size(), 1u);
}

TEST_F(Input, OtherButtonsPickUpAndPutDown)
{
    playing(MODE_COINS);
    cursor_x = static_cast<int32_t>(world.players[0].x) + 1;
    cursor_y = static_cast<int32_t>(world.players[0].y) + 1;

    press(cursor_x, cursor_y, SDL_BUTTON_RIGHT);
    EXPECT_EQ(grabbed_shape, 0);
    release(SDL_BUTTON_RIGHT);
    EXPECT_EQ(grabbed_shape, 0);
    EXPECT_EQ(cursor_kind, CURSOR_GRAB);
    motion(3, 0);
    EXPECT_EQ(pending_input.held, 0);
    EXPECT_EQ(pending_input.drag_dx, 3);

    press(cursor_x, cursor_y, SDL_BUTTON_LEFT);  // any button puts it down
    EXPECT_EQ(grabbed_shape, -1);
    EXPECT_EQ(cursor_kind, CURSOR_POINT);
    EXPECT_EQ(screen_state, SCREEN_PLAYING);
    EXPECT_TRUE(music_heard.empty());  // the game was already running
}

TEST_F(Input, HoverRoundsTheShapeRectangleHalvesAwayFromZero)
{
    const struct {
        float shape_x;
        int cursor_x;
        bool hovered;
    } cases[] = {
        {449.5f, 449, false}, {449.5f, 450, true}, {449.4f, 449, true},
        {450.0f, 514, true},  {450.0f, 515, false}, {-0.5f, -1, true},
        {-0.5f, -2, false},   {449.5f, 514, true},  {449.5f, 515, false},
    };
    game_mode = MODE_COINS;
    start_game();
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.shape_x << " " << c.cursor_x);
        world.players[0].x = c.shape_x;
        world.players[0].y = 300.0f;
        cursor_x = c.cursor_x;
        cursor_y = 330;
        motion(0, 0);
        EXPECT_EQ(hovered_shape, c.hovered ? 0 : -1);
        EXPECT_EQ(cursor_kind, c.hovered ? CURSOR_POINT : CURSOR_ARROW);
    }
}

TEST_F(Input, DeadAndOverlappingShapes)
{
    playing(MODE_DUALITY);
    world.players[0].x = world.players[1].x = 100.0f;
    world.players[0].y = world.players[1].y = 100.0f;
    cursor_x = cursor_y = 120;
    motion(0, 0);
    EXPECT_EQ(hovered_shape, 1);  // the last match wins

    world.players[1].dead = 1;
    motion(0, 0);
    EXPECT_EQ(hovered_shape, 0);

    // A held shape that died takes no drag, and the frame that shows it
    // dead lets go of it.
    grabbed_shape = 1;
    motion(6, 6);
    EXPECT_EQ(pending_input.held, -1);
    EXPECT_EQ(pending_input.drag_dx, 0);
    EXPECT_EQ(grabbed_shape, -1);
    EXPECT_EQ(cursor_kind, CURSOR_ARROW);

    // A living held shape stays held through the frame.
    world.players[1].dead = 0;
    grabbed_shape = 1;
    motion(0, 0);
    EXPECT_EQ(grabbed_shape, 1);
    EXPECT_EQ(cursor_kind, CURSOR_GRAB);

    // No shape is hovered outside a game.
    leave_game(PAGE_MAIN);
    world.player_count = 2;
    motion(0, 0);
    EXPECT_EQ(hovered_shape, -1);
}

TEST_F(Input, MotionMovesTheCursorAndAPressPlacesIt)
{
    motion(40, -25);
    EXPECT_EQ(cursor_x, 40);
    EXPECT_EQ(cursor_y, -25);
    press(700, 600);
    EXPECT_EQ(cursor_x, 700);
    EXPECT_EQ(cursor_y, 600);
    motion(1, 2);
    EXPECT_EQ(cursor_x, 701);
    EXPECT_EQ(cursor_y, 602);
}

// The arrow starts at (0, 0); the first motion tells where the pointer really
// is, and the arrow goes there while the held shape keeps only the motion.
TEST_F(Input, MotionAtAnotherPositionMovesTheArrowThere)
{
    motion_to(700, 500, 3, 1);
    EXPECT_EQ(cursor_x, 700);
    EXPECT_EQ(cursor_y, 500);
    motion(5, 5);  // agrees with the position: the relative motion moves it
    EXPECT_EQ(cursor_x, 705);
    EXPECT_EQ(cursor_y, 505);

    playing(MODE_COINS);
    grabbed_shape = 0;
    motion_to(100, 100, 4, -2);
    EXPECT_EQ(cursor_x, 100);
    EXPECT_EQ(cursor_y, 100);
    EXPECT_EQ(pending_input.drag_dx, 4);
    EXPECT_EQ(pending_input.drag_dy, -2);
    EXPECT_EQ(grabbed_shape, 0);
}

// While a recorded game is watched its own keys work and the window still
// switches, but nothing reaches the game underneath: no grab, no shortcut.
TEST_F(Input, AWatchedGameTakesOnlyItsOwnKeys)
{
    playing(MODE_ARCADE);
    watched_replay.active = true;
    watched_replay.paused = false;
    watched_replay.speed = 1;
    const int32_t grabbed = grabbed_shape;
    const int32_t cursor[2] = {cursor_x, cursor_y};
    key(SDLK_SPACE);
    EXPECT_TRUE(watched_replay.paused);
    key(SDLK_RIGHT);
    EXPECT_GT(watched_replay.speed, 1);
    key(SDLK_1);
    press(cursor_x, cursor_y);
    motion(40, 0);
    EXPECT_EQ(screen_state, SCREEN_PLAYING);
    EXPECT_EQ(game_mode, MODE_ARCADE);
    EXPECT_EQ(grabbed_shape, grabbed);
    EXPECT_EQ(cursor_x, cursor[0]);
    EXPECT_EQ(cursor_y, cursor[1]);
    key(SDLK_F11);
    EXPECT_EQ(fullscreen_toggle_requested, 1);
    fullscreen_toggle_requested = 0;
    // Watched from the command line: leaving ends the program.
    key(SDLK_ESCAPE);
    EXPECT_FALSE(watched_replay.active);
    EXPECT_EQ(quit_requested, 1);
}

TEST_F(Input, QuitEventRequestsQuit)
{
    SDL_Event e = SDL_Event();
    e.type = SDL_QUIT;
    send(e);
    EXPECT_EQ(quit_requested, 1);
}

// The frame loop's side of a game that ends: the ticks' cues in their order
// with the death last, the menu music, the entry in the list on disk, and the
// lists the results screen shows, all before the next frame's events.
TEST_F(Input, AFinishedGameIsHeardRecordedAndShown)
{
    static Mix_Chunk chunks[CUE_COUNT];
    for (int i = 0; i < CUE_COUNT; i++)
        sound_effects[i] = &chunks[i];
    playing(MODE_ARCADE);
    lock_.unlock();
    {
        std::lock_guard<std::mutex> lock(world_lock);
        world.score = 1200;
        world.players[0].dead = 1;
    }
    simulation_tick(TICK_MS, nullptr);
    act_on_sim_events();
    run_chores();
    lock_.lock();

    EXPECT_EQ(screen_state, SCREEN_DYING);
    EXPECT_EQ(effects_heard, std::vector<Mix_Chunk *>{&chunks[CUE_DEATH]});
    EXPECT_EQ(music_heard, std::vector<Mix_Music *>{menu_music});
    EXPECT_FALSE(game_music_on);
    EXPECT_EQ(game_outcome, OUTCOME_NEW_BEST);
    HiScoreTable on_disk;
    ASSERT_TRUE(hiscore_load(MODE_ARCADE, &on_disk));
    EXPECT_EQ(on_disk.entries[0].score, 1200u);
    EXPECT_EQ(shown_lists[MODE_ARCADE].entries[0].score, 1200u);
    // The game's replay waits to follow its score to the server.
    ReplayInfo info;
    ASSERT_EQ(replay_read(replay_for_upload.data(), replay_for_upload.size(), &info), REPLAY_OK);
    EXPECT_EQ(info.trailer.score, 1200);

    // Taken events are gone: the next frame hears and records nothing more.
    effects_heard.clear();
    music_heard.clear();
    lock_.unlock();
    act_on_sim_events();
    run_chores();
    lock_.lock();
    EXPECT_TRUE(effects_heard.empty());
    EXPECT_TRUE(music_heard.empty());

    for (int i = 0; i < CUE_COUNT; i++)
        sound_effects[i] = nullptr;
}

// The lists are read when the page is entered, not on every frame: a file
// changed behind the game's back shows the next time the page is opened.
TEST_F(Input, TheHiScorePageReadsTheListsWhenEntered)
{
    HiScoreTable t;
    hiscore_reset(&t);
    t.entries[0].score = 300;
    ASSERT_TRUE(hiscore_save(MODE_COINS, &t));
    key(SDLK_4);
    EXPECT_EQ(shown_lists[MODE_COINS].entries[0].score, 300u);

    t.entries[0].score = 900;
    ASSERT_TRUE(hiscore_save(MODE_COINS, &t));
    idle_frame();
    EXPECT_EQ(shown_lists[MODE_COINS].entries[0].score, 300u);
    key(SDLK_ESCAPE);
    key(SDLK_4);
    EXPECT_EQ(shown_lists[MODE_COINS].entries[0].score, 900u);
}

namespace {

// The idle main menu's demonstration, frame by frame on a clock the test
// sets, as the frame loop feeds it: events, the button pass, the idle step,
// then the chores without the lock.
class Attract : public Input {
protected:
    void SetUp() override
    {
        Input::SetUp();
        batch_ = true;
        ASSERT_EQ(mkdir(REPLAY_FOLDER, 0755), 0);
        frame_at(now_);  // the program's first frame reads the clock
    }
    // The frame that takes the events just sent.
    void input_frame() { frame_at(now_ + 20); }
    void frame_at(uint32_t ms)
    {
        now_ = ms;
        button_pass(&last_);
        attract_frame(ms);
        chores_only();
    }
    // Frames 20 ms apart up to ms.
    void frames_until(uint32_t ms)
    {
        while (now_ + 20 <= ms)
            frame_at(now_ + 20);
        frame_at(ms);
    }
    // A playable game of mode, TICKS playing ticks long, as its best.
    static constexpr int TICKS = 5;
    void keep_best(int32_t mode)
    {
        static ReplayRecording rec;
        ReplayHeader h{};
        h.format_version = REPLAY_FORMAT_VERSION;
        h.game_version = GAME_VERSION;
        h.mode = mode;
        h.seed = 7;
        replay_begin(&rec, h);
        for (int i = 0; i < TICKS; i++)
            replay_record_tick(&rec, ReplayTick{-1, 0, 0, uint32_t(19 * i)});
        const size_t n = replay_finish(&rec, ReplayTrailer{TICKS, 0, 0, 0, 19 * TICKS});
        write_best(mode, std::string(reinterpret_cast<const char *>(rec.bytes), n));
    }
    void write_best(int32_t mode, const std::string &bytes)
    {
        FILE *f = fopen(replay_best_file(mode), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        fclose(f);
    }
    // The tick plays the shown game to its end.
    void play_out()
    {
        lock_.unlock();
        for (int i = 0; i <= TICKS; i++)
            simulation_tick(TICK_MS, nullptr);
        act_on_sim_events();
        lock_.lock();
    }
    // The mode on show, or MODE_NONE on the still main menu.
    int32_t shown()
    {
        if (!attract_running()) {
            EXPECT_FALSE(watched_replay.active);
            return MODE_NONE;
        }
        EXPECT_EQ(&current_screen(), &attract_screen);
        return watched_replay.info.header.mode;
    }

    uint32_t now_ = 1000;
};

}  // namespace

// The wait counts from the last input on the still main menu, and only there;
// with nothing kept, or the wait switched off, nothing ever plays.
TEST_F(Attract, StartsAfterTheIdleTimeOnTheStillMainMenuOnly)
{
    enum Where { MAIN_MENU, HISCORE_PAGE, PLAYING, MAIN_MENU_NOTHING_KEPT, SWITCHED_OFF, NOTICE };
    const struct {
        const char *what;
        Where where;
        uint32_t input_at;  // ms into the wait; 0: none
        uint32_t idle;      // ms the menu is then left alone
        bool plays;
    } cases[] = {
        {"just short of the wait", MAIN_MENU, 0, ATTRACT_IDLE_MS - 1, false},
        {"the full wait", MAIN_MENU, 0, ATTRACT_IDLE_MS, true},
        {"motion part way restarts it", MAIN_MENU, 20000, ATTRACT_IDLE_MS - 1, false},
        {"the full wait after motion", MAIN_MENU, 20000, ATTRACT_IDLE_MS, true},
        {"the hi-score page", HISCORE_PAGE, 0, 2 * ATTRACT_IDLE_MS, false},
        {"a game laid out", PLAYING, 0, 2 * ATTRACT_IDLE_MS, false},
        {"no best game kept", MAIN_MENU_NOTHING_KEPT, 0, 3 * ATTRACT_IDLE_MS, false},
        {"wait of 0", SWITCHED_OFF, 0, 3 * ATTRACT_IDLE_MS, false},
        {"a refused replay's notice over it", NOTICE, 0, 2 * ATTRACT_IDLE_MS, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        reset_shared_state();
        attract_reset(c.where == SWITCHED_OFF ? 0 : ATTRACT_IDLE_MS);
        watched_replay.active = false;
        remove(replay_best_file(MODE_DUALITY));
        if (c.where != MAIN_MENU_NOTHING_KEPT)
            keep_best(MODE_DUALITY);
        if (c.where == HISCORE_PAGE)
            key(SDLK_4);
        if (c.where == PLAYING)
            key(SDLK_2);
        if (c.where == NOTICE)
            watch_notice_refused("It does not play out as recorded.");
        input_frame();
        if (c.input_at) {
            frames_until(now_ + c.input_at);
            motion(1, 0);
            input_frame();
        }
        frames_until(now_ + c.idle);
        EXPECT_EQ(shown(), c.plays ? MODE_DUALITY : MODE_NONE);
        if (!c.plays) {
            EXPECT_EQ(screen_state, c.where == PLAYING ? SCREEN_READY : SCREEN_MENU);
            EXPECT_EQ(menu_page, c.where == HISCORE_PAGE ? PAGE_HISCORES : PAGE_MAIN);
        }
        if (c.where == NOTICE) {
            EXPECT_EQ(&current_screen(), &watch_notice_screen) << "the notice was covered";
            key(SDLK_ESCAPE);
            EXPECT_EQ(watch_notice(), WATCH_NOTICE_NONE);
        }
        if (attract_running()) {
            motion(1, 0);
            input_frame();
        }
    }
    // The still menu took nothing from the mixer either.
    EXPECT_TRUE(music_heard.empty());
    EXPECT_TRUE(effects_heard.empty());
}

// Whatever the player does first only ends the demonstration: no game, no
// page, no window switch, and the wait starts again from then.
TEST_F(Attract, TheFirstInputEndsItAndDoesNothingElse)
{
    keep_best(MODE_ARCADE);
    const struct {
        const char *what;
        SDL_Event event;
        int32_t cursor_x, cursor_y;  // where the arrow is left
    } cases[] = {
        {"motion", [] { SDL_Event e = SDL_Event(); e.type = SDL_MOUSEMOTION; e.motion.x = 500;
                        e.motion.y = 320; e.motion.xrel = 3; return e; }(), 500, 320},
        {"click on the Coins band", [] { SDL_Event e = SDL_Event(); e.type = SDL_MOUSEBUTTONDOWN;
                        e.button.button = SDL_BUTTON_LEFT; e.button.x = 500; e.button.y = 300;
                        return e; }(), 500, 300},
        {"click on exit", [] { SDL_Event e = SDL_Event(); e.type = SDL_MOUSEBUTTONDOWN;
                        e.button.button = SDL_BUTTON_LEFT; e.button.x = 600; e.button.y = 200;
                        return e; }(), 600, 200},
        {"key 1", [] { SDL_Event e = SDL_Event(); e.type = SDL_KEYDOWN;
                        e.key.keysym.sym = SDLK_1; return e; }(), 40, 40},
        {"key 3 on the keypad", [] { SDL_Event e = SDL_Event(); e.type = SDL_KEYDOWN;
                        e.key.keysym.sym = SDLK_KP3; return e; }(), 40, 40},
        {"Return", [] { SDL_Event e = SDL_Event(); e.type = SDL_KEYDOWN;
                        e.key.keysym.sym = SDLK_RETURN; return e; }(), 40, 40},
        {"Escape", [] { SDL_Event e = SDL_Event(); e.type = SDL_KEYDOWN;
                        e.key.keysym.sym = SDLK_ESCAPE; return e; }(), 40, 40},
        {"F11", [] { SDL_Event e = SDL_Event(); e.type = SDL_KEYDOWN;
                        e.key.keysym.sym = SDLK_F11; return e; }(), 40, 40},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        motion_to(40, 40, 0, 0);
        input_frame();
        game_mode = MODE_COINS;  // the last game played
        frames_until(now_ + ATTRACT_IDLE_MS);
        ASSERT_EQ(shown(), MODE_ARCADE);
        EXPECT_NE(cursor_x, 40) << "the recorded game's arrow is shown";

        last_ = c.event;
        handle_event(&last_);
        // The event stays the last one for frames to come, as a held press does.
        for (int i = 0; i < 3; i++)
            frame_at(now_ + 20);
        EXPECT_EQ(shown(), MODE_NONE);
        EXPECT_EQ(screen_state, SCREEN_MENU);
        EXPECT_EQ(menu_page, PAGE_MAIN);
        EXPECT_EQ(game_mode, MODE_COINS);
        EXPECT_EQ(world.player_count, 0);
        EXPECT_EQ(cursor_x, c.cursor_x);
        EXPECT_EQ(cursor_y, c.cursor_y);
        EXPECT_EQ(quit_requested, 0);
        EXPECT_EQ(fullscreen_toggle_requested, 0);
        EXPECT_TRUE(pages_opened.empty());
        EXPECT_EQ(submissions, 0);
        // The menu works again at once, and waits the whole time anew.
        frames_until(now_ + ATTRACT_IDLE_MS - 100);
        EXPECT_EQ(shown(), MODE_NONE);
    }
    key(SDLK_2);
    EXPECT_EQ(screen_state, SCREEN_READY);
    EXPECT_EQ(game_mode, MODE_DUALITY);
}

// The modes take turns; a mode with no best game, or one that cannot be
// played, is passed over without a word, and a finished game is held a
// moment before the next.
TEST_F(Attract, TheModesTakeTurnsOverThoseThatCanBePlayed)
{
    const struct {
        const char *what;
        bool coins, duality, arcade;  // kept and playable
        bool damaged_duality;         // kept but damaged
        int32_t order[4];
    } cases[] = {
        {"all three", true, true, true, false, {MODE_COINS, MODE_DUALITY, MODE_ARCADE, MODE_COINS}},
        {"Coins and Arcade", true, false, true, false,
         {MODE_COINS, MODE_ARCADE, MODE_COINS, MODE_ARCADE}},
        {"Duality alone", false, true, false, false,
         {MODE_DUALITY, MODE_DUALITY, MODE_DUALITY, MODE_DUALITY}},
        {"Duality damaged", false, false, true, true,
         {MODE_ARCADE, MODE_ARCADE, MODE_ARCADE, MODE_ARCADE}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        attract_reset(ATTRACT_IDLE_MS);
        for (int32_t mode = MODE_COINS; mode <= MODE_ARCADE; mode++)
            remove(replay_best_file(mode));
        if (c.coins)
            keep_best(MODE_COINS);
        if (c.duality)
            keep_best(MODE_DUALITY);
        if (c.arcade)
            keep_best(MODE_ARCADE);
        if (c.damaged_duality)
            write_best(MODE_DUALITY, "KVRP and then nothing a replay holds");
        frames_until(now_ + ATTRACT_IDLE_MS + 20);
        for (int32_t expected : c.order) {
            ASSERT_EQ(shown(), expected);
            play_out();
            frames_until(now_ + ATTRACT_HOLD_MS - 40);
            EXPECT_EQ(shown(), expected) << "the finished game is held";
            EXPECT_TRUE(watched_replay.ended);
            frames_until(now_ + 60);
        }
        motion(1, 0);
        frame_at(now_ + 20);
        EXPECT_EQ(shown(), MODE_NONE);
    }
    // Seen, not heard: neither the game music nor the game's effects.
    EXPECT_TRUE(music_heard.empty());
    EXPECT_TRUE(effects_heard.empty());
    EXPECT_FALSE(game_music_on);
}

// Files that go away while it runs end it quietly at the next turn.
TEST_F(Attract, WithItsFilesGoneItLeavesTheStillMenu)
{
    keep_best(MODE_COINS);
    frames_until(now_ + ATTRACT_IDLE_MS);
    ASSERT_EQ(shown(), MODE_COINS);
    remove(replay_best_file(MODE_COINS));
    play_out();
    frames_until(now_ + ATTRACT_HOLD_MS + 20);
    EXPECT_EQ(shown(), MODE_NONE);
    EXPECT_EQ(screen_state, SCREEN_MENU);
    EXPECT_EQ(world.player_count, 0);
}

// A window iconified, or left for another one, plays nothing: a running
// demonstration ends back at the still menu, none starts while it stays so,
// and the wait counts anew from when it is shown and used again. The pointer
// merely leaving a window in view changes nothing.
TEST_F(Attract, AWindowNobodySeesOrUsesPlaysNone)
{
    keep_best(MODE_COINS);
    const struct {
        const char *what;
        Uint8 state;  // what the window lost, then got back
        bool stops;
    } cases[] = {
        {"iconified", SDL_APPACTIVE, true},
        {"another window has the keyboard", SDL_APPINPUTFOCUS, true},
        {"iconified and without the keyboard", SDL_APPACTIVE | SDL_APPINPUTFOCUS, true},
        {"the pointer outside the window", SDL_APPMOUSEFOCUS, false},
    };
    const auto window = [](Uint8 state, bool gain) {
        SDL_Event e = SDL_Event();
        e.type = SDL_ACTIVEEVENT;
        e.active.state = state;
        e.active.gain = gain;
        return e;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        attract_reset(ATTRACT_IDLE_MS);
        motion_to(40, 40, 0, 0);
        input_frame();
        frames_until(now_ + ATTRACT_IDLE_MS);
        ASSERT_EQ(shown(), MODE_COINS);

        last_ = window(c.state, false);
        handle_event(&last_);
        input_frame();
        EXPECT_EQ(shown(), c.stops ? MODE_NONE : MODE_COINS);
        if (c.stops) {
            EXPECT_EQ(screen_state, SCREEN_MENU);
            EXPECT_EQ(menu_page, PAGE_MAIN);
            EXPECT_EQ(world.player_count, 0);
            EXPECT_EQ(cursor_x, 40);
            EXPECT_EQ(cursor_y, 40);
            frames_until(now_ + 3 * ATTRACT_IDLE_MS);
            EXPECT_EQ(shown(), MODE_NONE) << "started while nobody could see it";
        }

        last_ = window(c.state, true);
        handle_event(&last_);
        input_frame();
        if (!c.stops) {
            EXPECT_EQ(shown(), MODE_COINS);
            motion(1, 0);
            input_frame();
            continue;
        }
        frames_until(now_ + ATTRACT_IDLE_MS - 40);
        EXPECT_EQ(shown(), MODE_NONE) << "the time away counted as waiting";
        frames_until(now_ + 60);
        EXPECT_EQ(shown(), MODE_COINS);
        motion(1, 0);
        input_frame();
    }
    // Half of it back is not enough: iconified and then given the keyboard
    // (as a task bar does in two steps) waits for the window to be shown.
    attract_reset(ATTRACT_IDLE_MS);
    last_ = window(SDL_APPACTIVE | SDL_APPINPUTFOCUS, false);
    handle_event(&last_);
    last_ = window(SDL_APPINPUTFOCUS, true);
    handle_event(&last_);
    input_frame();
    frames_until(now_ + 2 * ATTRACT_IDLE_MS);
    EXPECT_EQ(shown(), MODE_NONE);
    EXPECT_TRUE(effects_heard.empty());
}
