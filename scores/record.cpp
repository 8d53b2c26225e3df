// The end of a game: the hi-score entry and its file, the result the upload
// form sends, and the outcome class that decides which panel comes next.
#include "scores/record.h"

#include "scores/hiscore.h"
#include "session/session.h"

int32_t game_outcome = OUTCOME_NONE;
int32_t result_mode = MODE_NONE;
int32_t result_time_ms = 0;
int32_t submit_started_ms = 0;
char status_text[STATUS_TEXT_BYTES];

void record_finished_game(const FinishedGame &game)
{
    // Zero opens the upload gate as soon as the results appear.
    submit_started_ms = 0;
    result_time_ms = static_cast<int32_t>(game.elapsed_ms);
    result_mode = game.mode;
    status_text[0] = '\0';

    if (hiscore_table) {
        // The list is read again: a restart may have loaded another mode's
        // list in the meantime, and another copy of the game may have saved.
        hiscore_load_or_create(game.mode, hiscore_table);
        hiscore_position = hiscore_insert(player_name, static_cast<uint32_t>(game.score),
                                          game.elapsed_ms, 0, hiscore_table);
        hiscore_save(game.mode, hiscore_table);
    } else {
        hiscore_position = HISCORE_ENTRIES;
    }

    if (hiscore_position == 0)
        game_outcome = OUTCOME_NEW_BEST;
    else if (hiscore_position == HISCORE_ENTRIES)
        game_outcome = OUTCOME_NOT_PLACED;
    else
        game_outcome = OUTCOME_PLACED;
}
