// A steady tick. SDL's own timer rounds 19 ms up to 20 and schedules each call
// from the end of the previous one, which makes the game run 6.5 % slow; this
// thread instead sleeps until fixed deadlines 19 ms apart on the monotonic clock.
#include "shell/ticker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "sim/rules.h"

static std::thread tick_thread;
static std::mutex stop_mutex;
static std::condition_variable stop_signal;
static bool stop_requested = false;

static void tick_loop(uint32_t (*fn)(uint32_t, void *), uint32_t period_ms, void *param)
{
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(period_ms);
    auto deadline = clock::now() + period;
    std::unique_lock<std::mutex> lock(stop_mutex);
    for (;;) {
        // Waiting on the condition variable lets ticker_stop wake us at once
        // instead of after up to one period.
        if (stop_signal.wait_until(lock, deadline, [] { return stop_requested; }))
            return;
        lock.unlock();
        fn(period_ms, param);
        deadline += period;
        // After a long stall (a debugger, a suspended laptop) do not replay
        // hundreds of missed ticks in a burst; resume the grid from now.
        auto now = clock::now();
        if (now - deadline > int(TICK_CATCH_UP_PERIODS) * period)
            deadline = now + period;
        lock.lock();
    }
}

void ticker_start(uint32_t (*fn)(uint32_t, void *), uint32_t period_ms, void *param)
{
    {
        std::lock_guard<std::mutex> lock(stop_mutex);
        stop_requested = false;
    }
    tick_thread = std::thread(tick_loop, fn, period_ms, param);
}

void ticker_stop()
{
    if (!tick_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(stop_mutex);
        stop_requested = true;
    }
    stop_signal.notify_all();
    tick_thread.join();
}
