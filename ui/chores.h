// Work that input asks for but must not do while holding world_lock, since
// the tick would wait on the disk, the mixer or another program: reading and
// making hi-score lists, loading a replay to watch or to show on the idle menu, the music, the web page.
#pragma once

#include <SDL_mixer.h>

#include <cstdint>

#include "sim/world.h"

// Asked for with world_lock held, done by run_chores; main thread only.
struct Chores {
    int32_t make_list = MODE_NONE;   // a started game's mode: its list is read, and made when missing
    bool load_lists = false;         // the lists and replays the pages show
    int32_t watch_best = MODE_NONE;  // the mode whose best game is to be watched
    bool attract_next = false;       // the idle menu's next game to show
    Mix_Music *music = nullptr;      // the music to start; nullptr: no change
    bool open_web_page = false;
};

extern Chores chores;

// The frame loop calls this after input and before drawing, without
// world_lock; it takes the lock only to start a watched game.
void run_chores();

// Forgets whatever was asked (a new session of the tests).
void clear_chores();
