// What replays cost: the processor time to verify a five-minute game, in
// process and as the real score server spends it per replay request, and what
// recording adds to each tick of the live game. Prints its figures; asserts
// nothing.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "replay/replay_format.h"
#include "tests/server/score_server.h"
#include "replay/replay_play.h"
#include "tests/replay/scripted_game.h"
#include "sim/sim.h"
#include "sim/world.h"

namespace {

constexpr uint32_t FIVE_MINUTES_TICKS = 5 * 60 * 1000 / TICK_MS;
constexpr int RUNS = 7;

double cpu_ms()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The longest of a few Arcade games, which the scripted player keeps alive
// for minutes.
PlayedGame long_game(ReplayRecorder *recorder)
{
    PlayedGame best;
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        PlayedGame g = play_scripted_game({MODE_ARCADE, seed, int32_t(FIVE_MINUTES_TICKS)}, recorder);
        if (g.result.ticks > best.result.ticks)
            best = g;
    }
    return best;
}

void bench_verify(const PlayedGame &game)
{
    std::vector<double> runs;
    ReplayCheck check;
    for (int i = 0; i < RUNS; ++i) {
        const double start = cpu_ms();
        replay_check(game.file.data(), game.file.size(), 0, &check);
        runs.push_back(cpu_ms() - start);
    }
    const double ms = median(runs);
    const double per_five_minutes = ms * FIVE_MINUTES_TICKS / game.result.ticks;
    printf("game: Arcade, %u ticks (%.1f minutes), score %d, replay %zu bytes (%.1f bytes a tick)\n",
           game.result.ticks, game.result.ticks * TICK_MS / 60000.0, game.result.score,
           game.file.size(), double(game.file.size()) / game.result.ticks);
    printf("verify: %.2f ms of processor time (median of %d), %.2f us a tick, %.1f ms per five minutes%s\n",
           ms, RUNS, ms * 1000 / game.result.ticks, per_five_minutes,
           check.verdict == VERDICT_MATCHES ? "" : " (did not verify!)");
}

// The same inputs stepped plainly and recorded, interleaved so that both see
// the same machine; the difference is what recording costs the tick thread.
void bench_recording(const PlayedGame &game, ReplayRecorder *recorder)
{
    ReplayInfo info;
    if (replay_read(game.file.data(), game.file.size(), &info) != REPLAY_OK)
        return;
    std::vector<TickInput> inputs;
    ReplayCursor cursor;
    replay_cursor_start(&cursor, info);
    ReplayTick tick;
    while (replay_cursor_next(&cursor, &tick) == 1)
        inputs.push_back(replay_tick_input(tick, info.header));

    std::vector<double> plain, recorded;
    for (int i = 0; i < RUNS; ++i) {
        replay_prepare_world(info.header);
        double start = cpu_ms();
        for (const TickInput &in : inputs)
            simulation_step(in);
        plain.push_back(cpu_ms() - start);

        replay_prepare_world(info.header);
        start = cpu_ms();
        for (const TickInput &in : inputs)
            recorded_simulation_step(recorder, in);
        recorded.push_back(cpu_ms() - start);
    }
    const double n = double(inputs.size());
    printf("tick: %.0f ns plain, %.0f ns recorded (medians of %d games of %zu ticks)\n",
           median(plain) * 1e6 / n, median(recorded) * 1e6 / n, RUNS, inputs.size());

    // Appending alone, without the simulation around it.
    std::vector<double> append;
    for (int i = 0; i < RUNS; ++i) {
        ReplayRecording *rec = &recorder->buffers[0];
        replay_begin(rec, info.header);
        const double start = cpu_ms();
        for (const TickInput &in : inputs)
            replay_record_tick(rec, ReplayTick{in.held, in.drag_dx, in.drag_dy, in.clock_ms});
        append.push_back(cpu_ms() - start);
    }
    printf("recording one tick's input: %.1f ns\n", median(append) * 1e6 / n);
}

// The server's own processor time (user and system, from /proc) in ms.
double server_cpu_ms(pid_t pid)
{
    std::string stat = score_server_read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t at = stat.rfind(')');
    if (at == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(at + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i)  // state ... cmajflt
        fields >> skip;
    double user = 0, system = 0;
    fields >> user >> system;
    return (user + system) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// The whole request as a server meets it: reading, the password check (the
// name is known since the upload), the re-run and the database's answer.
void bench_server(const PlayedGame &game)
{
    constexpr int REQUESTS = 60;
    ScoreServer server;
    if (!score_server_start(server, KV_SERVER_BINARY, {"--rate-limit", "0", "--quiet"})) {
        fprintf(stderr, "the score server did not start\n");
        return;
    }
    const ReplayResult &r = game.result;
    ScoreFields f = score_fields("Bench", "pw", r.mode, r.score, r.counter_a, r.counter_aa, int32_t(r.time_ms));
    std::string stored = reply_message(tcp_exchange(server.port, game_request(server.port, f)));
    const std::string request = replay_request(server.port, "Bench", "pw", game.file);
    std::string first = reply_message(tcp_exchange(server.port, request));
    const double before = server_cpu_ms(server.pid);
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < REQUESTS; ++i)
        tcp_exchange(server.port, request);
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    const double cpu = (server_cpu_ms(server.pid) - before) / REQUESTS;
    printf("server: \"%s\", then \"%s\"; %.1f ms of server processor time a replay request, "
           "%.1f ms per five minutes of play; %.1f ms a request end to end (%d requests)\n",
           stored.c_str(), first.c_str(), cpu, cpu * FIVE_MINUTES_TICKS / r.ticks, wall / REQUESTS,
           REQUESTS);
    score_server_stop(server);
    score_server_remove_dir(server);
}

}  // namespace

int main()
{
    std::unique_ptr<ReplayRecorder> recorder(new ReplayRecorder);
    const PlayedGame game = long_game(recorder.get());
    if (game.file.empty()) {
        fprintf(stderr, "the scripted game was not recorded\n");
        return 1;
    }
    bench_verify(game);
    bench_recording(game, recorder.get());
    bench_server(game);
    return 0;
}
