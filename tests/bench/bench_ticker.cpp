// Measures the game's tick thread against SDL_AddTimer(19), both running for
// the same stretch of time: mean period, lateness against the tick grid, and
// drift over the whole run. Usage: bench_ticker [seconds]  (default 10)
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "shell/ticker.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t PERIOD_MS = 19;
constexpr size_t MAX_SAMPLES = 1 << 16;  // over 20 minutes of ticks

struct Samples {
    std::vector<int64_t> at;  // call times, ns
    std::atomic<size_t> count{0};
    Samples() : at(MAX_SAMPLES) {}
};

Samples thread_ticks, sdl_ticks;

int64_t now_ns() { return Clock::now().time_since_epoch().count(); }

uint32_t on_thread_tick(uint32_t interval, void *)
{
    size_t i = thread_ticks.count.load();
    if (i < MAX_SAMPLES) {
        thread_ticks.at[i] = now_ns();
        thread_ticks.count.store(i + 1);
    }
    return interval;
}

Uint32 on_sdl_tick(Uint32 interval, void *)
{
    size_t i = sdl_ticks.count.load();
    if (i < MAX_SAMPLES) {
        sdl_ticks.at[i] = now_ns();
        sdl_ticks.count.store(i + 1);
    }
    return interval;
}

void report(const char *name, const Samples &s, bool with_lateness)
{
    size_t n = s.count.load();
    if (n < 2) {
        printf("%-22s too few ticks (%zu)\n", name, n);
        return;
    }
    double span_ms = (s.at[n - 1] - s.at[0]) / 1e6;
    double mean = span_ms / double(n - 1);
    // Drift: where the last tick landed against where a perfect 19 ms grid
    // started at the first tick would put it.
    double drift_ms = span_ms - double(n - 1) * PERIOD_MS;
    printf("%-22s ticks %6zu  mean period %7.3f ms  drift %+9.2f ms over %.1f s",
           name, n, mean, drift_ms, span_ms / 1000.0);
    if (with_lateness) {
        // Behind the grid of PERIOD_MS steps through the least late tick,
        // which stands in for the thread's own deadlines.
        std::vector<int64_t> late(n);
        for (size_t i = 0; i < n; ++i)
            late[i] = s.at[i] - (s.at[0] + int64_t(i) * PERIOD_MS * 1000000);
        std::sort(late.begin(), late.end());
        const int64_t least = late.front();
        for (int64_t &l : late)
            l -= least;
        auto pct = [&](double p) { return late[size_t(p * double(n - 1))] / 1e6; };
        printf("  lateness p50 %.3f  p99 %.3f  max %.3f ms", pct(0.5), pct(0.99),
               late.back() / 1e6);
    }
    printf("\n");
}

}  // namespace

int main(int argc, char **argv)
{
    double seconds = argc > 1 ? atof(argv[1]) : 10.0;
    if (SDL_Init(SDL_INIT_TIMER) < 0) {
        printf("SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    ticker_start(on_thread_tick, PERIOD_MS, nullptr);
    SDL_TimerID timer = SDL_AddTimer(PERIOD_MS, on_sdl_tick, nullptr);
    SDL_Delay(Uint32(seconds * 1000));
    SDL_RemoveTimer(timer);
    ticker_stop();

    printf("target period %u ms (%.2f ticks a second), %.0f s run\n", PERIOD_MS,
           1000.0 / PERIOD_MS, seconds);
    report("tick thread", thread_ticks, true);
    report("SDL_AddTimer baseline", sdl_ticks, false);
    SDL_Quit();
    return 0;
}
