// The leaderboard's Watch links in the browser edition: "/play/#watch=ID"
// fetches that kept replay from the server that served the page and plays it
// once it has proven its score, or says on screen why it cannot.
#pragma once

// Starts following the page's address (before the first frame).
void watch_link_start();

// Once a frame, after input and before the chores (a watched game asks for
// its music there); main thread, world_lock not held. Also tells the page
// what is being watched, as Module.kvWatch: {state, mode, score, reason},
// state being "none", "fetching", "refused", "playing", "paused", "fast" or
// "ended".
void watch_link_frame();
