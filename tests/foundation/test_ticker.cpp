// The tick thread: it passes its period and parameter through, stops for good
// when asked, and can be stopped when it never started.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "session/tick_schedule.h"
#include "shell/ticker.h"
#include "tests/common/wait.h"

namespace {

std::atomic<int> calls{0};
std::atomic<uint32_t> seen_interval{0};
std::atomic<void *> seen_param{nullptr};
std::atomic<bool> running_after_stop{false};
std::atomic<bool> stopped{false};

uint32_t count_tick(uint32_t interval, void *param)
{
    if (stopped.load())
        running_after_stop = true;
    seen_interval = interval;
    seen_param = param;
    calls++;
    return interval;
}

}  // namespace

TEST(Ticker, CallsWithPeriodAndParamAndStopsForGood)
{
    int token = 0;
    calls = 0;
    stopped = false;
    ticker_start(count_tick, 2, &token);
    while (calls.load() < 5)
        std::this_thread::yield();
    ticker_stop();
    stopped = true;
    int after = calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(calls.load(), after) << "a tick ran after ticker_stop returned";
    EXPECT_FALSE(running_after_stop.load());
    EXPECT_EQ(seen_interval.load(), 2u);
    EXPECT_EQ(seen_param.load(), &token);
}

// Stopping a ticker that never ran returns at once; a restarted ticker ticks
// again, and a second stop after the first neither hangs nor lets a tick
// through.
TEST(Ticker, StopWithoutStartAndRestartAreSafe)
{
    ticker_stop();
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        calls = 0;
        stopped = false;
        running_after_stop = false;
        ticker_start(count_tick, 1, nullptr);
        EXPECT_TRUE(wait_until([] { return calls.load() >= 2; }, 5000, 1)) << "never ticked";
        ticker_stop();
        ticker_stop();
        stopped = true;
        const int after = calls.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(calls.load(), after) << "a tick ran after ticker_stop returned";
        EXPECT_FALSE(running_after_stop.load());
    }
}

TEST(Ticker, StopWakesALongSleepAtOnce)
{
    // A one-minute period: stop must not wait for the next deadline.
    calls = 0;
    ticker_start(count_tick, 60000, nullptr);
    auto t0 = std::chrono::steady_clock::now();
    ticker_stop();
    auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(waited, std::chrono::seconds(30)) << "ticker_stop waited for the deadline";
    EXPECT_EQ(calls.load(), 0);
}

// The grid both editions tick on: a late tick is caught up, a stall is not.
TEST(TickSchedule, LateTicksAreCaughtUpAndStallsSkipped)
{
    constexpr int64_t P = 19000000;
    constexpr int64_t STALL = TICK_CATCH_UP_PERIODS;
    struct Case {
        const char *what;
        int64_t done_at;        // clock when the tick that was due at P finished
        int64_t next_deadline;  // where the grid goes on
    } cases[] = {
        {"on time", P + 1000, 2 * P},
        {"late by a few periods: the next ones are due at once", 5 * P, 2 * P},
        {"behind by just the stall limit", 2 * P + STALL * P, 2 * P},
        {"behind by more: the grid starts again from now", 2 * P + STALL * P + 1,
         3 * P + STALL * P + 1},
    };
    for (const Case &c : cases) {
        TickSchedule s;
        tick_schedule_start(&s, 0, P);
        EXPECT_FALSE(tick_due(s, P - 1)) << c.what;
        EXPECT_TRUE(tick_due(s, P)) << c.what;
        tick_schedule_advance(&s, c.done_at);
        EXPECT_EQ(s.deadline_ns, c.next_deadline) << c.what;
    }
}
