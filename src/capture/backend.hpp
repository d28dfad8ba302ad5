// The platform side of capture: list monitors and windows, grab pixels.
// One backend talks to one display server; the commands in capture.hpp make
// a fresh one per call from the environment, tests build their own.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "capture/image.hpp"

namespace capture {

template <class T>
using Attr = std::expected<T, std::string>;

struct Rect {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct Monitor {
    uint32_t id = 0;
    std::string name;
    Rect rect;  // on the virtual screen
    bool primary = false;
};

// Attributes are read separately and may fail separately (a window can go
// away half-way through the listing).
struct Window {
    uint32_t id = 0;
    Attr<std::string> title;
    Attr<std::string> app_name;
    Attr<Rect> geometry;  // position on the virtual screen and size
};

// Error kinds a caller may need to tell apart.
enum class Failure {
    Other,
    Unsupported,  // the display server offers no way to capture (probe answer)
};

struct CaptureError {
    Failure kind = Failure::Other;
    std::string message;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::expected<std::vector<Monitor>, std::string> monitors() = 0;
    virtual std::expected<std::vector<Window>, std::string> windows() = 0;
    virtual Attr<Rect> window_geometry(uint32_t id) = 0;
    // `monitor` comes from monitors() of the same backend.
    virtual std::expected<Image, CaptureError> capture_monitor(const Monitor& monitor) = 0;
    virtual std::expected<Image, std::string> capture_window(uint32_t id) = 0;
};

// X11 through xcb; `display` as in $DISPLAY (empty: the environment's).
std::unique_ptr<Backend> make_x11_backend(std::string display = {});

struct WaylandOptions {
    std::string display;       // as in $WAYLAND_DISPLAY (empty: the environment's)
    bool allow_portal = true;  // without wlr-screencopy, ask the screenshot portal
    std::string x11_display;   // for windows, which only XWayland can list
};

// Monitors and their capture through Wayland (wlr-screencopy, else the
// screenshot portal); windows through XWayland.
std::unique_ptr<Backend> make_wayland_backend(WaylandOptions options = {});

// Wayland when $WAYLAND_DISPLAY is set, else X11.
std::unique_ptr<Backend> make_default_backend();

}  // namespace capture
