// What the capture commands answer to the web UI.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "codec/record.hpp"

namespace capture {

// One monitor on the virtual screen.
struct ScreenInfo {
    uint32_t id = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool is_primary = false;
};

// One capturable top-level window.
struct WindowInfo {
    uint32_t id = 0;
    std::string title;
    std::string app_name;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// A captured image: `data` is the PNG file as base64 text, without prefix.
struct CaptureResult {
    std::string data;
    uint32_t width = 0;
    uint32_t height = 0;
    std::string method;  // "fullscreen", "window", "window-fallback" or "region"
};

}  // namespace capture

template <>
struct codec::Describe<capture::ScreenInfo> {
    static constexpr std::string_view name = "ScreenInfo";
    static auto fields() {
        using T = capture::ScreenInfo;
        return std::tuple{req("id", &T::id),        req("x", &T::x),           req("y", &T::y),
                          req("width", &T::width), req("height", &T::height), req("is_primary", &T::is_primary)};
    }
};

template <>
struct codec::Describe<capture::WindowInfo> {
    static constexpr std::string_view name = "WindowInfo";
    static auto fields() {
        using T = capture::WindowInfo;
        return std::tuple{req("id", &T::id), req("title", &T::title), req("app_name", &T::app_name),
                          req("x", &T::x),   req("y", &T::y),         req("width", &T::width),
                          req("height", &T::height)};
    }
};

template <>
struct codec::Describe<capture::CaptureResult> {
    static constexpr std::string_view name = "CaptureResult";
    static auto fields() {
        using T = capture::CaptureResult;
        return std::tuple{req("data", &T::data), req("width", &T::width), req("height", &T::height),
                          req("method", &T::method)};
    }
};
