// Acting on what the ticks report. Sounds and the hi-score file are the main
// thread's business, and neither the mixer nor the disk may hold up the tick:
// the lock is held only to take the events.
#include "sim_events.h"

#include <mutex>

#include "audio.h"
#include "hiscore_lists.h"
#include "record.h"
#include "session.h"
#include "sim.h"

void act_on_sim_events()
{
    SimEvents events;
    {
        std::lock_guard<std::mutex> lock(world_lock);
        events = take_sim_events();
    }
    for (int32_t i = 0; i < events.cue_count; i++)
        play_cue(events.cues[i]);
    if (!events.game_over)
        return;
    switch_to_menu_music();
    record_finished_game({events.final_mode, events.final_score, events.final_elapsed_ms});
    load_shown_lists();
}
