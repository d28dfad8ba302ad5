// The start-up safety net: shows the window if the page never does.
#pragma once

#include <chrono>

#include "runtime/async.hpp"
#include "window/control.hpp"

namespace window {

inline constexpr std::chrono::seconds kWindowSafetyNetDelay{6};

// After `delay`, shows the window whatever its state, warning when the page
// had not revealed it. A coroutine: its window calls run on the blocking pool.
rt::Task<void> window_reveal_safety_net(WindowControlPtr window,
                                        std::chrono::milliseconds delay = kWindowSafetyNetDelay);

}  // namespace window
