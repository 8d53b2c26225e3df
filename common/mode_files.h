// The files each mode keeps beside the game: its hi-score list and the replay
// of its best game. The lists keep the names players' existing files have.
#pragma once

#include <cstdint>

#include "sim/rules.h"

struct ModeFiles {
    const char *hiscore_list;
    const char *best_replay;
};

inline constexpr ModeFiles MODE_FILES[MODE_COUNT] = {
    {"hiscore.hi0", "replays/best-coins.kvr"},
    {"hiscore.hi2", "replays/best-duality.kvr"},
    {"hiscore.hi3", "replays/best-arcade.kvr"},
};

// nullptr for a mode that does not exist.
inline const ModeFiles *mode_files(int32_t mode)
{
    return valid_mode(mode) ? &MODE_FILES[mode] : nullptr;
}
