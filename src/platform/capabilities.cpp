#include "platform/capabilities.hpp"

#include <fmt/format.h>

#include "util/env.hpp"

namespace platform {

PlatformEnv PlatformEnv::current() {
    return PlatformEnv{util::env_text("WAYLAND_DISPLAY"), util::env_text("DISPLAY"), util::env_text("GDK_BACKEND"),
                       util::env_text("XDG_CURRENT_DESKTOP")};
}

PlatformCapabilities get_platform_capabilities(const PlatformEnv& env) {
    const bool wayland = env.wayland_display.has_value();
    const bool x11 = env.display.has_value();
    const bool forced_x11 = env.gdk_backend && *env.gdk_backend == "x11";
    PlatformCapabilities c;
    c.desktop = env.desktop.value_or("unknown");
    c.wayland_available = wayland;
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

}  // namespace platform
