// A headless sway for one test, with or without XWayland. Sway refuses to
// run as root, so as root it runs under the "nobody" account (the test, as
// root, still reaches its sockets; XWayland lets root in through xhost).
// Stopped, its folder removed, when the object goes.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "capture/image.hpp"

namespace support {

struct SwayOptions {
    bool xwayland = false;
    // Every window floats (at the size it asks for) instead of being tiled.
    bool floating = false;
};

struct SwayRect {
    int x = 0, y = 0, width = 0, height = 0;
};

class HeadlessSway {
public:
    // One 1280x720 output. Waits until the compositor (and XWayland, when
    // asked for) accepts clients; the error says why it could not start,
    // starting with "not installed:" when a program is missing.
    static std::expected<std::unique_ptr<HeadlessSway>, std::string> start(SwayOptions options = {});
    ~HeadlessSway();
    HeadlessSway(const HeadlessSway&) = delete;
    HeadlessSway& operator=(const HeadlessSway&) = delete;

    // An absolute socket path works as a WAYLAND_DISPLAY value.
    const std::string& socket() const { return socket_; }
    // XWayland's ":N", when it runs.
    const std::optional<std::string>& x_display() const { return x_display_; }

    // The content area of the window that process `pid` shows, as sway
    // placed it; nothing while sway shows no such window.
    std::optional<SwayRect> window_of(pid_t pid) const;
    // The output through screencopy.
    std::expected<capture::Image, std::string> screenshot() const;
    // What sway logged.
    std::string log() const;

private:
    HeadlessSway() = default;
    pid_t pid_ = -1;
    std::filesystem::path dir_;
    std::string socket_;
    std::optional<std::string> x_display_;
};

}  // namespace support
