// Input: what each event does to the shared screen fields, handing keys to
// the current screen, each frame's pass over its buttons, the shortcuts
// several screens share, and starting and leaving games. Everything here runs on the main thread with
// world_lock held; what needs the disk, the mixer or another program is left
// to the frame's chores.
#include "ui/input.h"

#include <cmath>
#include <cstring>

#include "ui/audio.h"
#include "ui/chores.h"
#include "scores/hiscore.h"
#include "common/screen_layout.h"
#include "platform/platform.h"
#include "scores/record.h"
#include "replay/replay_play.h"
#include "ui/screens.h"
#include "session/session.h"
#include "sim/sim.h"
#include "scores/submit.h"

int32_t quit_requested = 0;
int32_t fullscreen_toggle_requested = 0;

namespace {

// The event record keeps its last event until a new one arrives, so a press
// held still is seen by every frame. The web page opens once per press: this
// is cleared by every new event and set when the page has been opened.
bool web_page_opened_for_event = false;

// A quick click on a slow frame can bring its press and its release in the
// same drain of the queue; the button pass would then only see the release
// and the click would be lost. Presses (and Return) that arrived since the
// last pass therefore count as well as the most recent event.
bool press_since_pass = false;
bool return_since_pass = false;

// F11, or Alt with Return, switches between window and full screen; the
// Return of Alt+Return is not the form's Return.
bool is_fullscreen_toggle(const SDL_Event *event)
{
    if (event->type != SDL_KEYDOWN)
        return false;
    const SDL_keysym &key = event->key.keysym;
    return key.sym == SDLK_F11 || (key.sym == SDLK_RETURN && (key.mod & KMOD_ALT));
}

bool is_return_press(const SDL_Event *event)
{
    return event->type == SDL_KEYDOWN && event->key.keysym.sym == SDLK_RETURN &&
           !is_fullscreen_toggle(event);
}

// Halves round away from zero, then the value is cut to the 16-bit fields of
// a ScreenRect, exactly as every other hit area is stored.
ScreenRect shape_rect(const PlayerShape &s)
{
    ScreenRect r;
    r.x = static_cast<int16_t>(std::lround(s.x));
    r.y = static_cast<int16_t>(std::lround(s.y));
    r.w = static_cast<uint16_t>(std::lround(static_cast<float>(s.width)));
    r.h = static_cast<uint16_t>(std::lround(static_cast<float>(s.height)));
    return r;
}

void start_mode(int32_t mode)
{
    game_mode = mode;
    start_game();
}

void press_shape(const SDL_MouseButtonEvent &button)
{
    // The press position is absolute: the drawn cursor goes where the
    // pointer really is.
    place_cursor(button.x, button.y);
    if (grabbed_shape < 0) {
        if (hovered_shape < 0)
            return;
        grabbed_shape = hovered_shape;
        cursor_kind = CURSOR_GRAB;
        if (screen_state == SCREEN_READY) {
            game_music_on = true;
            screen_state = SCREEN_PLAYING;
            chores.music = game_music;
        }
    } else {
        // Buttons other than the left one toggle: the next press puts it down.
        grabbed_shape = -1;
        cursor_kind = CURSOR_POINT;
    }
}

// Motion drags the held shape. Relative motion alone loses track of the
// pointer (the window opened under it, it left and came back, the desktop
// warped it); the drawn arrow must stay where a click would land, and goes
// there at once. True when the motion agrees with the pointer and the cursor
// is to follow it after the hover test. Positions are 16-bit in SDL 1.2, so
// that is where they are compared.
bool track_pointer(const SDL_Event *event)
{
    if (event->type == SDL_ACTIVEEVENT && event->active.gain &&
        (event->active.state & (SDL_APPMOUSEFOCUS | SDL_APPINPUTFOCUS))) {
        int x, y;
        SDL_GetMouseState(&x, &y);
        place_cursor(x, y);
    }
    if (event->type != SDL_MOUSEMOTION)
        return false;
    const SDL_MouseMotionEvent &m = event->motion;
    if (live_shape(grabbed_shape))
        add_pending_drag(grabbed_shape, m.xrel, m.yrel);
    if (Uint16(cursor_x + m.xrel) == m.x && Uint16(cursor_y + m.yrel) == m.y)
        return true;
    place_cursor(m.x, m.y);
    return false;
}

// The shape under the cursor, in a game on screen; the cursor here is still
// the one from before a press, which moves it only afterwards.
void hover_shapes()
{
    if (screen_state != SCREEN_READY && screen_state != SCREEN_PLAYING)
        return;
    for (int32_t i = 0; i < world.player_count && i < MAX_PLAYERS; i++) {
        const PlayerShape &shape = world.players[i];
        if (shape.dead || !point_in_rect(cursor_x, cursor_y, shape_rect(shape)))
            continue;
        hovered_shape = i;
        if (cursor_kind == CURSOR_ARROW)
            cursor_kind = CURSOR_POINT;
    }
}

// Hovering any examined button shows the pointing cursor; the first one
// pressed acts, and true says the rest is not to be looked at.
bool run_buttons(const ButtonTable &table, bool pressed)
{
    for (int32_t i = 0; i < table.count; i++) {
        const Button &b = table.buttons[i];
        if ((b.enabled && !b.enabled()) || !point_in_rect(cursor_x, cursor_y, *b.rect))
            continue;
        cursor_kind = CURSOR_POINT;
        if (pressed) {
            b.action();
            return true;
        }
    }
    return false;
}

}  // namespace

