// What a replay sent after an accepted score proves: the result it plays out
// to when the server runs it again, and a fingerprint of the game it holds,
// so that one recorded game can prove one score only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "replay/replay_play.h"

// Bound on re-running one replay: a five-minute game takes a few
// milliseconds, the longest file the server takes a few hundred.
constexpr uint32_t REPLAY_CHECK_LIMIT_MS = 3000;
constexpr int REPLAY_FINGERPRINT_CHARS = 64;

struct ReplayProof {
    bool proven;     // played again exactly to the result its trailer records
    ReplayResult result;
    // Hex of BLAKE2b-256 over the game's starting state and its decoded
    // ticks: two encodings of one game share it, so a re-packed copy of
    // someone's replay cannot pass for a game of one's own.
    char fingerprint[REPLAY_FINGERPRINT_CHARS + 1];
    char message[REPLAY_MESSAGE_BYTES];  // why it proves nothing
};

// Runs on one thread at a time per process (the simulation's world is one).
void prove_replay(const uint8_t *bytes, size_t size, ReplayProof *out);
