// Screenshot mode: set from VEXO_SCREENSHOT_MODE for taking product
// screenshots; it switches recording detection off.
#pragma once

#include <optional>
#include <string_view>

namespace desktop {

// Whether a value of VEXO_SCREENSHOT_MODE turns the mode on: "1", or "true"
// in any letter case; not trimmed. Unset or not UTF-8: off.
bool screenshot_mode_value(std::optional<std::string_view> value);

// Read from the environment on first use and fixed from then on.
bool is_screenshot_mode();

}  // namespace desktop
