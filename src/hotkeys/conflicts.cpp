/*
 * Stamps a refused accelerator with decimal Unix seconds; duration_cast drops the fraction, so
 * 12.9 s is stored as "12".
 */
#include "hotkeys/conflicts.hpp"

namespace hotkeys {

HotkeyConflict HotkeyConflict::at(std::string hotkey, std::string action, std::chrono::system_clock::time_point when) {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    return {std::move(hotkey), std::move(action), std::to_string(secs < 0 ? 0 : secs)};
}

}  // namespace hotkeys
