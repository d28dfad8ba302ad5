/*
 * Registers the hotkeys of the settings with the global-shortcut service and turns each press or
 * release into an event for the page. The command and the start-up coroutine share one pass: read
 * the settings, drop the old registrations and conflicts, then try the actions one by one and
 * collect a result line for each one tried. Refused registrations also go into the shared conflict
 * list, which is reached only through its lock. The start-up path runs the pass off its own
 * coroutine and emits the outcome as events.
 */
#include "lib/hotkey_commands.hpp"

#include <fmt/format.h>

#include "codec/record.hpp"
#include "lib/accelerator.hpp"
#include "lib/hotkeys_startup.hpp"
#include "lib/settings_codec.hpp"
#include "lib/settings_file.hpp"
#include "logging/log.hpp"
#include "runtime/async.hpp"

namespace {

constexpr std::string_view kLog = "tallowmere::hotkeys";

struct HotkeyTriggered {
    std::string action;
    std::string state;
};

}  // namespace

// Gives codec::to_json the keys of the event, as in {"action":"reset","state":"pressed"}. The
// specialisation must stand before the first to_json call on this type.
template <>
struct codec::Describe<HotkeyTriggered> {
    static constexpr std::string_view name = "HotkeyTriggered";
    static auto fields() {
        return std::tuple{req("action", &HotkeyTriggered::action), req("state", &HotkeyTriggered::state)};
    }
};

HotkeyHandler make_hotkey_handler(std::shared_ptr<Emitter> events, std::string action, std::string accelerator) {
    // The lambda outlives this call, so it owns its strings and a share of the emitter and
    // captures nothing by reference.
    return [events = std::move(events), action = std::move(action),
            accelerator = std::move(accelerator)](HotkeyState state) {
        const char* word = state == HotkeyState::Pressed ? "pressed" : "released";
        logx::debug(kLog, "Hotkey {}: {} ({})", word, action, accelerator);
        auto sent = events->emit(kHotkeyTriggeredEvent, codec::to_json(HotkeyTriggered{action, word}));
        if (!sent) logx::error(kLog, "Failed to emit hotkey event: {}", sent.error());
    };
}

std::expected<std::vector<std::string>, std::string> register_all_hotkeys_impl(const HotkeyHost& host,
                                                                               HotkeyConflictList& conflicts) {
    // Read before anything is changed: when the settings cannot be read, the old registrations and
    // the old conflict list stay as they were.
    auto settings = read_settings();
    if (!settings) return std::unexpected(settings.error());

    // A failure here is only logged, and the pass still tries each hotkey.
    if (auto r = host.shortcuts->unregister_all(); !r) logx::warn(kLog, "Failed to unregister all shortcuts: {}", r.error());

    // Starts the list afresh so that conflicts of an earlier pass do not remain beside the new
    // ones. The guard ends with this statement, so the lock is not held during the registrations
    // below.
    if (auto list = conflicts.lock()) (*list)->clear();

    const Hotkeys& map = settings->hotkeys;
    std::vector<std::string> lines;
    for (std::string_view action : Hotkeys::action_names()) {
        // Window transparency is off on this platform (WebKitGTK repaint
        // fault); the UI hides these two settings.
        if (action == "transparencyUp" || action == "transparencyDown") continue;
        // The dereference relies on action_names and get_value reading the same table, so a listed
        // name has a value here.
        const std::string accelerator = *map.get_value(action);

        // An accelerator that cannot be parsed produces a result line but no entry in the conflict
        // list, and the loop goes on with the next action.
        auto combo = parse_accelerator(accelerator);
        if (!combo) {
            lines.push_back(fmt::format("✗ {}: {} - Failed to parse shortcut '{}': {}", action, accelerator, accelerator,
                                        combo.error().display()));
            continue;
        }
        auto registered = host.shortcuts->register_shortcut(
            *combo, make_hotkey_handler(host.events, std::string(action), accelerator));
        if (registered) {
            logx::debug(kLog, "Registered hotkey: {} ({})", accelerator, action);
            lines.push_back(fmt::format("✓ {}: {}", action, accelerator));
            continue;
        }
        // Whatever the service's reason, the failure is recorded as a conflict; its own error text
        // goes only to the log, not into the result line.
        logx::warn(kLog, "Failed to register hotkey {} ({}): {}", accelerator, action, registered.error());
        std::string reason;
        if (auto list = conflicts.lock()) {
            (*list)->push_back(HotkeyConflict::at(accelerator, std::string(action)));
            reason = fmt::format("Conflict detected for hotkey {} ({})", accelerator, action);
        } else {
            // The conflict could not be stored, so the result line carries the lock's error
            // instead.
            reason = fmt::format("Failed to lock conflicts: {}", list.error());
        }
        lines.push_back(fmt::format("✗ {}: {} - {}", action, accelerator, reason));
    }
    return lines;
}

std::expected<std::vector<std::string>, std::string> register_all_hotkeys(const HotkeyHost& host,
                                                                          HotkeyConflictList& conflicts) {
    return register_all_hotkeys_impl(host, conflicts);
}

std::expected<std::vector<HotkeyConflict>, std::string> get_hotkey_conflicts(HotkeyConflictList& conflicts) {
    auto list = conflicts.lock();
    if (!list) return std::unexpected(fmt::format("Failed to lock conflicts: {}", list.error()));
    // Copies the list while the lock is held, so the caller can use the result without it.
    return **list;
}

std::expected<void, std::string> clear_hotkey_conflicts(HotkeyConflictList& conflicts) {
    auto list = conflicts.lock();
    if (!list) return std::unexpected(fmt::format("Failed to lock conflicts: {}", list.error()));
    (*list)->clear();
    return {};
}

// `host` and `conflicts` are taken by value so that the coroutine's frame keeps them across its
// suspensions; references could outlive what they refer to.
asio::awaitable<void> register_hotkeys_on_startup(HotkeyHost host, std::shared_ptr<HotkeyConflictList> conflicts,
                                                  std::chrono::milliseconds delay) {
    co_await rt::sleep_for(delay);
    // The pass reads a file and waits for the service's round trips.
    auto lines = co_await rt::offload([&] { return register_all_hotkeys_impl(host, *conflicts); });
    // On failure the page gets the same event with a list of one "ERROR: …" line, so the payload
    // is a list of strings in both cases.
    if (!lines) {
        logx::error(kLog, "Failed to register hotkeys: {}", lines.error());
        (void)host.events->emit(kHotkeyRegistrationResultsEvent,
                                codec::to_json(std::vector<std::string>{fmt::format("ERROR: {}", lines.error())}));
        co_return;
    }
    for (const auto& line : *lines) logx::debug(kLog, "Hotkey registration: {}", line);
    (void)host.events->emit(kHotkeyRegistrationResultsEvent, codec::to_json(*lines));

    // The conflicts go out after the results, and only when there are some.
    auto list = conflicts->lock();
    if (!list) co_return;
    if (!(*list)->empty()) {
        logx::warn(kLog, "Detected {} hotkey conflicts on startup", (*list)->size());
        // Emitting never waits for the page, so holding the lock here is safe.
        if (auto sent = host.events->emit(kHotkeyConflictsEvent, codec::to_json(**list)); !sent)
            logx::error(kLog, "Failed to emit conflicts event: {}", sent.error());
    }
}
