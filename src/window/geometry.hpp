// The main window's remembered position and size: saving what the page
// reports, and putting it back at start-up and when the page asks.
//
// Units are logical pixels (physical pixels divided by the monitor's scale
// factor). The stored values live only in settings.json.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings.hpp"
#include "shell/window.hpp"
#include "window/control.hpp"

namespace window {

// Saving refuses values outside these.
inline constexpr uint32_t kSaveMaxWidth = 7680;
inline constexpr uint32_t kSaveMaxHeight = 4320;
inline constexpr uint32_t kSaveMinWidth = 200;
inline constexpr uint32_t kSaveMinHeight = 300;
// Positions are kept and restored only within -limit..limit.
inline constexpr int32_t kPositionLimit = 10000;
// Restoring never makes the window smaller than this (unless the screen is).
inline constexpr uint32_t kRestoreMinWidth = 300;
inline constexpr uint32_t kRestoreMinHeight = 400;

struct ScreenSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const ScreenSize&) const = default;
};
// When no monitor can be found.
inline constexpr ScreenSize kFallbackScreen{1280, 1440};

// The monitor that holds the window, else the primary one, else the
// fallback; in logical pixels (truncated; a negative result counts as 0).
ScreenSize logical_screen_size(const std::optional<shell::MonitorInfo>& current,
                               const std::optional<shell::MonitorInfo>& primary);

struct RestoredSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool first_launch = false;  // nothing was stored: sized from the screen
    bool operator==(const RestoredSize&) const = default;
};

// The size to restore. A stored size is raised to the minimum and lowered
// to the screen; when the screen is smaller than the minimum the screen
// wins (a screen reported as 0 pixels counts as unknown: the minimum).
// Nothing stored (either value absent): a quarter of the screen's width and
// 0.7 of its height, rounded, at least the minimum.
RestoredSize restored_size(std::optional<uint32_t> width, std::optional<uint32_t> height, ScreenSize screen);

bool position_in_range(int32_t x, int32_t y);

// Whether a stored position is applied: only on X11, that is when
// WAYLAND_DISPLAY is unset or GDK_BACKEND is exactly "x11".
bool position_applies(const std::optional<std::string>& wayland_display, const std::optional<std::string>& gdk_backend);
bool position_applies();

// The opacity the page uses for a transparency level: level * -0.1 + 1.0
// (0 gives 1.0, 7 about 0.3). Not limited: 10 gives 0, higher levels go
// below 0.
double opacity_for_level(unsigned level);

// The start-up step, before the window is first shown: the stored position
// (X11 only, when in range) and the restored size. Failures are logged.
void apply_startup_geometry(WindowControl& window, const settings::Settings& settings);

// The first step of `apply_window_settings`: reads the settings, applies
// position and size, answers the settings read. Errors are the command's.
std::expected<settings::Settings, std::string> restore_window_geometry(WindowControl& window);

}  // namespace window
