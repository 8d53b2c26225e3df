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

// Reads the file without world_lock, then takes the lock and starts playing
// it back in place of a game. Main thread, lock not held; the game music it
// may ask for is a chore. False, with the reason in *error and nothing
// changed, when the file cannot be watched.
bool watch_replay_file(const char *path, int32_t return_page, std::string *error);

// Puts a recorded game's bytes on screen in place of a game, the drawn cursor
// on its first shape; the music is the caller's choice. World_lock held.
// False, with the reason in *why and nothing changed, when they cannot play.
bool show_recorded_game(std::vector<uint8_t> &&bytes, std::string *why);
