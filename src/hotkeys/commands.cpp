/*
 * Registers the configured hotkeys with the shortcut service and turns their presses and releases
 * into events. A registration pass reads the settings, drops the old shortcuts, empties the
 * conflict list, then tries the actions in turn and reports a line for each one tried. Refused
 * shortcuts also go into the shared HotkeyConflictList, which the query and clear commands reach
 * through the same lock.
 */
#include "hotkeys/commands.hpp"

#include <fmt/format.h>

#include "codec/record.hpp"
#include "hotkeys/accelerator.hpp"
#include "logging/log.hpp"
#include "settings/file.hpp"

namespace hotkeys {
namespace {

constexpr std::string_view kLog = "tallowmere::hotkeys";

// The payload of `hotkey-triggered`.
struct HotkeyTriggered {
    std::string action;
    std::string state;
};

}  // namespace
}  // namespace hotkeys

// A specialization of a codec template cannot be declared inside hotkeys, so that namespace is
// closed and reopened around it. It has to precede the to_json call in the handler below.
template <>
struct codec::Describe<hotkeys::HotkeyTriggered> {
    using T = hotkeys::HotkeyTriggered;
    static constexpr std::string_view name = "HotkeyTriggered";
    static auto fields() { return std::tuple{req("action", &T::action), req("state", &T::state)}; }
};

namespace hotkeys {

// The handler runs after this call has returned, so it owns its strings and a share of the
// emitter. A failed emission is logged and goes no further.
HotkeyHandler make_hotkey_handler(std::shared_ptr<util::Emitter> events, std::string action, std::string accelerator) {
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
    // Reading comes first: if it fails, the existing shortcuts and the conflict list stay as they
    // were.
    auto settings = settings::read_settings();
    if (!settings) return std::unexpected(settings.error());

    if (auto r = host.shortcuts->unregister_all(); !r) logx::warn(kLog, "Failed to unregister all shortcuts: {}", r.error());

    if (auto list = conflicts.lock()) (*list)->clear();

    const settings::Hotkeys& map = settings->hotkeys;
    std::vector<std::string> lines;
    for (std::string_view action : settings::Hotkeys::action_names()) {
        // Window transparency is off on this platform (WebKitGTK repaint
        // fault); the UI hides these two settings.
        if (action == "transparencyUp" || action == "transparencyDown") continue;
        const std::string accelerator = *map.get_value(action);

        auto combo = parse_accelerator(accelerator);
        // An accelerator that does not parse yields a report line but no conflict entry, since the
        // service was never asked.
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
        // Whatever the service's reason, a refusal is recorded as a conflict; the reason itself
        // goes only to the log. The lock is taken for each refusal and is not held while a
        // shortcut is being registered.
        logx::warn(kLog, "Failed to register hotkey {} ({}): {}", accelerator, action, registered.error());
        std::string reason;
        if (auto list = conflicts.lock()) {
            (*list)->push_back(HotkeyConflict::at(accelerator, std::string(action)));
            reason = fmt::format("Conflict detected for hotkey {} ({})", accelerator, action);
        } else {
            reason = fmt::format("Failed to lock conflicts: {}", list.error());
        }
        lines.push_back(fmt::format("✗ {}: {} - {}", action, accelerator, reason));
    }
    // Success means the settings were read and the pass finished; individual failures show only as
    // ✗ lines.
    return lines;
}

std::expected<std::vector<std::string>, std::string> register_all_hotkeys(const HotkeyHost& host,
                                                                          HotkeyConflictList& conflicts) {
    return register_all_hotkeys_impl(host, conflicts);
}

std::expected<std::vector<HotkeyConflict>, std::string> get_hotkey_conflicts(HotkeyConflictList& conflicts) {
    auto list = conflicts.lock();
    if (!list) return std::unexpected(fmt::format("Failed to lock conflicts: {}", list.error()));
    // The first * unwraps the expected and the second reaches the list; the copy is made before
    // the lock is released.
    return **list;
}

// Empties the record only; registered shortcuts are untouched.
std::expected<void, std::string> clear_hotkey_conflicts(HotkeyConflictList& conflicts) {
    auto list = conflicts.lock();
    if (!list) return std::unexpected(fmt::format("Failed to lock conflicts: {}", list.error()));
    (*list)->clear();
    return {};
}

}  // namespace hotkeys
