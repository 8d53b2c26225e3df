// A recorded game played again through the simulation: recording a live game
// as it runs, setting the world up as a replay began, and checking a replay
// by re-running it with no window, no sound and no files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "replay/replay_format.h"
#include "sim/tick_input.h"

// ---------------------------------------------------------------------------
// Recording. The tick thread records into one buffer while the main thread
// may still be saving the previous game from the other.

struct ReplayRecorder {
    ReplayRecording buffers[2];
    int32_t active;    // the buffer the running game records into
    int32_t finished;  // 1 + the buffer of a finished game not yet taken; 0 when none
    size_t finished_bytes;
};

// The live game's recorder, used by the tick thread under world_lock. Zero
// is its starting state, so it costs the program nothing until games run.
extern ReplayRecorder game_recorder;

// One simulation step of the live game, recorded. The first step of a game
// starts a new recording; the step that ends it finishes the file.
void recorded_simulation_step(ReplayRecorder *recorder, const TickInput &input);

// Copies out the file of the game that just ended, if any, and forgets it.
// Called when the game-over event is taken, under the same lock.
bool replay_take_finished(ReplayRecorder *recorder, std::vector<uint8_t> *file);

// ---------------------------------------------------------------------------
// Playing back.

// The world as the recorded game found it at its first tick.
void replay_prepare_world(const ReplayHeader &header);

// The tick's input from a recorded tick.
TickInput replay_tick_input(const ReplayTick &tick, const ReplayHeader &header);

// A recorded game being watched. The main thread loads it; the tick thread
// plays it at its pace in place of the live game. Guarded by world_lock.
constexpr int32_t PLAYBACK_FAST = 4;  // recorded ticks per tick when sped up

struct ReplayPlayback {
    std::vector<uint8_t> file;
    ReplayInfo info;       // points into file
    ReplayCursor cursor;
    bool active;           // the tick plays this instead of the live game
    bool paused;
    int32_t speed;         // recorded ticks per tick: 1, or PLAYBACK_FAST
    int32_t held;          // the shape the last played tick held, or -1
    bool ended;            // every tick played
};

extern ReplayPlayback watched_replay;

// Whether a file can be played back here: it reads whole and was made by this
// version of the game. Otherwise false with the reason in *error.
bool replay_playable(const std::vector<uint8_t> &file, ReplayInfo *info, std::string *error);

// Takes a replay's bytes and lays out its world; false with the reason in
// *error when the file is damaged or from another version of the game.
bool playback_start(ReplayPlayback *playback, std::vector<uint8_t> &&file, std::string *error);

// One tick's worth of the watched game: nothing when paused or ended, else one
// or PLAYBACK_FAST recorded ticks. Their drags are added to *dx and *dy.
void playback_tick(ReplayPlayback *playback, int32_t *dx, int32_t *dy);

// What a game came to, as the trailer records it or as a re-run finds it.
struct ReplayResult {
    int32_t mode;
    int32_t score;
    int32_t counter_a, counter_aa;
    uint32_t time_ms;
    uint32_t ticks;
};

enum ReplayVerdict : int32_t {
    VERDICT_MATCHES = 0,
    VERDICT_UNREADABLE,     // see fault
    VERDICT_OTHER_VERSION,  // recorded by a game with other rules
    VERDICT_UNFINISHED,     // the game had not ended by the last tick
    VERDICT_ENDED_EARLY,    // the game ended with ticks still to come
    VERDICT_DIFFERS,        // ended as recorded, with another result
    VERDICT_TOO_SLOW,       // the time limit ran out first
};

constexpr int REPLAY_MESSAGE_BYTES = 200;

struct ReplayCheck {
    ReplayVerdict verdict;
    ReplayFault fault;
    ReplayResult recorded;  // from the trailer, once the file reads
    ReplayResult replayed;  // from the re-run, as far as it got
    char message[REPLAY_MESSAGE_BYTES];  // for a person; empty on a match
};

// Reads and re-runs a replay. Uses the one global world, so checks run one at
// a time (callers on several threads are queued here) and nothing else may be
// playing in this process. time_limit_ms bounds the re-run; 0 means none.
void replay_check(const uint8_t *bytes, size_t size, uint32_t time_limit_ms, ReplayCheck *out);

// replay_check for a program whose world is in use (a menu up, or about to
// be): the world is given back as it was, so none of the re-run's sounds or
// its ending leak out. No tick may run meanwhile; the caller sees to that.
void replay_check_aside(const uint8_t *bytes, size_t size, ReplayCheck *out);

// What a player is told of a replay that is not shown: one sentence.
std::string replay_refusal(const ReplayCheck &check);

// Whether a checked replay proves a claimed result: it re-ran exactly as
// recorded, and the claim's mode, score, counters and time are what it came to.
bool replay_proves(const ReplayCheck &check, const ReplayResult &claimed);

// The one line --verify-replay prints: "mode M score S time T ticks N".
void format_replay_result(const ReplayResult &result, char *out, size_t capacity);
