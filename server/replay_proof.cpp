// Playing a sent replay again and fingerprinting the game in it. The re-run
// is the game's own simulation, so a server built anywhere judges a game
// exactly as the player's machine played it.
#include "server/replay_proof.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>

namespace {

void absorb(crypto_generichash_state *state, int64_t value)
{
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(uint64_t(value) >> (8 * i));
    crypto_generichash_update(state, bytes, sizeof bytes);
}

// The fields that decide how the game plays, and every tick's input. The
// start date and the trailer are left out: they change nothing in play.
bool fingerprint(const ReplayInfo &info, char out[REPLAY_FINGERPRINT_CHARS + 1])
{
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
    const ReplayHeader &h = info.header;
    const int64_t start[] = {h.game_version, h.mode, h.seed, h.first_clock_ms, h.enemy_timer,
                             h.rotor_angle};
    for (int64_t v : start)
        absorb(&state, v);
    ReplayCursor cursor;
    replay_cursor_start(&cursor, info);
    ReplayTick tick;
    int got;
    while ((got = replay_cursor_next(&cursor, &tick)) == 1) {
        absorb(&state, tick.held);
        absorb(&state, tick.dx);
        absorb(&state, tick.dy);
        absorb(&state, tick.clock_ms);
    }
    uint8_t digest[crypto_generichash_BYTES];
    crypto_generichash_final(&state, digest, sizeof digest);
    sodium_bin2hex(out, REPLAY_FINGERPRINT_CHARS + 1, digest, sizeof digest);
    return got == 0;
}

}  // namespace

void prove_replay(const uint8_t *bytes, size_t size, ReplayProof *out)
{
    memset(out, 0, sizeof *out);
    ReplayCheck check;
    replay_check(bytes, size, REPLAY_CHECK_LIMIT_MS, &check);
    out->result = check.replayed;
    if (check.verdict != VERDICT_MATCHES) {
        snprintf(out->message, sizeof out->message, "%s", check.message);
        return;
    }
    ReplayInfo info;
    if (replay_read(bytes, size, &info) != REPLAY_OK || !fingerprint(info, out->fingerprint)) {
        snprintf(out->message, sizeof out->message, "%s", replay_fault_text(REPLAY_BAD_STREAM));
        return;
    }
    out->proven = replay_proves(check, check.recorded);
}
