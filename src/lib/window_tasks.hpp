// The window work that waits: the page's `apply_window_settings` and the
// start-up safety net that shows the window if the page never does.
// Coroutines for the run time; their window calls run on the blocking pool.
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "lib/window_control.hpp"
#include "lib/window_geometry.hpp"
#include "runtime/async.hpp"

inline constexpr std::chrono::seconds kWindowSafetyNetDelay{6};

// Command `apply_window_settings`: position and size from the settings,
// 50 ms later the always-on-top setting; answers it with the opacity of the
// stored transparency level.
rt::Task<std::expected<geometry::WindowSettingsAnswer, std::string>> apply_window_settings(WindowControlPtr window);

// After `delay`, shows the window whatever its state, warning when the page
// had not revealed it.
rt::Task<void> window_reveal_safety_net(WindowControlPtr window,
                                        std::chrono::milliseconds delay = kWindowSafetyNetDelay);
