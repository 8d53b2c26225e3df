// The thread that runs the simulation tick every 19 ms for the whole run.
#pragma once

#include <cstdint>

// Starts the tick thread; each tick calls fn(period_ms, param). The thread
// sleeps to absolute deadlines, so lateness never accumulates into drift.
void ticker_start(uint32_t (*fn)(uint32_t, void *), uint32_t period_ms, void *param);

// Stops and joins the thread; safe to call when it is not running.
void ticker_stop();
