// Screens and input: the state machine between menus, a running game and the
// results, every clickable button, keyboard shortcuts, login text entry,
// grabbing the player shape, and the switch between menu and game music.
#pragma once

#include <SDL.h>

#include <cstdint>

// Set by the quit event and the exit button; the main loop ends after the
// frame in which it became 1.
extern int32_t quit_requested;

// One polled event. Called by the main loop with world_lock held.
void handle_event(const SDL_Event *event);

// Once per frame, after the queue is drained, with the event record that still
// holds the most recent event (possibly from an earlier frame). Called with
// world_lock held; a score upload releases it during the network exchange.
void button_pass(const SDL_Event *event);

// Puts the drawn cursor at the pointer's absolute position. The drag of a
// held shape is not touched.
void place_cursor(int32_t x, int32_t y);

// Starts a new game of game_mode (callers set it first).
void start_game();

// Abandons whatever runs and shows the given menu page (a MenuPage).
void leave_game(int32_t page);
