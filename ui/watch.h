// Watching a recorded game: starting it from a file or from bytes fetched
// elsewhere, the keys that control it (Space pauses, Right runs it four times
// as fast, Escape leaves), leaving it for the page it was started from, and
// the notice shown while a replay is on its way or after it was refused.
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

// The same for bytes already read (and proven, where that is asked of them);
// name heads any error.
bool watch_replay_bytes(const char *name, std::vector<uint8_t> &&bytes, int32_t return_page,
                        std::string *error);

// Puts a recorded game's bytes on screen in place of a game, the drawn cursor
// on its first shape; the music is the caller's choice. World_lock held.
// False, with the reason in *why and nothing changed, when they cannot play.
bool show_recorded_game(std::vector<uint8_t> &&bytes, std::string *why);

// A replay that came from someone else (the browser edition fetches it from
// its server) is shown as the proof of a score, so it is played only when it
// re-runs to exactly the result its trailer claims: never a wrong ending.
// Main thread, lock not held: takes it to check (the world the menu had is
// put back afterwards) and to start. False with a sentence for the player in
// *error otherwise.
bool watch_proven_replay(std::vector<uint8_t> &&bytes, int32_t return_page, std::string *error);

// A screen over the menu while a replay to watch is on its way, or once it
// was refused with its reason; Escape or Return leaves it for the main menu.
// Main thread.
enum WatchNotice : int32_t {
    WATCH_NOTICE_NONE,
    WATCH_NOTICE_WAITING,
    WATCH_NOTICE_REFUSED,
};
void watch_notice_waiting();
void watch_notice_refused(const std::string &reason);
WatchNotice watch_notice();
const std::string &watch_notice_reason();
