// Screens and input: what each event and each frame's button pass do to the
// shared screen fields, starting and leaving games, and the music switch.
// Everything here runs on the main thread with world_lock held.
#include "input.h"

#include <cmath>
#include <cstring>

#include "audio.h"
#include "hiscore.h"
#include "layout.h"
#include "platform.h"
#include "record.h"
#include "session.h"
#include "sim.h"
#include "submit.h"

int32_t quit_requested = 0;
int32_t fullscreen_toggle_requested = 0;

uint32_t (*upload_clock_ms)() = SDL_GetTicks;
const char *(*upload_submit)() = submit_score_start;
const char *(*upload_poll)() = submit_score_poll;
void (*upload_drop)() = submit_score_drop;

namespace {

constexpr uint32_t UPLOAD_GATE_MS = 800;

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

PlayerShape *live_shape(int32_t index)
{
    if (index < 0 || index >= world.player_count || index >= MAX_PLAYERS)
        return nullptr;
    PlayerShape *shape = &world.players[index];
    return shape->dead ? nullptr : shape;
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

bool form_guard()
{
    return screen_state == SCREEN_GAME_OVER && game_outcome == OUTCOME_NEW_BEST;
}

void start_mode(int32_t mode)
{
    game_mode = mode;
    start_game();
}

// Typing on the results screen; returns true when the key was an editing key
// that must not also act as a shortcut.
bool edit_text(const SDL_keysym &key)
{
    char *field = focused_field == 2 ? login_password : login_name;
    size_t length = strnlen(field, LOGIN_FIELD_BYTES - 1);
    int ch = key.unicode < 128 ? key.unicode : 0;
    if (ch >= 32 && ch <= 126 && length < LOGIN_FIELD_MAX) {
        field[length] = static_cast<char>(ch);
        field[length + 1] = '\0';
    }
    switch (key.sym) {
    case SDLK_BACKSPACE:
        if (length > 0)
            field[length - 1] = '\0';
        return true;
    case SDLK_DELETE:
        field[0] = '\0';
        return true;
    case SDLK_TAB:
        focused_field = focused_field == 1 ? 2 : 1;
        return true;
    default:
        return false;
    }
}

void handle_key(const SDL_keysym &key)
{
    if (screen_state == SCREEN_GAME_OVER && edit_text(key))
        return;
    const SDLKey sym = key.sym;
    if (sym == SDLK_ESCAPE)
        leave_game(PAGE_MAIN);
    // On the upload form digits and space are text, not shortcuts.
    if ((sym == SDLK_1 || sym == SDLK_KP1) && !form_guard())
        start_mode(MODE_COINS);
    else if ((sym == SDLK_2 || sym == SDLK_KP2) && !form_guard())
        start_mode(MODE_DUALITY);
    else if ((sym == SDLK_3 || sym == SDLK_KP3) && !form_guard())
        start_mode(MODE_ARCADE);
    else if ((sym == SDLK_4 || sym == SDLK_KP4) && !form_guard())
        leave_game(PAGE_HISCORES);
    else if (sym == SDLK_SPACE && !form_guard() && screen_state != SCREEN_MENU)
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
            play_music(game_music);
        }
    } else {
        // Buttons other than the left one toggle: the next press puts it down.
        grabbed_shape = -1;
        cursor_kind = CURSOR_POINT;
    }
}

// Hovering any examined button shows the pointing cursor; a press acts.
bool button_hit(const ScreenRect &rect, bool pressed)
{
    if (!point_in_rect(cursor_x, cursor_y, rect))
        return false;
    cursor_kind = CURSOR_POINT;
    return pressed;
}

bool upload_gate_open()
{
    return static_cast<int64_t>(upload_clock_ms()) >
           static_cast<int64_t>(submit_started_ms) + UPLOAD_GATE_MS;
}

// An upload in flight; the form starts no other until it has ended.
bool upload_running = false;

void show_status(const char *message)
{
    // memmove: the message may be status_text itself.
    size_t length = strnlen(message, STATUS_TEXT_BYTES - 1);
    memmove(status_text, message, length);
    status_text[length] = '\0';
}

void upload_score()
{
    if (upload_running)
        return;
    const char *message = upload_submit();
    upload_running = !message;
    show_status(message ? message : "Sending...");
}

// Leaving the results screen forgets the upload: its answer would land on
// whatever comes next.
void forget_upload()
{
    if (upload_running)
        upload_drop();
    upload_running = false;
}

void collect_upload()
{
    if (!upload_running)
        return;
    if (const char *message = upload_poll()) {
        upload_running = false;
        show_status(message);
    }
}

