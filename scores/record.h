// The end of a game: payout, hi-score entry, save, and the outcome shown next.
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

// Called by the tick, under world_lock, exactly once per finished game.
void record_finished_game();
