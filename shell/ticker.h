// The thread that runs the simulation tick every 19 ms for the whole run.
#pragma once

#include <cstdint>

// Starts the tick thread; each tick calls fn(period_ms, param). The thread
// sleeps to absolute deadlines, so lateness never accumulates into drift.
void ticker_start(uint32_t (*fn)(uint32_t, void *), uint32_t period_ms, void *param);

// Stops and joins the thread; safe to call when it is not running.
void ticker_stop();

// Lateness statistics for the benchmark: each tick's start time relative to
// its deadline is handed to this observer when set (before ticker_start).
extern void (*ticker_observer)(int64_t deadline_ns, int64_t start_ns);
