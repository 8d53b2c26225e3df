// Replay files on disk: the folder in the player's own folder, the file of the
// last game and the best game of each mode, and reading a file back whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr char REPLAY_FOLDER[] = "replays";
constexpr char REPLAY_LAST_FILE[] = "replays/last.kvr";

// "replays/best-coins.kvr", "best-duality.kvr", "best-arcade.kvr"; nullptr
// for anything but the three modes.
const char *replay_best_file(int32_t mode);

// Writes a finished game's file as replays/last.kvr and, when it set a new
// best, as its mode's best file too, each replaced atomically. Creates the
// folder when needed. A failure is reported on standard output and leaves
// the earlier files as they were. Returns false if any write failed.
bool replay_save_finished(const uint8_t *bytes, size_t size, int32_t mode, bool new_best);

// Reads a whole replay file. On failure returns false with a message naming
// the file and the reason in *error; files larger than any replay can be
// are refused before they are read.
bool replay_load_file(const char *path, std::vector<uint8_t> *bytes, std::string *error);
