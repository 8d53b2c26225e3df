// A steady tick. SDL's own timer rounds 19 ms up to 20 and schedules each call
// from the end of the previous one, which makes the game run 6.5 % slow; this
// thread instead sleeps until fixed deadlines 19 ms apart on the monotonic clock
// (tick_schedule.h, whose rule the browser's frame loop follows too).
#include "shell/ticker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "session/tick_schedule.h"

static std::thread tick_thread;
static std::mutex stop_mutex;
static std::condition_variable stop_signal;
static bool stop_requested = false;

static int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

static void tick_loop(uint32_t (*fn)(uint32_t, void *), uint32_t period_ms, void *param)
{
    TickSchedule schedule;
    tick_schedule_start(&schedule, now_ns(), int64_t(period_ms) * 1000000);
    std::unique_lock<std::mutex> lock(stop_mutex);
    for (;;) {
        // Waiting on the condition variable lets ticker_stop wake us at once
        // instead of after up to one period.
        const std::chrono::steady_clock::time_point deadline{
            std::chrono::nanoseconds(schedule.deadline_ns)};
        if (stop_signal.wait_until(lock, deadline, [] { return stop_requested; }))
            return;
        lock.unlock();
        fn(period_ms, param);
        tick_schedule_advance(&schedule, now_ns());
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
