// The registration pass of the global hotkeys and the three hotkey commands.
// The command table answers a list of lines as a JSON array of strings, a list
// of conflicts as a JSON array of HotkeyConflict, nothing as null.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hotkeys/conflicts.hpp"
#include "shell/global_shortcut.hpp"
#include "util/emitter.hpp"

namespace hotkeys {

using shell::HotkeyHandler;
using shell::HotkeyState;
using shell::ShortcutRegistrar;

// What the hotkey code uses of the application: where combinations are
// registered and where events go. Handlers keep a share of the emitter.
struct HotkeyHost {
    std::shared_ptr<ShortcutRegistrar> shortcuts;
    std::shared_ptr<util::Emitter> events;
};

inline constexpr std::string_view kHotkeyTriggeredEvent = "hotkey-triggered";
inline constexpr std::string_view kHotkeyRegistrationResultsEvent = "hotkey-registration-results";
inline constexpr std::string_view kHotkeyConflictsEvent = "hotkey-conflicts";

// The registration pass: reads the settings, releases every combination,
// empties the list, then registers each action of the map but the two
// transparency ones, in map order. Answers one line per action tried
// ("✓ action: accelerator" or "✗ action: accelerator - reason"); refusals
// of the service become list entries. Fails only when the settings cannot
// be read (their error text; nothing else changes then).
std::expected<std::vector<std::string>, std::string> register_all_hotkeys_impl(const HotkeyHost& host,
                                                                               HotkeyConflictList& conflicts);

// Command `register_all_hotkeys`: the pass; its lines or its error text.
std::expected<std::vector<std::string>, std::string> register_all_hotkeys(const HotkeyHost& host,
                                                                          HotkeyConflictList& conflicts);

// Command `get_hotkey_conflicts`: a copy of the list, or
// "Failed to lock conflicts: {}".
std::expected<std::vector<HotkeyConflict>, std::string> get_hotkey_conflicts(HotkeyConflictList& conflicts);

// Command `clear_hotkey_conflicts`: empties the list (registrations stay),
// or "Failed to lock conflicts: {}".
std::expected<void, std::string> clear_hotkey_conflicts(HotkeyConflictList& conflicts);

// The handler registered for one action: logs and emits `hotkey-triggered`
// {"action", "state"} on each press and release.
HotkeyHandler make_hotkey_handler(std::shared_ptr<util::Emitter> events, std::string action, std::string accelerator);

}  // namespace hotkeys