bool on_menu(int32_t page) { return screen_state == SCREEN_MENU && menu_page == page; }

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
    if (is_fullscreen_toggle(event))
        fullscreen_toggle_requested = 1;
    else if (event->type == SDL_KEYDOWN)
        handle_key(event->key.keysym);

    hovered_shape = -1;

    // Relative motion alone loses track of the pointer (the window opened
    // under it, it left and came back, the desktop warped it); the drawn
    // arrow must stay where a click would land, and goes there at once.
    // Positions are 16-bit in SDL 1.2, so that is where they are compared.
    bool follow_motion = false;
    if (event->type == SDL_MOUSEMOTION) {
        if (live_shape(grabbed_shape))
            add_pending_drag(grabbed_shape, event->motion.xrel, event->motion.yrel);
        if (Uint16(cursor_x + event->motion.xrel) != event->motion.x ||
            Uint16(cursor_y + event->motion.yrel) != event->motion.y)
            place_cursor(event->motion.x, event->motion.y);
        else
            follow_motion = true;
    }
    if (event->type == SDL_ACTIVEEVENT && event->active.gain &&
        (event->active.state & (SDL_APPMOUSEFOCUS | SDL_APPINPUTFOCUS))) {
        int x, y;
        SDL_GetMouseState(&x, &y);
        place_cursor(x, y);
    }
    if (event->type == SDL_MOUSEBUTTONUP && event->button.button == SDL_BUTTON_LEFT)
        grabbed_shape = -1;

    cursor_kind = live_shape(grabbed_shape) ? CURSOR_GRAB : CURSOR_ARROW;

    // The cursor here is still the one from before a press; the press moves
    // it only afterwards.
    if (screen_state == SCREEN_READY || screen_state == SCREEN_PLAYING) {
        for (int32_t i = 0; i < world.player_count && i < MAX_PLAYERS; i++) {
            const PlayerShape &shape = world.players[i];
            if (shape.dead || !point_in_rect(cursor_x, cursor_y, shape_rect(shape)))
                continue;
            hovered_shape = i;
            if (cursor_kind == CURSOR_ARROW)
                cursor_kind = CURSOR_POINT;
        }
    }

    if (event->type == SDL_MOUSEBUTTONDOWN)
        press_shape(event->button);
    // The hover test above saw the cursor from before this motion; the
    // pointing hand follows with the next event, as players know it.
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
    const bool pressed = event->type == SDL_MOUSEBUTTONDOWN || press_since_pass;
    const bool return_pressed = is_return_press(event) || return_since_pass;
    press_since_pass = false;
    return_since_pass = false;

    if (on_menu(PAGE_MAIN) && button_hit(BAND_COINS, pressed))
        start_mode(MODE_COINS);
    if (on_menu(PAGE_MAIN) && button_hit(BAND_ARCADE, pressed))
        start_mode(MODE_ARCADE);
    if (on_menu(PAGE_MAIN) && button_hit(BAND_DUALITY, pressed))
        start_mode(MODE_DUALITY);

    if (form_guard() && button_hit(FIELD_LOGIN, pressed))
        focused_field = 1;
    if (form_guard() && button_hit(FIELD_PASSWORD, pressed))
        focused_field = 2;

    auto starts_active = [] { return on_menu(PAGE_HISCORES) || screen_state == SCREEN_GAME_OVER; };
    if (starts_active() && button_hit(START_COINS, pressed))
        start_mode(MODE_COINS);
    if (starts_active() && button_hit(START_DUALITY, pressed))
        start_mode(MODE_DUALITY);
    if (starts_active() && button_hit(START_ARCADE, pressed))
        start_mode(MODE_ARCADE);

    auto bar_active = [] { return screen_state == SCREEN_MENU || screen_state == SCREEN_GAME_OVER; };
    if (bar_active() && button_hit(BUTTON_WEB, pressed) && !web_page_opened_for_event) {
        web_page_opened_for_event = true;
        open_web_page();
    }
    if (bar_active() && button_hit(BUTTON_EXIT, pressed))
        quit_requested = 1;
    if (starts_active() && button_hit(BUTTON_PLAY, pressed))
        leave_game(PAGE_MAIN);
    if (on_menu(PAGE_MAIN) && button_hit(BUTTON_HISCORES, pressed))
        leave_game(PAGE_HISCORES);

    // A shape that died in the hand is let go in the frame that first shows
    // it dead.
    if (grabbed_shape >= 0 && !live_shape(grabbed_shape)) {
        grabbed_shape = -1;
        cursor_kind = CURSOR_ARROW;
    }

    if (screen_state == SCREEN_DYING) {
        // Counts frames, not time: about 80 of them from 0.0.
        death_delay = (death_delay + 0.0001f) + (death_delay + 0.0001f) / 13;
        if (death_delay > 0.5f)
            screen_state = SCREEN_GAME_OVER;
    }

    if (screen_state != SCREEN_GAME_OVER)
        return;
    collect_upload();
    if (game_outcome == OUTCOME_NEW_BEST) {
        if (upload_gate_open()) {
            if (button_hit(BUTTON_UPLOAD, pressed))
                upload_score();
            // Keypad Enter deliberately does not submit.
            if (return_pressed && form_guard())
                upload_score();
        }
        if (form_guard() && button_hit(BUTTON_UPLOAD_HISCORES, pressed))
            leave_game(PAGE_HISCORES);
    } else if (game_outcome == OUTCOME_NOT_PLACED) {
        if (button_hit(BUTTON_TRY_AGAIN, pressed))
            start_game();
        if (screen_state == SCREEN_GAME_OVER && game_outcome == OUTCOME_NOT_PLACED &&
            button_hit(BUTTON_TRY_AGAIN_HISCORES, pressed))
            leave_game(PAGE_HISCORES);
    }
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
    if (hiscore_table)
        hiscore_load_or_create(game_mode, hiscore_table);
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
    zero_game_counters();
    clear_pending_input();
    switch_to_menu_music();
    // Empty lists: nothing is drawn or ticked until the next game.
    world.player_count = 0;
    world.enemy_count = 0;
    world.pickup_count = 0;
    world.obstacle_count = 0;
    world.small_bomb_count = 0;
    screen_state = SCREEN_MENU;
    menu_page = page;
}
