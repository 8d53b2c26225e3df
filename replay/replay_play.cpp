// Recording the live game tick by tick, and re-running a recorded one. Both
// sides build the world the same way, so what one records the other replays.
#include "replay/replay_play.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "sim/rules.h"
#include "sim/sim.h"
#include "sim/world.h"

namespace {

// Checks share the one world; the lock queues them.
std::mutex check_lock;

// Ticks between looks at the time limit: a few milliseconds of simulation.
constexpr uint32_t LIMIT_CHECK_TICKS = 1024;

// Called before the game's first simulation step, so the enemy timer and rotor angle read here are
// what the game inherited, and replay_prepare_world restores exactly these two after a reset; the
// start date is wall-clock seconds.
ReplayHeader header_of_live_game(const TickInput &first)
{
    ReplayHeader h{};
    h.format_version = REPLAY_FORMAT_VERSION;
    h.game_version = GAME_VERSION;
    h.mode = world.mode;
    h.seed = first.seed;
    h.start_date = static_cast<int64_t>(time(nullptr));
    h.first_clock_ms = first.clock_ms;
    h.enemy_timer = world.enemy_timer;
    h.rotor_angle = world.rotors[0].angle;
    return h;
}

// The world keeps no tick count for the result, so callers pass the number of steps they ran.
ReplayResult result_of_world(uint32_t ticks)
{
    ReplayResult r{};
    r.mode = world.mode;
    r.score = world.score;
    upload_counters(world, world.mode, &r.counter_a, &r.counter_aa);
    r.time_ms = world.elapsed_ms;
    r.ticks = ticks;
    return r;
}

// The trailer holds no mode, so the header's mode stands in the result.
ReplayResult result_of_trailer(const ReplayInfo &info)
{
    return {info.header.mode, info.trailer.score, info.trailer.counter_a, info.trailer.counter_aa,
            info.trailer.time_ms, info.trailer.ticks};
}

// Ticks are compared too, so a re-run that reaches the same score on a different tick counts as a
// different result.
bool same_result(const ReplayResult &a, const ReplayResult &b)
{
    return a.mode == b.mode && a.score == b.score && a.counter_a == b.counter_a &&
           a.counter_aa == b.counter_aa && a.time_ms == b.time_ms && a.ticks == b.ticks;
}

// Names the first field that differs: "score 1200 recorded, 1100 when played again".
void describe_difference(const ReplayResult &rec, const ReplayResult &got, char *out, size_t n)
{
    // Widening every field to int64_t lets the signed and the unsigned ones print with the one
    // PRId64 format without changing value.
    const struct {
        const char *name;
        int64_t recorded, replayed;
    } fields[] = {
        {"score", rec.score, got.score},
        {"first counter", rec.counter_a, got.counter_a},
        {"second counter", rec.counter_aa, got.counter_aa},
        {"time", rec.time_ms, got.time_ms},
        {"ticks", rec.ticks, got.ticks},
    };
    // The list order decides which difference gets named; mode is not listed, so a mode-only
    // difference falls through to the generic sentence.
    for (const auto &f : fields) {
        if (f.recorded != f.replayed) {
            snprintf(out, n, "%s %" PRId64 " recorded, %" PRId64 " when played again", f.name,
                     f.recorded, f.replayed);
            return;
        }
    }
    snprintf(out, n, "the result differs");
}

// Other rules would play the same input differently.
bool same_game_version(const ReplayHeader &h, char *why, size_t capacity)
{
    // Only an exact match passes; an older or a newer game version is refused alike.
    if (h.game_version == GAME_VERSION)
        return true;
    snprintf(why, capacity, "recorded by game version %u; this game is version %d", h.game_version,
             GAME_VERSION);
    return false;
}

void verdict(ReplayCheck *out, ReplayVerdict v, const char *message)
{
    out->verdict = v;
    // Copying through "%s" keeps a message containing '%' from being read as a format, and cuts it
    // to the buffer's size.
    snprintf(out->message, sizeof out->message, "%s", message);
}

// Runs the ticks; returns the verdict on how the game ended.
ReplayVerdict run_ticks(const ReplayInfo &info, uint32_t time_limit_ms, ReplayResult *replayed)
{
    const auto started = std::chrono::steady_clock::now();
    ReplayCursor cursor;
    replay_cursor_start(&cursor, info);
    ReplayTick tick;
    uint32_t ticks = 0;
    while (replay_cursor_next(&cursor, &tick) == 1) {
        // Finishing is tested before the next record is stepped, so leftover ticks are caught:
        // with 500 recorded ticks and an ending on step 480, the 481st record arrives, ticks is
        // 480, and the verdict is ENDED_EARLY.
        if (world.finished) {
            *replayed = result_of_world(ticks);
            return VERDICT_ENDED_EARLY;
        }
        simulation_step(replay_tick_input(tick, info.header));
        ++ticks;
        // A limit of 0 disables the check; otherwise the clock is read only every 1024 steps, so
        // the limit can be overrun by up to that many steps.
        if (time_limit_ms && ticks % LIMIT_CHECK_TICKS == 0 &&
            std::chrono::steady_clock::now() - started > std::chrono::milliseconds(time_limit_ms)) {
            *replayed = result_of_world(ticks);
            return VERDICT_TOO_SLOW;
        }
    }
    *replayed = result_of_world(ticks);
    // VERDICT_MATCHES here only means the game ended on its last tick; the results are compared by
    // the caller.
    return world.finished ? VERDICT_MATCHES : VERDICT_UNFINISHED;
}

}  // namespace

