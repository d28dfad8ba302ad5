/*
 * Answers platform queries and carries out short window operations on the WindowControl it is
 * handed. Capabilities are worked out from a PlatformEnv value alone, so the same rules serve the
 * live environment and a hand-built one. Errors that are returned carry a prefix naming the step
 * that failed. The pending deep link is shared state, read and cleared under its own mutex.
 */
#include "lib/window_commands.hpp"

#include <fmt/format.h>

#include "lib/distribution.hpp"
#include "lib/env.hpp"
#include "lib/window_geometry.hpp"
#include "logging/log.hpp"
#include "settings/file.hpp"

namespace {
constexpr std::string_view kLog = "tallowmere::window";
}

PlatformEnv PlatformEnv::current() {
    return PlatformEnv{env_text("WAYLAND_DISPLAY"), env_text("DISPLAY"), env_text("GDK_BACKEND"),
                       env_text("XDG_CURRENT_DESKTOP")};
}

PlatformCapabilities get_platform_capabilities(const PlatformEnv& env) {
    const bool wayland = env.wayland_display.has_value();
    const bool x11 = env.display.has_value();
    const bool forced_x11 = env.gdk_backend && *env.gdk_backend == "x11";
    PlatformCapabilities c;
    c.desktop = env.desktop.value_or("unknown");
    c.wayland_available = wayland;
    // Wayland is tested first because a Wayland session running Xwayland sets DISPLAY as well.
    // With both variables set and GDK_BACKEND=x11, the answer is server "wayland", backend
    // "xwayland", pinning supported and no workaround text.
    if (wayland) {
        c.display_server = "wayland";
        c.current_backend = forced_x11 ? "xwayland" : "wayland";
        c.supports_always_on_top = forced_x11;
    } else if (x11) {
        c.display_server = "x11";
        c.current_backend = "x11";
        c.supports_always_on_top = true;
    } else {
        c.display_server = "unknown";
        c.current_backend = forced_x11 ? "x11" : "unknown";
        c.supports_always_on_top = forced_x11;
    }
    if (!c.supports_always_on_top)
        c.always_on_top_workaround = fmt::format(
            "On {} Wayland, use your compositor's window rules to pin the window, or disable 'Use native Wayland' "
            "in settings to use X11 mode.",
            c.desktop);
    return c;
}

PlatformCapabilities get_platform_capabilities() { return get_platform_capabilities(PlatformEnv::current()); }

// Pinning here is a best-effort way to raise the window, so its result is dropped; only unminimize
// and focus decide success.
std::expected<void, std::string> bring_to_focus(WindowControl& window) {
    (void)window.set_always_on_top(true);
    if (auto r = window.unminimize(); !r) return std::unexpected(fmt::format("Failed to unminimize: {}", r.error()));
    if (auto r = window.set_focus(); !r) return std::unexpected(fmt::format("Failed to set focus: {}", r.error()));
    // Only a readable "not on top" setting takes the window down again.
    if (auto s = settings::read_settings(); s && !s->ui.always_on_top) (void)window.set_always_on_top(false);
    return {};
}

std::expected<void, std::string> set_always_on_top(WindowControl& window, bool always_on_top) {
    if (auto r = window.set_always_on_top(always_on_top); !r)
        return std::unexpected(fmt::format("Failed to set always on top: {}", r.error()));
    return {};
}

double set_window_transparency(uint8_t transparency) { return geometry::opacity_for_level(transparency); }

std::string_view get_distribution_channel() { return distribution_channel_text(DISTRIBUTION_CHANNEL.get()); }

std::optional<std::string> consume_pending_deep_link(PendingDeepLink& pending) {
    std::optional<std::string> link;
    {
        std::lock_guard lock(pending.mutex);
        // Moving out of an optional leaves it engaged with a moved-from string, so the exchange
        // stores nullopt and a second call finds nothing.
        link = std::exchange(pending.link, std::nullopt);
    }
    if (link) logx::info(kLog, "Pending deep link consumed by frontend");
    return link;
}
