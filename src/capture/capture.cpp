/*
 * Lists monitors and windows and turns screen content into base64 PNG text with its pixel size and
 * a tag naming the way it was taken. Each command exists twice: one form works on a given backend,
 * the other makes a backend from the environment for that single call and forwards to the first. A
 * capture picks a monitor or finds a window, grabs the pixels, crops them if needed and encodes
 * them. If a window cannot be grabbed directly, its area is cut out of a monitor capture instead.
 * Failures come back as text that names the failed step.
 */
#include "capture/capture.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "logging/log.hpp"

namespace capture {
namespace {

constexpr std::string_view kLog = "tallowmere::capture";

// The primary monitor, else the first; failures carry the backend's text.
struct MonitorChoice {
    // Kept as a kind, not a finished message, so each caller can word its own error. `error` is
    // filled only for List, and `monitor` is meaningful only for None.
    enum class Fail { None, List, Empty } fail = Fail::None;
    std::string error;
    Monitor monitor;
};

MonitorChoice choose_monitor(Backend& backend) {
    MonitorChoice c;
    auto list = backend.monitors();
    if (!list) {
        c.fail = MonitorChoice::Fail::List;
        c.error = list.error();
        return c;
    }
    if (list->empty()) {
        c.fail = MonitorChoice::Fail::Empty;
        return c;
    }
    // If several monitors claim to be primary, the first in the backend's order wins. The choice
    // is copied, since the list ends with this function.
    auto it = std::find_if(list->begin(), list->end(), [](const Monitor& m) { return m.primary; });
    c.monitor = it != list->end() ? *it : list->front();
    return c;
}

// Where a rectangle of the virtual screen (or of the image) lies in the
// image, clamped so that at least one pixel is inside.
struct CropBox {
    uint32_t left, top, width, height;
};

// `w` and `h` must be at least 1, otherwise the upper bound of the clamp falls below its lower
// bound, which std::clamp does not allow; callers reject empty images first. In an image 1920
// wide, x 1900 with width 100 gives left 1900 and width 20, while x 5000 gives left 1919 and width
// 1.
CropBox clamp_box(int64_t x, int64_t y, int64_t width, int64_t height, uint32_t w, uint32_t h) {
    CropBox b;
    b.left = static_cast<uint32_t>(std::clamp<int64_t>(x, 0, int64_t{w} - 1));
    b.top = static_cast<uint32_t>(std::clamp<int64_t>(y, 0, int64_t{h} - 1));
    // `left` is at most w - 1, so the remaining width is at least 1. The outer max covers a
    // requested width of 0.
    b.width = static_cast<uint32_t>(std::max<int64_t>(1, std::min<int64_t>(int64_t{w} - b.left, width)));
    b.height = static_cast<uint32_t>(std::max<int64_t>(1, std::min<int64_t>(int64_t{h} - b.top, height)));
    return b;
}

std::expected<std::string, std::string> encode(const Image& img) {
    auto png = encode_png(img);
    if (!png) return std::unexpected(png.error());
    return base64_encode(*png);
}

// Works from a picture of the chosen monitor, so the result shows what is visible in the window's
// area, including anything lying on top of it. Errors say "for fallback" where the same step also
// exists in a direct capture.
std::expected<CaptureResult, std::string> capture_window_via_screen_fallback(Backend& backend, const Window& window) {
    logx::debug(kLog, "Using screen capture fallback for window");
    auto choice = choose_monitor(backend);
    if (choice.fail == MonitorChoice::Fail::List)
        return std::unexpected(fmt::format("Failed to enumerate monitors for fallback: {}", choice.error));
    if (choice.fail == MonitorChoice::Fail::Empty) return std::unexpected(std::string("No monitors detected for fallback"));

    auto screen = backend.capture_monitor(choice.monitor);
    if (!screen) return std::unexpected(fmt::format("Failed to capture monitor for fallback: {}", screen.error().message));
    const uint32_t W = screen->width, H = screen->height;

    // The position is queried anew instead of taken from the listing, whose geometry may hold an
    // error.
    auto geo = backend.window_geometry(window.id);
    if (!geo) {
        // Position and size come from one query; report the first field.
        return std::unexpected(fmt::format("Failed to get window X coordinate: {}", geo.error()));
    }
    // Has to come before clamp_box, which cannot handle an empty image.
    if (W == 0 || H == 0) return std::unexpected(std::string("Cannot crop from empty screen capture"));

    // Window coordinates are on the virtual screen; the image starts at the
    // monitor's origin and may be scaled (HiDPI outputs).
    const Rect& mon = choice.monitor.rect;
    // Image pixels per screen unit; a monitor reported with size 0 counts as unscaled, which
    // avoids dividing by zero. A monitor at x 1920, 1920 wide and captured 3840 wide, has factor
    // 2: a window at x 2020 and 800 wide starts at pixel (2020 - 1920) * 2 = 200 and is 1600
    // pixels wide.
    const double sx = mon.width ? double(W) / mon.width : 1.0;
    const double sy = mon.height ? double(H) / mon.height : 1.0;
    // The subtraction is done in 64 bits, because the difference of two 32-bit coordinates can
    // exceed 32 bits.
    auto box = clamp_box(std::llround((int64_t{geo->x} - mon.x) * sx), std::llround((int64_t{geo->y} - mon.y) * sy),
                         std::llround(geo->width * sx), std::llround(geo->height * sy), W, H);
    Image cut = crop(*screen, box.left, box.top, box.width, box.height);
    auto data = encode(cut);
    if (!data) return std::unexpected(fmt::format("Failed to encode PNG: {}", data.error()));
    logx::debug(kLog, "Window capture via fallback complete: {}x{} ({} bytes)", cut.width, cut.height, data->size());
    return CaptureResult{std::move(*data), cut.width, cut.height, "window-fallback"};
}

std::unique_ptr<Backend> backend_from_environment() { return make_default_backend(); }

}  // namespace

// An empty monitor list is a success with an empty result here, whereas the capture commands treat
// it as an error.
std::expected<std::vector<ScreenInfo>, std::string> list_screens(Backend& backend) {
    auto list = backend.monitors();
    if (!list) return std::unexpected(fmt::format("Failed to enumerate monitors: {}", list.error()));
    std::vector<ScreenInfo> out;
    out.reserve(list->size());
    for (const Monitor& m : *list)
        out.push_back({m.id, m.rect.x, m.rect.y, m.rect.width, m.rect.height, m.primary});
    return out;
}

// One unreadable window does not spoil the listing: its failed attributes are logged and the loop
// goes on. Only a failure to list at all is returned as an error.
std::expected<std::vector<WindowInfo>, std::string> list_windows(Backend& backend) {
    logx::debug(kLog, "Enumerating windows");
    auto list = backend.windows();
    if (!list) return std::unexpected(fmt::format("Failed to enumerate windows: {}", list.error()));
    std::vector<WindowInfo> out;
    for (const Window& w : *list) {
        std::string title;
        if (w.title) title = *w.title;
        else logx::warn(kLog, "Failed to get title for window {}: {}", w.id, w.title.error());
        uint32_t width = 0, height = 0;
        if (w.geometry) {
            width = w.geometry->width;
            height = w.geometry->height;
        } else {
            logx::warn(kLog, "Failed to get width for window {}: {}", w.id, w.geometry.error());
            logx::warn(kLog, "Failed to get height for window {}: {}", w.id, w.geometry.error());
            // Without a size the filter below cannot decide, and the geometry read at the end of
            // the loop needs a value.
            continue;
        }
        // A title that could not be read is still empty here, so such a window is dropped like an
        // untitled one. Both sides must reach 100: a window of 99x500 is left out, one of 100x100
        // stays.
        if (title.empty() || width < 100 || height < 100) continue;

        // A missing application name does not exclude the window; it is listed with an empty one.
        std::string app_name;
        if (w.app_name) app_name = *w.app_name;
        else logx::warn(kLog, "Failed to get app_name for window {}: {}", w.id, w.app_name.error());
        out.push_back({w.id, std::move(title), std::move(app_name), w.geometry->x, w.geometry->y, width, height});
    }
    return out;
}

std::expected<CaptureResult, std::string> capture_fullscreen(Backend& backend) {
    logx::debug(kLog, "Starting full-screen capture");
    auto choice = choose_monitor(backend);
    if (choice.fail == MonitorChoice::Fail::List)
        return std::unexpected(fmt::format("Failed to enumerate monitors: {}", choice.error));
    if (choice.fail == MonitorChoice::Fail::Empty) return std::unexpected(std::string("No monitors detected"));
    const Monitor& m = choice.monitor;
    logx::debug(kLog, "Capturing monitor: {} ({}x{})", m.id, m.rect.width, m.rect.height);

    // Grabbing and encoding are timed separately, so the log shows which of the two was slow.
    const auto start = std::chrono::steady_clock::now();
    auto img = backend.capture_monitor(m);
    if (!img) return std::unexpected(fmt::format("Failed to capture monitor: {}", img.error().message));
    const auto grabbed = std::chrono::steady_clock::now();
    auto data = encode(*img);
    if (!data) return std::unexpected(fmt::format("Failed to encode PNG: {}", data.error()));
    const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    logx::debug(kLog, "Capture complete: {}x{} ({} bytes; grab {} ms, encode {} ms)", img->width, img->height,
                data->size(), ms(grabbed - start), ms(std::chrono::steady_clock::now() - grabbed));
    return CaptureResult{std::move(*data), img->width, img->height, "fullscreen"};
}

// Searches the backend's full list, without the title and size filter of list_windows, so a small
// or untitled window can be captured by its id.
std::expected<CaptureResult, std::string> capture_window(Backend& backend, uint32_t window_id) {
    logx::debug(kLog, "Capturing window with ID: {}", window_id);
    auto list = backend.windows();
    if (!list) return std::unexpected(fmt::format("Failed to enumerate windows: {}", list.error()));
    auto it = std::find_if(list->begin(), list->end(), [&](const Window& w) { return w.id == window_id; });
    if (it == list->end()) return std::unexpected(fmt::format("Window with ID {} not found", window_id));
    // Refers into `list`, which lives until the function returns and so also covers the fallback
    // call.
    const Window& w = *it;

    // Title, application name and size serve only the log lines here; failing to read them does
    // not stop the capture.
    std::string title, app_name;
    if (w.title) title = *w.title;
    else logx::warn(kLog, "Failed to get title for window {}: {}", w.id, w.title.error());
    if (w.app_name) app_name = *w.app_name;
    else logx::warn(kLog, "Failed to get app_name for window {}: {}", w.id, w.app_name.error());
    uint32_t width = 0, height = 0;
    if (w.geometry) {
        width = w.geometry->width;
        height = w.geometry->height;
    } else {
        logx::warn(kLog, "Failed to get width for window {} (title: '{}', app: '{}'): {}", w.id, title, app_name,
                   w.geometry.error());
        logx::warn(kLog, "Failed to get height for window {} (title: '{}', app: '{}'): {}", w.id, title, app_name,
                   w.geometry.error());
    }
    logx::debug(kLog, "Capturing window: {} ({}) - {}x{}", title, app_name, width, height);

    auto img = backend.capture_window(w.id);
    if (!img) {
        logx::warn(kLog, "Failed to capture window directly: {}. Attempting fallback.", img.error());
        // The fallback's result or error becomes the final answer; the reason the direct attempt
        // failed is only logged.
        return capture_window_via_screen_fallback(backend, w);
    }
    auto data = encode(*img);
    if (!data) return std::unexpected(fmt::format("Failed to encode PNG: {}", data.error()));
    logx::debug(kLog, "Window capture complete: {}x{} ({} bytes)", img->width, img->height, data->size());
    return CaptureResult{std::move(*data), img->width, img->height, "window"};
}

// The coordinates are pixels of the captured monitor image, so unlike in the window fallback no
// monitor origin is subtracted and no scale applied. A region partly outside is cut down to the
// image, not refused.
std::expected<CaptureResult, CaptureError> capture_region(Backend& backend, int32_t x, int32_t y, uint32_t width,
                                                          uint32_t height) {
    auto fail = [](std::string text) { return std::unexpected(CaptureError{Failure::Other, std::move(text)}); };
    logx::debug(kLog, "Starting region capture: ({}, {}) {}x{}", x, y, width, height);
    auto choice = choose_monitor(backend);
    if (choice.fail == MonitorChoice::Fail::List) return fail(fmt::format("Failed to enumerate monitors: {}", choice.error));
    if (choice.fail == MonitorChoice::Fail::Empty) return fail("No monitors detected");
    auto img = backend.capture_monitor(choice.monitor);
    if (!img) {
        // Passes on the backend's failure kind, so a caller can tell a display server without
        // capture support from other errors; the remaining failures here are Other.
        return std::unexpected(
            CaptureError{img.error().kind, fmt::format("Failed to capture monitor: {}", img.error().message)});
    }
    if (img->empty()) return fail("Cannot crop from empty image");

    // In a 1920x1080 image, a region at (1800, 1000) of 300x200 becomes 120x80. The result reports
    // this cut size, which can differ from the requested one.
    auto box = clamp_box(x, y, width, height, img->width, img->height);
    Image cut = crop(*img, box.left, box.top, box.width, box.height);
    auto data = encode(cut);
    if (!data) return fail(fmt::format("Failed to encode PNG: {}", data.error()));
    logx::debug(kLog, "Region capture complete: {}x{} ({} bytes)", cut.width, cut.height, data->size());
    return CaptureResult{std::move(*data), cut.width, cut.height, "region"};
}

// The temporary backend lives until the end of the full expression, thus through the whole call;
// the same holds for the forwarding functions below.
std::expected<std::vector<ScreenInfo>, std::string> list_screens() { return list_screens(*backend_from_environment()); }

std::expected<std::vector<WindowInfo>, std::string> list_windows() { return list_windows(*backend_from_environment()); }

std::expected<CaptureResult, std::string> capture_fullscreen() {
    return capture_fullscreen(*backend_from_environment());
}

std::expected<CaptureResult, std::string> capture_window(uint32_t window_id) {
    return capture_window(*backend_from_environment(), window_id);
}

// Reduces the error to its text, so callers of this form do not see the failure kind.
std::expected<CaptureResult, std::string> capture_region(int32_t x, int32_t y, uint32_t width, uint32_t height) {
    auto r = capture_region(*backend_from_environment(), x, y, width, height);
    if (!r) return std::unexpected(std::move(r.error().message));
    // The two expected types differ in their error, so the value is moved out and wrapped again,
    // sparing a copy of the image text.
    return std::move(*r);
}

}  // namespace capture
