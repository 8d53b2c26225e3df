// Acting on what the ticks report. Sounds, the hi-score file and the replay
// files are the main thread's business, and neither the mixer nor the disk may
// hold up the tick: the lock is held only to take the events.
#include "ui/sim_events.h"

#include <mutex>
#include <vector>

#include "ui/attract.h"
#include "ui/audio.h"
#include "ui/hiscore_lists.h"
#include "scores/record.h"
#include "replay/replay_file.h"
#include "replay/replay_play.h"
#include "session/session.h"
#include "scores/submit.h"
#include "sim/sim.h"

void act_on_sim_events()
{
    SimEvents events;
    std::vector<uint8_t> replay;
    bool watched, demonstration;
    {
        std::lock_guard<std::mutex> lock(world_lock);
        events = take_sim_events();
        watched = watched_replay.active;
        demonstration = attract_running();
        if (events.game_over)
            replay_take_finished(&game_recorder, &replay);
    }
    // The idle menu's demonstration is seen, not heard: the menu music goes on.
    for (int32_t i = 0; i < events.cue_count && !demonstration; i++)
        play_cue(events.cues[i]);
    // A watched game is heard as it was played, but it was recorded then.
    if (!events.game_over || watched)
        return;
    switch_to_menu_music();
    record_finished_game({events.final_mode, events.final_score, events.final_elapsed_ms});
    // A game too long to record has no replay; its score counts all the same.
    if (!replay.empty())
        replay_save_finished(replay.data(), replay.size(), events.final_mode,
                             game_outcome == OUTCOME_NEW_BEST);
    submit_keep_replay(replay);
    load_shown_lists();
}
