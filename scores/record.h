// The end of a game as the scores see it: the hi-score entry and its file, and
// the outcome class that decides which panel the results screen shows.
#pragma once

#include <cstdint>

enum GameOutcome : int32_t {
    OUTCOME_NONE = 0,        // before the first game ends
    OUTCOME_NOT_PLACED = 1,
    OUTCOME_PLACED = 2,
    OUTCOME_NEW_BEST = 3,
};

constexpr int STATUS_TEXT_BYTES = 212;  // at most 211 characters

extern int32_t game_outcome;
extern int32_t result_mode;
extern int32_t result_time_ms;
extern int32_t submit_started_ms;
extern char status_text[STATUS_TEXT_BYTES];

// The result of a game as the simulation reported it, final payout included.
struct FinishedGame {
    int32_t mode;  // a GameMode
    int32_t score;
    uint32_t elapsed_ms;
};

// Enters the game into its mode's list, as it stands on disk, and saves the
// list. Called on the main thread once per finished game, without world_lock:
// it writes a file.
void record_finished_game(const FinishedGame &game);
