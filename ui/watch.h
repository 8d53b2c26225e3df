// Watching a recorded game: starting it from a file, the keys that control it
// (Space pauses, Right runs it four times as fast, Escape leaves) and leaving
// it for the page it was started from.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

// The page to go back to when watching ends; WATCH_THEN_QUIT ends the program
// (a replay watched from the command line).
constexpr int32_t WATCH_THEN_QUIT = -1;

// Reads the file without world_lock, then takes the lock and starts playing
// it back in place of a game. Main thread, lock not held; the game music it
// may ask for is a chore. False, with the reason in *error and nothing
// changed, when the file cannot be watched.
bool watch_replay_file(const char *path, int32_t return_page, std::string *error);
