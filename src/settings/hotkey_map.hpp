// The hotkey map: one accelerator text per action, part of the settings.
// Its actions' names, their order and the member of each come from its one
// description (settings/describe.hpp).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace settings {

struct Hotkeys {
    static std::string default_capture_window() { return "Ctrl+Alt+W"; }
    static std::string default_capture_full() { return "Ctrl+Alt+F"; }
    static std::string default_capture_clipboard() { return "Ctrl+Alt+C"; }
    static std::string default_debug() { return "Ctrl+Alt+D"; }
    static std::string default_enhance() { return "Ctrl+Alt+E"; }
    static std::string default_reset_hotkey() { return "Ctrl+Alt+R"; }
    static std::string default_font_up() { return "Ctrl+Alt+="; }
    static std::string default_font_down() { return "Ctrl+Alt+-"; }
    static std::string default_transparency_up() { return "Ctrl+Alt+["; }
    static std::string default_transparency_down() { return "Ctrl+Alt+]"; }
    static std::string default_privacy_toggle() { return "Ctrl+Alt+P"; }
    static std::string default_scroll_up() { return "Ctrl+Alt+K"; }
    static std::string default_scroll_down() { return "Ctrl+Alt+J"; }
    static std::string default_scroll_left() { return "Ctrl+Alt+H"; }
    static std::string default_scroll_right() { return "Ctrl+Alt+L"; }
    static std::string default_move_window_left() { return "Ctrl+Alt+Left"; }
    static std::string default_move_window_right() { return "Ctrl+Alt+Right"; }
    static std::string default_move_window_up() { return "Ctrl+Alt+Up"; }
    static std::string default_move_window_down() { return "Ctrl+Alt+Down"; }
    static std::string default_quit() { return "Ctrl+Alt+Q"; }
    static std::string default_diagram_orientation_toggle() { return "Ctrl+Alt+O"; }

    // Declared (and written, and registered) in this order. `mode_toggle`
    // and `info` are required when reading; their values here are only
    // those of the default record.
    std::string capture_window = default_capture_window();
    std::string capture_full = default_capture_full();
    std::string capture_clipboard = default_capture_clipboard();
    std::string mode_toggle = "Ctrl+Alt+M";
    std::string debug = default_debug();
    std::string enhance = default_enhance();
    std::string reset = default_reset_hotkey();
    std::string font_up = default_font_up();
    std::string font_down = default_font_down();
    std::string transparency_up = default_transparency_up();
    std::string transparency_down = default_transparency_down();
    std::string privacy_toggle = default_privacy_toggle();
    std::string info = "Ctrl+Alt+I";
    std::string scroll_up = default_scroll_up();
    std::string scroll_down = default_scroll_down();
    std::string scroll_left = default_scroll_left();
    std::string scroll_right = default_scroll_right();
    std::string move_window_left = default_move_window_left();
    std::string move_window_right = default_move_window_right();
    std::string move_window_up = default_move_window_up();
    std::string move_window_down = default_move_window_down();
    std::string quit = default_quit();
    std::string diagram_orientation_toggle = default_diagram_orientation_toggle();

    static constexpr size_t kCount = 23;
    // The JSON keys of the actions, in declared order.
    static const std::array<std::string_view, kCount>& action_names();

    // The stored accelerator of an action given by its exact JSON key
    // (no aliases, case counts); nothing for any other text.
    std::optional<std::string> get_value(std::string_view action) const;
    // The same, writable; nullptr for an unknown action.
    std::string* field(std::string_view action);

    bool operator==(const Hotkeys&) const = default;
};

}  // namespace settings
