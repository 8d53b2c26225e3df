// The main menu's demonstration: when the idle clock runs out, the best games
// kept in replays/ play behind the faded menu in the order of the modes, each
// held a moment once over, and any input puts the menu back as it was. It is
// silent, so the menu music goes on, and it shows nothing that was not saved.
// A window nobody sees or uses plays none.
#include "ui/attract.h"

#include <cmath>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "render/draw.h"
#include "render/font.h"
#include "render/textures.h"
#include "replay/replay_file.h"
#include "replay/replay_play.h"
#include "session/session.h"
#include "ui/chores.h"
#include "ui/input.h"
#include "ui/screens.h"
#include "ui/watch.h"

AttractState attract;

namespace {

// How much of the menu covers the game behind it.
constexpr float MENU_OPACITY = 0.55f;
constexpr int DEMO_LABEL_RIGHT = 1000, DEMO_LABEL_Y = 720;  // baseline, from the bottom

bool is_player_input(const SDL_Event *event)
{
    switch (event->type) {
    case SDL_KEYDOWN: case SDL_KEYUP:
    case SDL_MOUSEMOTION: case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP:
        return true;
    default:
        return false;
    }
}

// The main menu with nothing over it: the only screen the demonstration
// starts from.
bool menu_still()
{
    return !watched_replay.active && screen_state == SCREEN_MENU && menu_page == PAGE_MAIN &&
           watch_notice() == WATCH_NOTICE_NONE;
}

// Nobody sees a window down to an icon, and one without the keyboard is
// most likely behind another: a demonstration there only burns the CPU.
bool window_seen() { return !attract.iconified && !attract.unfocused; }

void back_to_waiting()
{
    attract.phase = ATTRACT_WAITING;
    attract.ended_seen = false;
    attract.restart_clock = true;
}

// The still menu as it was left, with the drawn cursor where the pointer is
// (x < 0: where it was).
void end_demonstration(int32_t x, int32_t y)
{
    watched_replay.active = false;
    leave_game(PAGE_MAIN);
    game_mode = attract.saved_game_mode;
    place_cursor(x < 0 ? attract.saved_cursor_x : x, x < 0 ? attract.saved_cursor_y : y);
    back_to_waiting();
}

void ask_for_next_game()
{
    attract.phase = ATTRACT_LOADING;
    chores.attract_next = true;
}

// The game behind, the menu in front of it, and the label on top.
void draw_demonstration()
{
    draw_play_layers(true);
    uint32_t page[TILE_GRID_COUNT];
    for (int k = 0; k < TILE_GRID_COUNT; k++)
        page[k] = tile_sets[k < 4 ? TILES_TOP : TILES_MENU][k];
    draw_tile_grid(page, 0, MENU_OPACITY);
    static const char label[] = "DEMO";
    set_draw_colour(1.0f, 0.85f, 0.25f, 1.0f);
    font_print_text(&font_medium, std::floor(DEMO_LABEL_RIGHT - font_text_width(&font_medium, label)),
                    DEMO_LABEL_Y, label);
    set_draw_colour(1.0f, 1.0f, 1.0f, 1.0f);
}

// Shows the game under world_lock unless the demonstration was called off
// while the file was read.
bool start_game_read(std::vector<uint8_t> &&bytes)
{
    std::lock_guard<std::mutex> lock(world_lock);
    if (attract.phase != ATTRACT_LOADING)
        return true;
    const bool first = !watched_replay.active;
    if (first) {
        attract.saved_game_mode = game_mode;
        attract.saved_cursor_x = cursor_x;
        attract.saved_cursor_y = cursor_y;
    }
    std::string why;
    if (!show_recorded_game(std::move(bytes), &why))
        return false;
    attract.phase = ATTRACT_PLAYING;
    attract.ended_seen = false;
    return true;
}

}  // namespace

// Every key and press ends it in attract_take_input before a screen sees it.
const Screen attract_screen = {NO_BUTTONS, nullptr, nullptr, nullptr, draw_demonstration};

void attract_reset(uint32_t idle_after_ms)
{
    attract = AttractState();
    attract.idle_after_ms = idle_after_ms;
    attract.next_mode = MODE_COINS;
}

// The game on screen is the demonstration's, playing or held while the
// next one is read.
bool attract_running() { return watched_replay.active && attract.phase != ATTRACT_WAITING; }

namespace {

// SDL_APPMOUSEFOCUS is left out: an idle player's pointer may well rest
// outside a window in full view.
void take_window_change(const SDL_ActiveEvent &active)
{
    const bool seen_before = window_seen();
    if (active.state & SDL_APPACTIVE)
        attract.iconified = !active.gain;
    if (active.state & SDL_APPINPUTFOCUS)
        attract.unfocused = !active.gain;
    if (window_seen()) {
        if (!seen_before)
            attract.restart_clock = true;
        return;
    }
    if (attract_running())
        end_demonstration(-1, -1);
    else if (attract.phase == ATTRACT_LOADING)
        back_to_waiting();  // a game being read is not shown
}

}  // namespace

bool attract_take_input(const SDL_Event *event)
{
    if (event->type == SDL_ACTIVEEVENT) {
        take_window_change(event->active);
        return false;
    }
    if (!is_player_input(event))
        return false;
    attract.restart_clock = true;
    if (!attract_running()) {
        back_to_waiting();  // a game being read for the still menu is not shown
        return false;
    }
    const bool pointer = event->type != SDL_KEYDOWN && event->type != SDL_KEYUP;
    if (event->type == SDL_MOUSEMOTION)
        end_demonstration(event->motion.x, event->motion.y);
    else if (pointer)
        end_demonstration(event->button.x, event->button.y);
    else
        end_demonstration(-1, -1);
    return true;
}

void attract_frame(uint32_t now_ms)
{
    if (attract.phase == ATTRACT_PLAYING) {
        if (!attract_running()) {
            back_to_waiting();  // left some other way
        } else if (watched_replay.ended && !attract.ended_seen) {
            attract.ended_seen = true;
            attract.ended_at_ms = now_ms;
        } else if (attract.ended_seen && now_ms - attract.ended_at_ms >= ATTRACT_HOLD_MS) {
            ask_for_next_game();
        }
        return;
    }
    if (attract.phase != ATTRACT_WAITING)
        return;
    if (!attract.clock_set || attract.restart_clock || !menu_still() || !window_seen()) {
        attract.clock_set = true;
        attract.restart_clock = false;
        attract.idle_since_ms = now_ms;
        return;
    }
    if (attract.idle_after_ms > 0 && now_ms - attract.idle_since_ms >= attract.idle_after_ms)
        ask_for_next_game();
}

void run_attract_chore()
{
    for (int32_t k = 0; k < MODE_COUNT; k++) {
        const int32_t mode = (attract.next_mode + k) % MODE_COUNT;
        std::vector<uint8_t> bytes;
        std::string why;
        // A missing or damaged file is passed over without a word: the menu
        // is only showing off.
        if (!replay_load_file(replay_best_file(mode), &bytes, &why))
            continue;
        if (!start_game_read(std::move(bytes)))
            continue;
        attract.next_mode = (mode + 1) % MODE_COUNT;
        return;
    }
    // Nothing to show: the still menu, and another wait before looking again.
    std::lock_guard<std::mutex> lock(world_lock);
    if (attract.phase != ATTRACT_LOADING)
        return;
    if (watched_replay.active)
        end_demonstration(-1, -1);
    else
        back_to_waiting();
}
