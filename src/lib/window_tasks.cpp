/*
 * Runs window work as coroutines that sleep without holding a blocking thread and offload each
 * window call.
 */
#include "lib/window_tasks.hpp"

// g++ 12 wrongly reports -Wmismatched-new-delete for Asio coroutine frames.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <fmt/format.h>

#include "logging/log.hpp"

namespace {
constexpr std::string_view kLog = "tallowmere::window";
}

rt::Task<std::expected<geometry::WindowSettingsAnswer, std::string>> apply_window_settings(WindowControlPtr window) {
    auto restore = [window] { return geometry::restore_window_geometry(*window); };
    // The settings this returns also supply the pin state and the opacity below, so the whole
    // answer comes from one read.
    std::expected<settings::Settings, std::string> settings = co_await rt::offload(std::move(restore));
    if (!settings) co_return std::unexpected(settings.error());

    co_await rt::sleep_for(std::chrono::milliseconds(50));

    const bool on_top = settings->ui.always_on_top;
    // Both captures are copies, so the offloaded job holds its own window handle and flag.
    auto pin = [window, on_top] { return window->set_always_on_top(on_top); };
    shell::WinResult<> pinned = co_await rt::offload(std::move(pin));
    if (!pinned) co_return std::unexpected(fmt::format("Failed to set always on top: {}", pinned.error()));
    co_return geometry::WindowSettingsAnswer{on_top, geometry::opacity_for_level(settings->ui.current_transparency)};
}

rt::Task<void> window_reveal_safety_net(WindowControlPtr window, std::chrono::milliseconds delay) {
    co_await rt::sleep_for(delay);
    // An unreadable visibility gives no warning, but show() is called in every case, and its
    // result is dropped.
    auto reveal = [window] {
        if (auto visible = window->is_visible(); visible && !*visible)
            logx::warn(kLog, "Window safety net fired — JS-driven reveal did not complete within 6 s");
        (void)window->show();
    };
    co_await rt::offload(std::move(reveal));
}
