// What the page learns about the platform it runs on: the display server,
// the desktop, and whether the window can stay on top.
#pragma once

#include <optional>
#include <string>

#include "codec/record.hpp"

namespace platform {

struct PlatformCapabilities {
    bool supports_always_on_top = false;
    std::string display_server;  // "x11", "wayland" or "unknown"
    std::string desktop;         // XDG_CURRENT_DESKTOP, or "unknown"
    std::optional<std::string> always_on_top_workaround;
    bool wayland_available = false;
    std::string current_backend;  // "x11", "xwayland", "wayland" or "unknown"
};

// The variables the capabilities are worked out from.
struct PlatformEnv {
    std::optional<std::string> wayland_display;  // WAYLAND_DISPLAY
    std::optional<std::string> display;          // DISPLAY
    std::optional<std::string> gdk_backend;      // GDK_BACKEND
    std::optional<std::string> desktop;          // XDG_CURRENT_DESKTOP
    static PlatformEnv current();
};

// Command `get_platform_capabilities`, from the environment now.
PlatformCapabilities get_platform_capabilities(const PlatformEnv& env);
PlatformCapabilities get_platform_capabilities();

}  // namespace platform

template <>
struct codec::Describe<platform::PlatformCapabilities> {
    using T = platform::PlatformCapabilities;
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
