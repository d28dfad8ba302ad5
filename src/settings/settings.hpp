// The user's whole configuration, as stored in settings.json: the record,
// its defaults, its JSON form and the rules a saved record must meet.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/value.hpp"
#include "settings/hotkey_map.hpp"

namespace settings {

struct UiSettings {
    static std::string default_code_theme() { return "oneDark"; }
    static std::string default_design_theme() { return "Paper"; }
    static std::string default_code_language() { return "python"; }
    static std::string default_design_code_theme() { return "oneLight"; }

    std::string mode = "coding";
    std::string coding_theme = "GitHubDark";  // also read as "theme"
    std::string design_theme = default_design_theme();
    float font_scale = 1.0f;
    uint8_t transparency_step = 2;
    bool always_on_top = true;
    uint8_t current_transparency = 7;  // 0 opaque … 9
    bool show_status_hud = false;
    std::string code_theme = default_code_theme();
    std::string code_language = default_code_language();
    std::optional<int32_t> window_x;
    std::optional<int32_t> window_y;
    std::optional<uint32_t> window_width;
    std::optional<uint32_t> window_height;
    bool use_native_wayland = false;
    bool match_console_to_app_theme = false;
    std::string design_code_theme = default_design_code_theme();
    bool match_design_console_to_app_theme = false;
    bool show_button_hints = true;

    bool operator==(const UiSettings&) const = default;
};

struct LlmSettings {
    // The catalogue's primary model for coding mode, at the moment of asking.
    static std::string default_model();
    static std::string default_language() { return "English"; }
    static std::string default_design_level() { return "Senior"; }
    static std::string default_coding_verbosity() { return "normal"; }
    static std::string default_design_verbosity() { return "normal"; }
    static std::string default_diagram_orientation() { return "TB"; }

    std::string model = default_model();
    float temperature = 0.2f;
    uint32_t max_tokens = 32123;
    std::string language = default_language();
    std::string design_level = default_design_level();
    std::string coding_verbosity = default_coding_verbosity();
    std::string design_verbosity = default_design_verbosity();
    std::string diagram_orientation = default_diagram_orientation();  // also read as "diagramDirection"

    bool operator==(const LlmSettings&) const = default;
};

enum class RecordingDetectionMethod : uint8_t { Auto, Process, Disabled };

struct PrivacySettings {
    bool windows_exclude_from_capture = true;
    bool auto_overlay_on_recording = true;
    bool redact_tool_enabled = false;
    bool overlay_default_enabled = false;
    RecordingDetectionMethod recording_detection_method = RecordingDetectionMethod::Auto;

    bool operator==(const PrivacySettings&) const = default;
};

struct ExportSettings {
    bool enable_rtf_export = false;

    bool operator==(const ExportSettings&) const = default;
};

struct Settings {
    Hotkeys hotkeys;
    UiSettings ui;
    LlmSettings llm;
    PrivacySettings privacy;
    ExportSettings export_;  // key "export"

    // Every default; touches no file.
    static Settings defaults() { return Settings{}; }

    // Every rule a record must meet to be saved, in order; one text per
    // failed rule, empty when the record may be saved.
    std::vector<std::string> validate() const;

    // Reads JSON text; errors end with " at line L column C".
    static std::expected<Settings, std::string> from_json(std::string_view text);
    // Reads an already parsed value (a command argument); errors carry no position.
    static std::expected<Settings, std::string> from_value(const codec::Value& value);
    // settings.json's layout: two-space indent, no final line feed.
    std::string to_pretty_json() const;
    // What the commands answer to the UI.
    std::string to_compact_json() const;

    bool operator==(const Settings&) const = default;
};

}  // namespace settings