ReplayRecorder game_recorder;

void recorded_simulation_step(ReplayRecorder *recorder, const TickInput &input)
{
    // Steps that arrive after the game ends neither simulate nor record.
    if (world.finished)
        return;
    if (world.tick_count == 0) {
        // The other buffer may still hold a finished game the main thread
        // has not taken yet; record beside it.
        if (recorder->finished == recorder->active + 1)
            recorder->active = 1 - recorder->active;
        replay_begin(&recorder->buffers[recorder->active], header_of_live_game(input));
    }
    ReplayRecording *rec = &recorder->buffers[recorder->active];
    simulation_step(input);
    // Recorded after the step, so the tick that ends the game is counted in rec->ticks.
    replay_record_tick(rec, ReplayTick{input.held, input.drag_dx, input.drag_dy, input.clock_ms});
    if (!world.finished)
        return;
    const ReplayResult r = result_of_world(rec->ticks);
    const size_t bytes =
        replay_finish(rec, ReplayTrailer{r.ticks, r.score, r.counter_a, r.counter_aa, r.time_ms});
    // A zero length, from an overflowed or unbegun recording, leaves nothing to take.
    recorder->finished = bytes ? recorder->active + 1 : 0;
    recorder->finished_bytes = bytes;
}

bool replay_take_finished(ReplayRecorder *recorder, std::vector<uint8_t> *file)
{
    if (recorder->finished == 0)
        return false;
    const uint8_t *bytes = recorder->buffers[recorder->finished - 1].bytes;
    file->assign(bytes, bytes + recorder->finished_bytes);
    // Clearing finished frees that buffer for the next game to record into.
    recorder->finished = 0;
    return true;
}

ReplayPlayback watched_replay;

bool replay_playable(const std::vector<uint8_t> &file, ReplayInfo *info, std::string *error)
{
    const ReplayFault fault = replay_read(file.data(), file.size(), info);
    if (fault != REPLAY_OK) {
        *error = replay_fault_text(fault);
        return false;
    }
    char why[REPLAY_MESSAGE_BYTES];
    if (!same_game_version(info->header, why, sizeof why)) {
        *error = why;
        return false;
    }
    return true;
}

bool playback_start(ReplayPlayback *playback, std::vector<uint8_t> &&file, std::string *error)
{
    ReplayInfo info;
    if (!replay_playable(file, &info, error))
        return false;
    playback->file = std::move(file);
    // Read again where the bytes now live, so the info never points elsewhere.
    replay_read(playback->file.data(), playback->file.size(), &playback->info);
    replay_cursor_start(&playback->cursor, playback->info);
    playback->active = true;
    playback->paused = false;
    playback->speed = 1;
    playback->held = -1;
    playback->ended = false;
    // The world is reset only after the file is accepted, so a refused file leaves the live game
    // as it was.
    replay_prepare_world(playback->info.header);
    return true;
}

