// Screens and input: the state machine between menus, a running game and the
// results, the events handed to the current screen, grabbing the player
// shape, and starting and leaving games.
#pragma once

#include <SDL.h>

#include <cstdint>

// Set by the quit event and the exit button; the main loop ends after the
// frame in which it became 1.
extern int32_t quit_requested;

// Set by F11 and Alt+Return; the main loop switches between window and full
// screen after the frame and clears it.
extern int32_t fullscreen_toggle_requested;

// One polled event. Called by the main loop with world_lock held.
void handle_event(const SDL_Event *event);

// Once per frame, after the queue is drained, with the event record that still
// holds the most recent event (possibly from an earlier frame). Called with
// world_lock held, which it keeps: an upload it starts runs on its own thread.
void button_pass(const SDL_Event *event);

// Puts the drawn cursor at the pointer's absolute position. The drag of a
// held shape is not touched.
void place_cursor(int32_t x, int32_t y);

// Starts a new game of game_mode (callers set it first).
void start_game();

// Abandons whatever runs and shows the given menu page (a MenuPage).
void leave_game(int32_t page);
