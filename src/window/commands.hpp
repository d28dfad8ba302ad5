// The window commands: bring the window forward, keep it on top, the
// opacity of a transparency level, and the remembered position and size
// (saving what the page reports, putting it back when the page asks).
//
// The bodies block while the main thread carries out their window steps (or
// while they read and write settings.json): run them off the main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "codec/record.hpp"
#include "runtime/async.hpp"
#include "window/control.hpp"

namespace window {

// Command `bring_to_focus`: on top, unminimized, focused, then back off top
// unless the settings keep it there.
std::expected<void, std::string> bring_to_focus(WindowControl& window);

// Command `set_always_on_top`. The setting itself is saved by the page.
std::expected<void, std::string> set_always_on_top(WindowControl& window, bool always_on_top);

// Command `set_window_transparency`: the opacity for the level; the window
// is not changed (the page applies it to itself).
double set_window_transparency(uint8_t transparency);

// Command `set_windows_anti_capture`: does nothing. Excluding a window
// from capture is not available here; the page covers itself with its
// privacy overlay instead.
void set_windows_anti_capture(bool enabled);

// Command `save_window_geometry`: stores the four values, or drops them
// with a warning when they are out of limits (still a success).
std::expected<void, std::string> save_window_geometry(int32_t x, int32_t y, uint32_t width, uint32_t height);

// What `apply_window_settings` answers: [alwaysOnTop, opacity].
struct WindowSettingsAnswer {
    bool always_on_top = false;
    double opacity = 1.0;
    std::string to_json() const;
};

// Command `apply_window_settings`: position and size from the settings,
// then the always-on-top setting; answers it with the opacity of the stored
// transparency level. A coroutine: its steps run on the blocking pool.
rt::Task<std::expected<WindowSettingsAnswer, std::string>> apply_window_settings(WindowControlPtr window);

// Arguments of `set_always_on_top`.
struct SetAlwaysOnTopArgs {
    bool always_on_top = false;
};

// Arguments of `set_window_transparency`.
struct SetWindowTransparencyArgs {
    uint8_t transparency = 0;
};

// Arguments of `set_windows_anti_capture`.
struct SetWindowsAntiCaptureArgs {
    bool enabled = false;
};

// Arguments of `save_window_geometry`.
struct SaveWindowGeometryArgs {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

}  // namespace window

template <>
struct codec::Describe<window::SetAlwaysOnTopArgs> {
    using T = window::SetAlwaysOnTopArgs;
    static constexpr std::string_view name = "SetAlwaysOnTopArgs";
    static auto fields() {
        return std::tuple{req("alwaysOnTop", &T::always_on_top)};
    }
};

template <>
struct codec::Describe<window::SetWindowTransparencyArgs> {
    using T = window::SetWindowTransparencyArgs;
    static constexpr std::string_view name = "SetWindowTransparencyArgs";
    static auto fields() {
        return std::tuple{req("transparency", &T::transparency)};
    }
};

template <>
struct codec::Describe<window::SetWindowsAntiCaptureArgs> {
    using T = window::SetWindowsAntiCaptureArgs;
    static constexpr std::string_view name = "SetWindowsAntiCaptureArgs";
    static auto fields() {
        return std::tuple{req("enabled", &T::enabled)};
    }
};

template <>
struct codec::Describe<window::SaveWindowGeometryArgs> {
    using T = window::SaveWindowGeometryArgs;
    static constexpr std::string_view name = "SaveWindowGeometryArgs";
    static auto fields() {
        return std::tuple{req("x", &T::x), req("y", &T::y), req("width", &T::width), req("height", &T::height)};
    }
};
