// The thread that runs the simulation tick every 19 ms for the whole run.
#pragma once

#include <cstdint>

// Lateness statistics for the benchmark: each tick's deadline and the moment
// it started, in nanoseconds of the monotonic clock.
typedef void (*TickObserver)(int64_t deadline_ns, int64_t start_ns);

// Starts the tick thread; each tick calls fn(period_ms, param), after handing
// its timing to observer when one is given. The thread sleeps to absolute
// deadlines, so lateness never accumulates into drift.
void ticker_start(uint32_t (*fn)(uint32_t, void *), uint32_t period_ms, void *param,
                  TickObserver observer = nullptr);

// Stops and joins the thread; safe to call when it is not running.
void ticker_stop();