void handle_event(const SDL_Event *event)
{
    web_page_opened_for_event = false;
    if (event->type == SDL_MOUSEBUTTONDOWN)
        press_since_pass = true;
    if (is_return_press(event))
        return_since_pass = true;

    if (event->type == SDL_QUIT)
        quit_requested = 1;
    // A watched game takes nothing from the player but its own keys, and the
    // game underneath nothing at all; the window still switches.
    const bool watching = watched_replay.active;
    if (is_fullscreen_toggle(event))
        fullscreen_toggle_requested = 1;
    else if (event->type == SDL_KEYDOWN && current_screen().key)
        current_screen().key(event->key.keysym);
    if (watching)
        return;

    hovered_shape = -1;
    const bool follow_motion = track_pointer(event);
    if (event->type == SDL_MOUSEBUTTONUP && event->button.button == SDL_BUTTON_LEFT)
        grabbed_shape = -1;

    cursor_kind = live_shape(grabbed_shape) ? CURSOR_GRAB : CURSOR_ARROW;
    hover_shapes();

    if (event->type == SDL_MOUSEBUTTONDOWN)
        press_shape(event->button);
    // The hover test above sees the cursor before this motion moves it, so
    // the pointing hand always answers the previous event's position and
    // changes one event after the cursor crosses a shape's edge.
    if (follow_motion) {
        cursor_x += event->motion.xrel;
        cursor_y += event->motion.yrel;
    }
}

void place_cursor(int32_t x, int32_t y)
{
    cursor_x = x;
    cursor_y = y;
}

void button_pass(const SDL_Event *event)
{
    const FrameInput input = {event->type == SDL_MOUSEBUTTONDOWN || press_since_pass,
                              is_return_press(event) || return_since_pass};
    press_since_pass = false;
    return_since_pass = false;

    const Screen &screen = current_screen();
    if (!run_buttons(screen.own, input.pressed) && screen.shared)
        run_buttons(*screen.shared, input.pressed);
    // The update of the screen that was current when the pass began.
    if (screen.update)
        screen.update(input);
}

void menu_keys(const SDL_keysym &key)
{
    switch (key.sym) {
    case SDLK_ESCAPE: leave_game(PAGE_MAIN); break;
    case SDLK_1: case SDLK_KP1: start_mode(MODE_COINS); break;
    case SDLK_2: case SDLK_KP2: start_mode(MODE_DUALITY); break;
    case SDLK_3: case SDLK_KP3: start_mode(MODE_ARCADE); break;
    case SDLK_4: case SDLK_KP4: leave_game(PAGE_HISCORES); break;
    default: break;
    }
}

void game_keys(const SDL_keysym &key)
{
    if (key.sym == SDLK_SPACE)
        start_game();
    else
        menu_keys(key);
}

void start_coins() { start_mode(MODE_COINS); }
void start_duality() { start_mode(MODE_DUALITY); }
void start_arcade() { start_mode(MODE_ARCADE); }
void show_main_menu() { leave_game(PAGE_MAIN); }
void show_hiscores() { leave_game(PAGE_HISCORES); }
void request_quit() { quit_requested = 1; }

void open_web_page_once()
{
    if (web_page_opened_for_event)
        return;
    web_page_opened_for_event = true;
    chores.open_web_page = true;
}

void start_game()
{
    // Shortcuts can only reach here after a mode was chosen; without one
    // there is no world to lay out.
    if (game_mode < MODE_COINS || game_mode > MODE_ARCADE)
        return;
    forget_upload();
    death_delay = 0.0f;
    hiscore_position = HISCORE_ENTRIES;
    chores.make_list = game_mode;
    // The tick sees READY before the world is rebuilt and leaves it alone.
    grabbed_shape = -1;
    hovered_shape = -1;
    cursor_kind = CURSOR_ARROW;
    screen_state = SCREEN_READY;
    switch_to_menu_music();
    clear_pending_input();
    reset_world(game_mode);
}

void leave_game(int32_t page)
{
    forget_upload();
    death_delay = 1.0f;
    grabbed_shape = -1;
    hovered_shape = -1;
    cursor_kind = CURSOR_ARROW;
    clear_pending_input();
    switch_to_menu_music();
    // No game: nothing is drawn or ticked until the next one is laid out.
    reset_world(MODE_NONE);
    screen_state = SCREEN_MENU;
    menu_page = page;
    if (page == PAGE_HISCORES)
        chores.load_lists = true;
}
