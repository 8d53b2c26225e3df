// The game's screens as records: each has a table of buttons (the first one
// hit wins), its keys, an update run once per frame after the buttons, and a
// drawing that only reads. input.cpp runs the current screen; screen.cpp
// draws it.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "common/screen_layout.h"

// What one frame's button pass saw of the mouse and the Return key.
struct FrameInput {
    bool pressed;         // a press arrived since the last pass, or is the last event
    bool return_pressed;  // likewise for the Return key
};

struct Button {
    const ScreenRect *rect;
    void (*action)();
    bool (*enabled)();  // examined only while this says so; nullptr: always
};

struct ButtonTable {
    const Button *buttons;
    int32_t count;
};

// A screen's own buttons come first, then a table it shares with others;
// the first button hit in either wins.
struct Screen {
    ButtonTable own;
    const ButtonTable *shared;  // nullptr: none
    void (*key)(const SDL_keysym &key);  // a key pressed (not F11 or Alt+Return); nullptr: none
    void (*update)(const FrameInput &input);  // nullptr: nothing to do
    void (*draw)();
};

template <int32_t N>
constexpr ButtonTable table_of(const Button (&buttons)[N])
{
    return {buttons, N};
}
constexpr ButtonTable NO_BUTTONS = {nullptr, 0};

// The screen for screen_state, menu_page and game_outcome.
const Screen &current_screen();

// Button actions shared by several screens (input.cpp).
void start_coins();
void start_duality();
void start_arcade();
void show_main_menu();
void show_hiscores();
void open_web_page_once();
void request_quit();

// Keys shared by several screens (input.cpp): Esc back to the menu, 1 2 3 a
// game of that mode, 4 the hi-score page; game_keys adds Space, the same game
// again.
void menu_keys(const SDL_keysym &key);
void game_keys(const SDL_keysym &key);

// The results screen's own actions and the upload gate (results_screen.cpp).
// An upload runs while frames go on: upload_score starts it (and does nothing
// while one runs), collect_upload shows its answer once it has one, and
// forget_upload drops it when the player leaves the screen.
void focus_login();
void focus_password();
void upload_score();
bool upload_gate_open();
void collect_upload();
void forget_upload();
// The text cursor of the form at a reading of SDL_GetTicks: shown for 400 ms,
// hidden for 400 ms. The frame loop asks it too, to draw when it flips.
bool caret_shown(uint32_t ticks_ms);

// The screens, defined beside their drawing.
extern const Screen main_menu_screen;
extern const Screen hiscore_screen;
extern const Screen play_screen;
extern const Screen results_new_best_screen;
extern const Screen results_try_again_screen;
extern const Screen results_placed_screen;
extern const Screen watch_screen;  // a recorded game played back (watch.cpp)
extern const Screen attract_screen;  // the idle menu's demonstration (attract.cpp)
extern const Screen watch_notice_screen;  // a replay to watch on its way, or refused (watch.cpp)

// The buttons of every page that shows the lists: the three start buttons
// under the columns, and the menu bar's web, exit and play buttons.
extern const ButtonTable list_page_buttons;

// Pieces of drawing more than one screen shows.
void draw_menu_bar();
void draw_score_columns();
void draw_play_layers(bool with_backdrop);
