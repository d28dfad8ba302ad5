#include "window/geometry.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "settings/file.hpp"
#include "util/env.hpp"

namespace window {
namespace {

constexpr std::string_view kLog = "tallowmere::window";

uint32_t logical(int physical, double scale) {
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
    double v = std::trunc(static_cast<double>(physical) / scale);
    if (!(v > 0)) return 0;
    return v >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(v);
}

// Between `lo` and `hi`; when the bounds cross (a screen smaller than the
// minimum) the screen wins, unless it reads as 0.
uint32_t fit(uint32_t stored, uint32_t lo, uint32_t hi) {
    if (hi < lo) return hi > 0 ? hi : lo;
    return std::clamp(stored, lo, hi);
}

uint32_t share_of(uint32_t screen, double share, uint32_t minimum) {
    auto v = static_cast<uint32_t>(std::lround(static_cast<double>(screen) * share));
    return std::max(v, minimum);
}

int to_int(uint32_t v) { return v > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(v); }

// Position and size as both restoring paths do; `startup` selects the
// start-up step's quieter handling of problems.
std::expected<void, std::string> restore(WindowControl& window, const settings::Settings& s, bool startup) {
    const settings::UiSettings& ui = s.ui;
    if (position_applies() && ui.window_x && ui.window_y) {
        if (position_in_range(*ui.window_x, *ui.window_y)) {
            if (auto r = window.set_position(*ui.window_x, *ui.window_y); !r) {
                if (!startup) return std::unexpected(fmt::format("Failed to set window position: {}", r.error()));
                logx::warn(kLog, "Pre-show set_position failed: {}", r.error());
            }
        } else if (!startup) {
            logx::warn(kLog, "Skipping invalid saved position: ({}, {})", *ui.window_x, *ui.window_y);
        }
    }

    std::optional<shell::MonitorInfo> current, primary;
    if (auto m = window.current_monitor(); m) current = *m;
    if (!current)
        if (auto m = window.primary_monitor(); m) primary = *m;
    const ScreenSize screen = logical_screen_size(current, primary);
    const RestoredSize size = restored_size(ui.window_width, ui.window_height, screen);
    if (size.first_launch && !startup)
        logx::debug(kLog, "First launch: sizing window to {}x{} (screen: {}x{})", size.width, size.height,
                    screen.width, screen.height);
    if (auto r = window.set_size(to_int(size.width), to_int(size.height)); !r) {
        if (!startup) return std::unexpected(fmt::format("Failed to set window size: {}", r.error()));
        logx::warn(kLog, "Pre-show set_size failed: {}", r.error());
    }
    return {};
}

}  // namespace

ScreenSize logical_screen_size(const std::optional<shell::MonitorInfo>& current,
                               const std::optional<shell::MonitorInfo>& primary) {
    const std::optional<shell::MonitorInfo>& m = current ? current : primary;
    if (!m) return kFallbackScreen;
    return ScreenSize{logical(m->size.width, m->scale_factor), logical(m->size.height, m->scale_factor)};
}

RestoredSize restored_size(std::optional<uint32_t> width, std::optional<uint32_t> height, ScreenSize screen) {
    if (width && height)
        return RestoredSize{fit(*width, kRestoreMinWidth, screen.width), fit(*height, kRestoreMinHeight, screen.height),
                            false};
    return RestoredSize{share_of(screen.width, 0.25, kRestoreMinWidth), share_of(screen.height, 0.7, kRestoreMinHeight),
                        true};
}

bool position_in_range(int32_t x, int32_t y) {
    return x >= -kPositionLimit && x <= kPositionLimit && y >= -kPositionLimit && y <= kPositionLimit;
}

bool position_applies(const std::optional<std::string>& wayland_display, const std::optional<std::string>& gdk_backend) {
    return !wayland_display || (gdk_backend && *gdk_backend == "x11");
}

bool position_applies() { return position_applies(util::env_text("WAYLAND_DISPLAY"), util::env_text("GDK_BACKEND")); }

double opacity_for_level(unsigned level) { return static_cast<double>(level) * -0.1 + 1.0; }

void apply_startup_geometry(WindowControl& window, const settings::Settings& settings) {
    (void)restore(window, settings, true);
}

std::expected<settings::Settings, std::string> restore_window_geometry(WindowControl& window) {
    auto settings = settings::read_settings();
    if (!settings) return std::unexpected(settings.error());
    if (auto r = restore(window, *settings, false); !r) return std::unexpected(r.error());
    return settings;
}

}  // namespace window
