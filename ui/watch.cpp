// Watching a recorded game. The tick thread plays it (watched_replay); here
// the main thread starts it, answers its keys and leaves it, and its screen
// shows it as a game in play under a line saying so, with the drawn cursor
// moved by the recorded drag.
#include "ui/watch.h"

#include <mutex>
#include <utility>
#include <vector>

#include "ui/audio.h"
#include "ui/chores.h"
#include "render/font.h"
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
    return_page = page;
    if (!game_music_on) {
        game_music_on = true;
        chores.music = game_music;
    }
    return true;
}

}  // namespace

bool watch_replay_file(const char *path, int32_t page, std::string *error)
{
    std::vector<uint8_t> bytes;
    if (!replay_load_file(path, &bytes, error))
        return false;
    std::lock_guard<std::mutex> lock(world_lock);
    return watch_loaded_replay(path, bytes, page, error);
}
