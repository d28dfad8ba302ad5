// Screen and window capture commands. Each call opens its own connection to
// the display server (Wayland when $WAYLAND_DISPLAY is set, else X11) and
// keeps nothing afterwards. They block while capturing and encoding.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "capture/backend.hpp"
#include "capture/types.hpp"
#include "codec/record.hpp"

namespace capture {

std::expected<std::vector<ScreenInfo>, std::string> list_screens();
std::expected<std::vector<WindowInfo>, std::string> list_windows();
// The primary monitor (or the first one) as PNG, method "fullscreen".
std::expected<CaptureResult, std::string> capture_fullscreen();
// One window, method "window"; when it cannot be captured directly, cut out
// of its monitor's capture, method "window-fallback".
std::expected<CaptureResult, std::string> capture_window(uint32_t window_id);

// Not a command. A rectangle in the pixel coordinates of the chosen
// monitor's image (clamped to it), method "region"; the answered size is the
// size of the image.
std::expected<CaptureResult, std::string> capture_region(int32_t x, int32_t y, uint32_t width, uint32_t height);

// The same on a given backend.
std::expected<std::vector<ScreenInfo>, std::string> list_screens(Backend& backend);
std::expected<std::vector<WindowInfo>, std::string> list_windows(Backend& backend);
std::expected<CaptureResult, std::string> capture_fullscreen(Backend& backend);
std::expected<CaptureResult, std::string> capture_window(Backend& backend, uint32_t window_id);

// Region capture keeps the backend's error kind: the recording probe tells
// "no capture protocol at all" apart from other failures.
std::expected<CaptureResult, CaptureError> capture_region(Backend& backend, int32_t x, int32_t y, uint32_t width,
                                                          uint32_t height);

// Arguments of `capture_window`.
struct CaptureWindowArgs {
    uint32_t window_id = 0;
};

}  // namespace capture

template <>
struct codec::Describe<capture::CaptureWindowArgs> {
    using T = capture::CaptureWindowArgs;
    static constexpr std::string_view name = "CaptureWindowArgs";
    static auto fields() {
        return std::tuple{req("windowId", &T::window_id)};
    }
};
