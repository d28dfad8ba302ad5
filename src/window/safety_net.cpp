#include "window/safety_net.hpp"

// g++ 12 wrongly reports -Wmismatched-new-delete for Asio coroutine frames.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "logging/log.hpp"

namespace window {
namespace {
constexpr std::string_view kLog = "tallowmere::window";
}

rt::Task<void> window_reveal_safety_net(WindowControlPtr window, std::chrono::milliseconds delay) {
    co_await rt::sleep_for(delay);
    auto reveal = [window] {
        if (auto visible = window->is_visible(); visible && !*visible)
            logx::warn(kLog, "Window safety net fired — JS-driven reveal did not complete within 6 s");
        (void)window->show();
    };
    co_await rt::offload(std::move(reveal));
}

}  // namespace window
