// The frame loop's side of the simulation's events: sounds and the end of a
// game, acted on by the main thread.
#pragma once

// Takes the events the ticks left since the last frame (holding world_lock
// only for that) and then, without the lock, plays their cues in order and,
// when a game ended, switches to the menu music, records the game and reads
// the lists the results will show. Called
// once per frame before the events of the frame are handled.
void act_on_sim_events();
