// The start-up task of the global hotkeys. Separate from commands.hpp
// because it brings in the coroutine types of the run time.
#pragma once

#include <chrono>
#include <memory>

#include <asio/awaitable.hpp>

#include "hotkeys/commands.hpp"

namespace hotkeys {

// Waits `delay`, runs the registration pass (on the blocking pool), logs and
// emits `hotkey-registration-results` (its lines, or the one line
// "ERROR: {}"), then `hotkey-conflicts` with a copy of the list when the
// pass left any. Spawn it once with rt::spawn_task; it never retries.
asio::awaitable<void> register_hotkeys_on_startup(HotkeyHost host, std::shared_ptr<HotkeyConflictList> conflicts,
                                                  std::chrono::milliseconds delay = std::chrono::milliseconds(500));

}  // namespace hotkeys
