/*
 * Turns one environment variable into a process-wide flag.
 */
#include "desktop/screenshot_mode.hpp"

#include <cstdlib>

#include "util/text.hpp"

namespace desktop {

bool screenshot_mode_value(std::optional<std::string_view> value) {
    if (!value || !util::utf8_valid(*value)) return false;
    if (*value == "1") return true;
    return util::ascii_lower(*value) == "true";
}

bool is_screenshot_mode() {
    // A function-local static is initialised once even when threads race on the first call; later
    // changes to the variable go unseen.
    static const bool mode = [] {
        const char* v = std::getenv("VEXO_SCREENSHOT_MODE");
        return screenshot_mode_value(v ? std::optional<std::string_view>(v) : std::nullopt);
    }();
    return mode;
}

}  // namespace desktop
