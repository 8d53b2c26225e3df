// Waiting for something another thread or process does: a condition polled
// until a deadline, and the files such waits are most often about.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

inline bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Polls cond every step_ms until it holds (true) or timeout_ms have passed
// (false); cond is asked once more at the deadline.
inline bool wait_until(const std::function<bool()> &cond, int timeout_ms, int step_ms = 50)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (cond())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
    }
}

inline bool wait_for_file(const std::string &path, int timeout_ms = 10000)
{
    return wait_until([&] { return file_exists(path); }, timeout_ms);
}
