#include "window/commands.hpp"

// g++ 12 wrongly reports -Wmismatched-new-delete for Asio coroutine frames.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <fmt/format.h>

#include "codec/json.hpp"
#include "logging/log.hpp"
#include "settings/file.hpp"
#include "window/geometry.hpp"

namespace window {
namespace {
constexpr std::string_view kLog = "tallowmere::window";
}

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

double set_window_transparency(uint8_t transparency) { return opacity_for_level(transparency); }

void set_windows_anti_capture(bool) {}

std::expected<void, std::string> save_window_geometry(int32_t x, int32_t y, uint32_t width, uint32_t height) {
    if (width > kSaveMaxWidth || height > kSaveMaxHeight) {
        logx::warn(kLog, "Ignoring corrupted window geometry: {}x{} (max allowed: {}x{})", width, height,
                   kSaveMaxWidth, kSaveMaxHeight);
        return {};
    }
    if (width < kSaveMinWidth || height < kSaveMinHeight) {
        logx::warn(kLog, "Ignoring too-small window geometry: {}x{} (min allowed: {}x{})", width, height,
                   kSaveMinWidth, kSaveMinHeight);
        return {};
    }
    if (!position_in_range(x, y)) {
        logx::warn(kLog, "Ignoring out-of-bounds window position: ({}, {})", x, y);
        return {};
    }
    auto saved = settings::update_settings([&](settings::Settings& s) {
        s.ui.window_x = x;
        s.ui.window_y = y;
        s.ui.window_width = width;
        s.ui.window_height = height;
    });
    if (!saved) return std::unexpected(saved.error());
    return {};
}

std::string WindowSettingsAnswer::to_json() const {
    codec::Writer w;
    w.begin_array();
    w.boolean(always_on_top);
    w.f64(opacity);
    w.end_array();
    return w.take();
}

rt::Task<std::expected<WindowSettingsAnswer, std::string>> apply_window_settings(WindowControlPtr window) {
    auto restore = [window] { return restore_window_geometry(*window); };
    std::expected<settings::Settings, std::string> settings = co_await rt::offload(std::move(restore));
    if (!settings) co_return std::unexpected(settings.error());

    // No pause before the always-on-top state: GTK sends it after the move
    // and resize on the same X connection, so the window manager takes them
    // in that order (and the window has had the state since it was made).
    // The page waits for this answer before it shows itself.
    const bool on_top = settings->ui.always_on_top;
    auto pin = [window, on_top] { return window->set_always_on_top(on_top); };
    shell::WinResult<> pinned = co_await rt::offload(std::move(pin));
    if (!pinned) co_return std::unexpected(fmt::format("Failed to set always on top: {}", pinned.error()));
    co_return WindowSettingsAnswer{on_top, opacity_for_level(settings->ui.current_transparency)};
}

}  // namespace window
