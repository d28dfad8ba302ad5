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
