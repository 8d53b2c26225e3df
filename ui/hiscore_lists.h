// The three hi-score lists as the pages show them: read when a page that
// shows them is entered and after a game is recorded, never per frame.
#pragma once

#include "scores/hiscore.h"

extern HiScoreTable shown_lists[MODE_COUNT];  // by GameMode
// Whether each mode's best game can be watched (its replay file exists).
extern bool best_replay_shown[MODE_COUNT];

// Reads the three lists, writing the default list for a mode whose file is
// missing or damaged, as the game does whenever it reads a list, and looks
// for the best games' replays.
void load_shown_lists();
