// Watching a recorded game: starting it from a file, the keys that control it
// (Space pauses, Right runs it four times as fast, Escape leaves) and leaving
// it for the page it was started from.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

// The page to go back to when watching ends; WATCH_THEN_QUIT ends the program
// (a replay watched from the command line).
constexpr int32_t WATCH_THEN_QUIT = -1;

// Starts playing back, in place of a game, a file already read from path
// (replay_load_file, outside world_lock); takes the bytes. Main thread,
// world_lock held; the game music it may ask for is a chore. False, with the
// reason in *error and nothing changed, when the file cannot be watched.
bool watch_loaded_replay(const char *path, std::vector<uint8_t> &bytes, int32_t return_page,
                         std::string *error);
