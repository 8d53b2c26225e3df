// The command-line side of replays: checking a file without a window, and
// proving a file to watch before the window opens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// --verify-replay FILE: re-runs the game with no window, no audio and no files
// written, prints "mode M score S time T ticks N" for the re-run, and returns
// the exit status: 0 when it ends exactly as the file's trailer says, 1 (with
// the reason on standard error) when the file cannot be read, is damaged or
// altered, or plays out differently.
int verify_replay_command(const char *path);

// --replay FILE, before the window opens and before the tick runs: the file
// is read once and played through without a window, as --verify-replay does.
// A file that cannot be read or played here is refused (the reason on
// standard error; nothing is to open). One that plays but does not come to
// what its trailer claims is unproven: the reason is printed, and kept in
// *refusal for the screen. The bytes proven are left in *bytes to be watched.
enum WatchVetting : int32_t {
    WATCH_FILE_REFUSED,
    WATCH_FILE_UNPROVEN,
    WATCH_FILE_PROVEN,
};
WatchVetting vet_replay_to_watch(const char *path, std::vector<uint8_t> *bytes, std::string *refusal);
