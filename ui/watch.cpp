// Watching a recorded game. The tick thread plays it (watched_replay); here
// the main thread starts it, answers its keys and leaves it, and its screen
// shows it as a game in play under a line saying so, with the drawn cursor
// moved by the recorded drag. A replay from elsewhere is proven first, and a
// notice stands in for it while it comes or when it is refused.
#include "ui/watch.h"

#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include "ui/audio.h"
#include "ui/chores.h"
#include "render/draw.h"
#include "render/font.h"
#include "render/textures.h"
#include "ui/input.h"
#include "replay/replay_file.h"
#include "replay/replay_play.h"
#include "ui/screens.h"
#include "session/session.h"

namespace {

int32_t return_page = WATCH_THEN_QUIT;

void leave_watching()
{
    watched_replay.active = false;
    if (return_page == WATCH_THEN_QUIT)
        quit_requested = 1;
    else
        leave_game(return_page);
}

void watch_key(const SDL_keysym &key)
{
    switch (key.sym) {
    case SDLK_SPACE: watched_replay.paused = !watched_replay.paused; break;
    case SDLK_RIGHT:
        watched_replay.speed = watched_replay.speed == 1 ? PLAYBACK_FAST : 1;
        break;
    case SDLK_ESCAPE: leave_watching(); break;
    default: break;
    }
}

// What is shown is a recording: said in the top right corner, with its pace.
void draw_watching()
{
    draw_play_layers(true);
    const ReplayPlayback &r = watched_replay;
    const char *state = r.ended ? "ended" : r.paused ? "paused" : r.speed > 1 ? "x4" : "";
    font_print(&font_medium, WATCH_TEXT_X, WATCH_TEXT_Y, "Replay %s", state);
}

}  // namespace

const Screen watch_screen = {NO_BUTTONS, nullptr, watch_key, nullptr, draw_watching};

namespace {

struct NoticeState {
    WatchNotice kind = WATCH_NOTICE_NONE;
    std::string reason;
};

NoticeState notice;

}  // namespace

bool show_recorded_game(std::vector<uint8_t> &&bytes, std::string *why)
{
    if (!playback_start(&watched_replay, std::move(bytes), why))
        return false;
    game_mode = watched_replay.info.header.mode;
    grabbed_shape = -1;
    hovered_shape = -1;
    clear_pending_input();
    // The recorded game's first grab is on its first shape; the drawn
    // cursor starts there and follows the recorded drag.
    const PlayerShape &first = world.players[0];
    cursor_x = static_cast<int32_t>(first.x) + first.width / 2;
    cursor_y = static_cast<int32_t>(first.y) + first.height / 2;
    cursor_kind = CURSOR_ARROW;
    screen_state = SCREEN_PLAYING;
    return true;
}

namespace {

bool watch_loaded_replay(const char *path, std::vector<uint8_t> &bytes, int32_t page,
                         std::string *error)
{
    std::string why;
    if (!show_recorded_game(std::move(bytes), &why)) {
        *error = std::string(path) + ": " + why;
        return false;
    }
    notice = NoticeState();
    return_page = page;
    if (!game_music_on) {
        game_music_on = true;
        chores.music = game_music;
    }
    return true;
}

}  // namespace

bool watch_replay_bytes(const char *name, std::vector<uint8_t> &&bytes, int32_t page,
                        std::string *error)
{
    std::lock_guard<std::mutex> lock(world_lock);
    return watch_loaded_replay(name, bytes, page, error);
}

bool watch_replay_file(const char *path, int32_t page, std::string *error)
{
    std::vector<uint8_t> bytes;
    if (!replay_load_file(path, &bytes, error))
        return false;
    return watch_replay_bytes(path, std::move(bytes), page, error);
}

namespace {

void leave_notice()
{
    notice = NoticeState();
    leave_game(PAGE_MAIN);
}

void notice_key(const SDL_keysym &key)
{
    if (key.sym == SDLK_ESCAPE || key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER)
        leave_notice();
}

void print_centred(const FontFace *face, int32_t baseline, const char *text)
{
    const float width = font_text_width(face, text);
    font_print_text(face, std::floor((SCREEN_W - width) / 2), static_cast<float>(baseline), text);
}

// The menu, shaded under a box that says what became of the replay.
void draw_notice()
{
    draw_menu_bar();
    draw_tile_grid(tile_sets[TILES_MENU], 4);
    const ScreenRect &box = WATCH_NOTICE_BOX;
    set_draw_colour(0.0f, 0.0f, 0.0f, 0.9f);
    draw_shade(box.x, box.y, box.w, box.h);
    const bool waiting = notice.kind == WATCH_NOTICE_WAITING;
    set_draw_colour(1.0f, waiting ? 1.0f : 0.55f, waiting ? 1.0f : 0.45f);
    print_centred(&font_medium, WATCH_NOTICE_TITLE_Y,
                  waiting ? "Fetching the replay..." : "This replay cannot be shown");
    set_draw_colour(1.0f, 1.0f, 1.0f);
    print_centred(&font_small, WATCH_NOTICE_REASON_Y,
                  waiting ? "It is played once it has proven its score." : notice.reason.c_str());
    set_draw_colour(0.8f, 0.8f, 0.8f);
    print_centred(&font_small, WATCH_NOTICE_HINT_Y, "Esc: back to the menu");
    set_draw_colour(1.0f, 1.0f, 1.0f);
}

}  // namespace

// Keys only: the menu under the notice would take a click as its own press
// once the notice is gone.
const Screen watch_notice_screen = {NO_BUTTONS, nullptr, notice_key, nullptr, draw_notice};

bool watch_proven_replay(std::vector<uint8_t> &&bytes, int32_t page, std::string *error)
{
    std::lock_guard<std::mutex> lock(world_lock);
    ReplayCheck check;
    replay_check_aside(bytes.data(), bytes.size(), &check);
    if (check.verdict != VERDICT_MATCHES) {
        *error = replay_refusal(check);
        return false;
    }
    return watch_loaded_replay("The replay", bytes, page, error);
}

void watch_notice_waiting() { notice = {WATCH_NOTICE_WAITING, ""}; }
void watch_notice_refused(const std::string &reason) { notice = {WATCH_NOTICE_REFUSED, reason}; }
WatchNotice watch_notice() { return notice.kind; }
const std::string &watch_notice_reason() { return notice.reason; }
