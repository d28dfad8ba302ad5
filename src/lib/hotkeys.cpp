/*
 * Ties the action names to the string fields of Hotkeys through one table. Listing the names,
 * reading a value and getting a field to write all use that table, so they agree on which actions
 * exist. Conflict records with a textual time stamp are built here too.
 */
#include "lib/hotkeys.hpp"

#include <utility>

namespace {

using Member = std::string Hotkeys::*;

struct Entry {
    std::string_view name;
    Member member;
};

// The order here is the order action_names reports and hotkeys are registered in. A new action
// needs an entry and a larger kCount: with fewer entries than kCount the rest would have an empty
// name and a null member.
constexpr std::array<Entry, Hotkeys::kCount> kEntries{{
    {"captureWindow", &Hotkeys::capture_window},
    {"captureFull", &Hotkeys::capture_full},
    {"captureClipboard", &Hotkeys::capture_clipboard},
    {"modeToggle", &Hotkeys::mode_toggle},
    {"debug", &Hotkeys::debug},
    {"enhance", &Hotkeys::enhance},
    {"reset", &Hotkeys::reset},
    {"fontUp", &Hotkeys::font_up},
    {"fontDown", &Hotkeys::font_down},
    {"transparencyUp", &Hotkeys::transparency_up},
    {"transparencyDown", &Hotkeys::transparency_down},
    {"privacyToggle", &Hotkeys::privacy_toggle},
    {"info", &Hotkeys::info},
    {"scrollUp", &Hotkeys::scroll_up},
    {"scrollDown", &Hotkeys::scroll_down},
    {"scrollLeft", &Hotkeys::scroll_left},
    {"scrollRight", &Hotkeys::scroll_right},
    {"moveWindowLeft", &Hotkeys::move_window_left},
    {"moveWindowRight", &Hotkeys::move_window_right},
    {"moveWindowUp", &Hotkeys::move_window_up},
    {"moveWindowDown", &Hotkeys::move_window_down},
    {"quit", &Hotkeys::quit},
    {"diagramOrientationToggle", &Hotkeys::diagram_orientation_toggle},
}};

// Compares names exactly, case included. An unknown name gives a null member pointer, which
// callers must test before using it.
Member find(std::string_view action) {
    for (const auto& e : kEntries)
        if (e.name == action) return e.member;
    return nullptr;
}

}  // namespace

const std::array<std::string_view, Hotkeys::kCount>& Hotkeys::action_names() {
    static const auto names = [] {
        std::array<std::string_view, kCount> out{};
        for (size_t k = 0; k < kCount; ++k) out[k] = kEntries[k].name;
        return out;
    }();
    return names;
}

std::optional<std::string> Hotkeys::get_value(std::string_view action) const {
    Member m = find(action);
    if (!m) return std::nullopt;
    return this->*m;
}

// Points into this object, so it is valid only as long as the object is; null for an unknown
// action.
std::string* Hotkeys::field(std::string_view action) {
    Member m = find(action);
    return m ? &(this->*m) : nullptr;
}

HotkeyConflict HotkeyConflict::at(std::string hotkey, std::string action, std::chrono::system_clock::time_point when) {
    // The fraction of a second is dropped, and a time before the epoch becomes "0".
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    return {std::move(hotkey), std::move(action), std::to_string(secs < 0 ? 0 : secs)};
}
