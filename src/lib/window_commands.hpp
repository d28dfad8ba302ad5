// Window and platform commands: bring the window forward, keep it on top,
// the opacity of a transparency level, quitting, and what the page learns
// about the platform (display server, distribution channel, screenshot
// mode, a deep link left over from a cold launch).
#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "codec/record.hpp"
#include "lib/window_control.hpp"

struct PlatformCapabilities {
    bool supports_always_on_top = false;
    std::string display_server;  // "x11", "wayland" or "unknown"
    std::string desktop;         // XDG_CURRENT_DESKTOP, or "unknown"
    std::optional<std::string> always_on_top_workaround;
    bool wayland_available = false;
    std::string current_backend;  // "x11", "xwayland", "wayland" or "unknown"
};

template <>
struct codec::Describe<PlatformCapabilities> {
    using T = PlatformCapabilities;
    static constexpr std::string_view name = "PlatformCapabilities";
    static auto fields() {
        return std::tuple{req("supportsAlwaysOnTop", &T::supports_always_on_top),
                          req("displayServer", &T::display_server),
                          req("desktop", &T::desktop),
                          opt("alwaysOnTopWorkaround", &T::always_on_top_workaround),
                          req("waylandAvailable", &T::wayland_available),
                          req("currentBackend", &T::current_backend)};
    }
};

// The variables the capabilities are worked out from.
struct PlatformEnv {
    std::optional<std::string> wayland_display;  // WAYLAND_DISPLAY
    std::optional<std::string> display;          // DISPLAY
    std::optional<std::string> gdk_backend;      // GDK_BACKEND
    std::optional<std::string> desktop;          // XDG_CURRENT_DESKTOP
    static PlatformEnv current();
};

// The cold-launch deep link, taken at most once by the page.
struct PendingDeepLink {
    std::mutex mutex;
    std::optional<std::string> link;
};

// Command `get_platform_capabilities`, from the environment now.
PlatformCapabilities get_platform_capabilities(const PlatformEnv& env);
PlatformCapabilities get_platform_capabilities();

// Command `bring_to_focus`: on top, unminimized, focused, then back off top
// unless the settings keep it there. Blocking.
std::expected<void, std::string> bring_to_focus(WindowControl& window);

// Command `set_always_on_top`. The setting itself is saved by the page.
std::expected<void, std::string> set_always_on_top(WindowControl& window, bool always_on_top);

// Command `set_window_transparency`: the opacity for the level; the window
// is not changed (the page applies it to itself).
double set_window_transparency(uint8_t transparency);

// Command `get_distribution_channel`: "direct" or "msix-store".
std::string_view get_distribution_channel();

// Command `consume_pending_deep_link`: the link, once; then nothing.
std::optional<std::string> consume_pending_deep_link(PendingDeepLink& pending);
