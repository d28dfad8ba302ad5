// The one clock seam of the program: the monotonic clock with its timers
// (rate limits, the refresh timer) and the wall clock (sign-in expiry,
// cached sign-ins, report stamps). The program uses the system clocks and
// the run time's timers; a test installs a clock it drives by hand, so
// rules over time are checked without waiting.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace rt {

class Clock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    using wall_time = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    // Monotonic now.
    virtual time_point now() = 0;
    // The time of day.
    virtual wall_time wall_now() = 0;
    // Calls `wake` once, from any thread, when `deadline` has come (at once
    // when it has passed). Dropping the returned token cancels a wake that
    // has not happened yet.
    virtual std::shared_ptr<void> wake_at(time_point deadline, std::function<void()> wake) = 0;
};

// The installed clock: the system's unless a test installed another.
Clock& clock();
// Installs `c` (nullptr: the system's again) and answers the one it
// replaces. Tests only.
Clock* set_clock(Clock* c);

inline Clock::time_point mono_now() { return clock().now(); }
inline Clock::wall_time wall_now() { return clock().wall_now(); }

}  // namespace rt
