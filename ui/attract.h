// The demonstration the main menu plays when it is left alone: each mode's
// best local game behind the menu, one mode after another, until the first
// key, click or motion brings the still menu back without acting on it. The
// frame loop feeds the clock, so any shell's loop can run it.
#pragma once

#include <SDL.h>

#include <cstdint>

// Time on the main menu without input before the demonstration starts.
constexpr uint32_t ATTRACT_IDLE_MS = 30000;
// A finished game stays on screen this long before the next mode's begins.
constexpr uint32_t ATTRACT_HOLD_MS = 3000;

enum AttractPhase : int32_t {
    ATTRACT_WAITING = 0,  // counting idle time (or off the main menu)
    ATTRACT_LOADING,      // the next game is being read by a chore
    ATTRACT_PLAYING,      // a recorded game plays behind the menu
};

// Main thread only: the frame loop, input and the chores touch it, the tick
// never does.
struct AttractState {
    uint32_t idle_after_ms;  // 0: never; else ATTRACT_IDLE_MS unless set otherwise
    bool clock_set;          // idle_since_ms holds a reading
    bool restart_clock;      // input came, or nothing could be shown: count anew
    uint32_t idle_since_ms;
    bool iconified;          // the window is down to an icon (a hidden tab in a browser)
    bool unfocused;          // another window has the keyboard
    int32_t phase;           // an AttractPhase
    int32_t next_mode;       // the mode whose best game is tried first next time
    bool ended_seen;         // the game shown has finished; ended_at_ms says when
    uint32_t ended_at_ms;
    // What the demonstration covers and gives back untouched.
    int32_t saved_game_mode, saved_cursor_x, saved_cursor_y;
};

extern AttractState attract;

// Back to the start: waiting, the clock unread, Coins first.
void attract_reset(uint32_t idle_after_ms);

// Whether a demonstration is on screen.
bool attract_running();

// An event that came from the player. Restarts the idle clock; while a
// demonstration runs it ends it and returns true, and the event is then to do
// nothing else. The window's own events go through here too: one nobody
// sees or uses (iconified, or without the keyboard) ends the demonstration
// and starts none, and the wait counts anew once it is shown and focused.
// Those return false, as they are not the player's. World_lock held.
bool attract_take_input(const SDL_Event *event);

// Once per frame, after the button pass, with the frame loop's clock reading
// in ms. Starts, rotates and holds the demonstration; the files themselves
// are read by run_attract_chore. World_lock held.
void attract_frame(uint32_t now_ms);

// The chore: reads the best games in turn from the next mode on, skipping
// any that cannot be played, and starts the first that can. World_lock not
// held; it is taken to start the game.
void run_attract_chore();
