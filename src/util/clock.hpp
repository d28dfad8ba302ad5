// The process's monotonic clock, replaceable so that tests can drive rate
// limits and timers without waiting.
#pragma once

#include <chrono>
#include <functional>

namespace util {

using MonoClock = std::chrono::steady_clock;
using MonoTime = MonoClock::time_point;

// Now, on the installed clock (the steady clock unless a test replaced it).
MonoTime mono_now();

// Installs a replacement clock; an empty function restores the real one.
void set_mono_clock(std::function<MonoTime()> now);

}  // namespace util

namespace util {

using WallClock = std::chrono::system_clock;
using WallTime = WallClock::time_point;

// The time of day on the installed clock (the system clock unless a test
// replaced it): sign-in expiry, cached sign-ins and report stamps read it.
WallTime wall_now();

// Installs a replacement wall clock; an empty function restores the real one.
void set_wall_clock(std::function<WallTime()> now);

}  // namespace util
