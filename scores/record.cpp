// The end of a game: the death sound, the hand-over to the dying screen, the
// last combo payout, the hi-score entry and its file, and the outcome class
// that decides which panel the results screen shows.
#include "record.h"

#include "audio.h"
#include "hiscore.h"
#include "sim.h"
#include "world.h"

int32_t game_outcome = OUTCOME_NONE;
int32_t result_mode = MODE_NONE;
int32_t result_time_ms = 0;
int32_t submit_started_ms = 0;
char status_text[STATUS_TEXT_BYTES];

// Runs inside the tick, which already holds world_lock.
void record_finished_game()
{
    // Zero opens the upload gate as soon as the results appear.
    submit_started_ms = 0;
    result_time_ms = static_cast<int32_t>(world.elapsed_ms);
    result_mode = game_mode;

    play_effect(sound_death);
    status_text[0] = '\0';

    death_delay = 0.0f;
    screen_state = SCREEN_DYING;
    cursor_kind = CURSOR_ARROW;
    hovered_shape = -1;
    grabbed_shape = -1;

    if (game_music_on) {
        game_music_on = false;
        play_music(menu_music);
    }

    // A chain still running when the game ends is paid like any other.
    if (game_mode == MODE_COINS)
        world.score += combo_bonus(world.combo_chain);

    if (hiscore_table) {
        hiscore_position = hiscore_insert(player_name, static_cast<uint32_t>(world.score),
                                          world.elapsed_ms, 0, hiscore_table);
        hiscore_save(game_mode, hiscore_table);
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
