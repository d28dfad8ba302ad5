#include "hotkeys/startup.hpp"

// g++ 12 wrongly reports -Wmismatched-new-delete for Asio coroutine frames.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <fmt/format.h>

#include "codec/record.hpp"
#include "logging/log.hpp"
#include "runtime/async.hpp"

namespace hotkeys {
namespace {
constexpr std::string_view kLog = "tallowmere::hotkeys";
}

asio::awaitable<void> register_hotkeys_on_startup(HotkeyHost host, std::shared_ptr<HotkeyConflictList> conflicts,
                                                  std::chrono::milliseconds delay) {
    co_await rt::sleep_for(delay);
    // The pass reads a file and waits for the service's round trips.
    auto lines = co_await rt::offload([&] { return register_all_hotkeys_impl(host, *conflicts); });
    if (!lines) {
        logx::error(kLog, "Failed to register hotkeys: {}", lines.error());
        (void)host.events->emit(kHotkeyRegistrationResultsEvent,
                                codec::to_json(std::vector<std::string>{fmt::format("ERROR: {}", lines.error())}));
        co_return;
    }
    for (const auto& line : *lines) logx::debug(kLog, "Hotkey registration: {}", line);
    (void)host.events->emit(kHotkeyRegistrationResultsEvent, codec::to_json(*lines));

    auto list = conflicts->lock();
    if (!list) co_return;
    if (!(*list)->empty()) {
        logx::warn(kLog, "Detected {} hotkey conflicts on startup", (*list)->size());
        // Emitting never waits for the page, so holding the lock here is safe.
        if (auto sent = host.events->emit(kHotkeyConflictsEvent, codec::to_json(**list)); !sent)
            logx::error(kLog, "Failed to emit conflicts event: {}", sent.error());
    }
}

}  // namespace hotkeys