void playback_tick(ReplayPlayback *playback, int32_t *dx, int32_t *dy)
{
    if (!playback->active || playback->paused || playback->ended)
        return;
    // The loop can stop partway through a sped-up batch; the drags of the steps already played
    // stay in *dx and *dy, which the caller must have initialised.
    for (int32_t i = 0; i < playback->speed; ++i) {
        ReplayTick tick;
        if (world.finished || replay_cursor_next(&playback->cursor, &tick) != 1) {
            playback->ended = true;
            return;
        }
        simulation_step(replay_tick_input(tick, playback->info.header));
        playback->held = tick.held;
        *dx += tick.dx;
        *dy += tick.dy;
    }
}

void replay_prepare_world(const ReplayHeader &header)
{
    // The reset comes first, since it would overwrite the two carried-over values set below.
    reset_world(header.mode);
    // What a game inherits from the one before it.
    world.enemy_timer = header.enemy_timer;
    world.rotors[0].angle = header.rotor_angle;
}

TickInput replay_tick_input(const ReplayTick &tick, const ReplayHeader &header)
{
    // Tick records carry no seed, so every tick takes it from the header.
    return TickInput{tick.held, tick.dx, tick.dy, tick.clock_ms, header.seed};
}

void replay_check(const uint8_t *bytes, size_t size, uint32_t time_limit_ms, ReplayCheck *out)
{
    *out = ReplayCheck{};
    ReplayInfo info;
    out->fault = replay_read(bytes, size, &info);
    // recorded stays zeroed when the file does not read.
    if (out->fault != REPLAY_OK)
        return verdict(out, VERDICT_UNREADABLE, replay_fault_text(out->fault));
    out->recorded = result_of_trailer(info);
    // The version is refused before the lock is taken, so such a file never touches the world.
    if (!same_game_version(info.header, out->message, sizeof out->message)) {
        out->verdict = VERDICT_OTHER_VERSION;
        return;
    }

    // The lock is held until return, covering the world's preparation, the re-run and the
    // comparison.
    std::lock_guard<std::mutex> lock(check_lock);
    replay_prepare_world(info.header);
    const ReplayVerdict v = run_ticks(info, time_limit_ms, &out->replayed);
    switch (v) {
    case VERDICT_ENDED_EARLY:
        snprintf(out->message, sizeof out->message,
                 "the game ended after %u of its %u ticks", out->replayed.ticks, info.trailer.ticks);
        out->verdict = v;
        return;
    case VERDICT_UNFINISHED:
        return verdict(out, v, "the game had not ended by its last tick");
    case VERDICT_TOO_SLOW:
        return verdict(out, v, "playing the game again took too long");
    // A run that ended on its last tick still has to produce the recorded result to match.
    default:
        break;
    }
    if (same_result(out->recorded, out->replayed))
        return verdict(out, VERDICT_MATCHES, "");
    out->verdict = VERDICT_DIFFERS;
    describe_difference(out->recorded, out->replayed, out->message, sizeof out->message);
}

void replay_check_aside(const uint8_t *bytes, size_t size, ReplayCheck *out)
{
    // The whole world is copied to the heap and written back afterwards; the check runs with no
    // time limit.
    const std::unique_ptr<WorldState> kept(new WorldState(world));
    replay_check(bytes, size, 0, out);
    world = *kept;
}

std::string replay_refusal(const ReplayCheck &check)
{
    // Every verdict other than the first two, VERDICT_MATCHES included, takes the last sentence.
    switch (check.verdict) {
    case VERDICT_UNREADABLE: return std::string("The file is damaged: ") + check.message + ".";
    case VERDICT_OTHER_VERSION: return std::string("It was ") + check.message + ".";
    default: return std::string("It does not play out as recorded: ") + check.message + ".";
    }
}

bool replay_proves(const ReplayCheck &check, const ReplayResult &claimed)
{
    const ReplayResult &r = check.replayed;
    // Ticks are not compared, since the claim is judged only on what the re-run came to, and the
    // mode claimed must match the mode replayed.
    return check.verdict == VERDICT_MATCHES && claimed.mode == r.mode && claimed.score == r.score &&
           claimed.counter_a == r.counter_a && claimed.counter_aa == r.counter_aa &&
           claimed.time_ms == r.time_ms;
}

void format_replay_result(const ReplayResult &r, char *out, size_t capacity)
{
    // %d and %u follow the int32_t and uint32_t fields.
    snprintf(out, capacity, "mode %d score %d time %u ticks %u", r.mode, r.score, r.time_ms, r.ticks);
}
