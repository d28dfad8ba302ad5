// How the settings records (the hotkey map among them) read and write
// through the record codec. Include where a generic codec call needs them
// (the command table decoding a `settings` argument).
#pragma once

#include "codec/record.hpp"
#include "settings/hotkey_map.hpp"
#include "settings/settings.hpp"

// Maps each action's JSON key to its std::string member. Hotkeys::action_names(), get_value() and
// field() work from this tuple, so its order is also the order in which shared accelerators are
// reported and hotkey failures are listed. Adding or removing an entry means changing
// Hotkeys::kCount (23) too, or the static_assert in action_names() stops the build.
template <>
struct codec::Describe<settings::Hotkeys> {
    static constexpr std::string_view name = "Hotkeys";
    static auto fields() {
        using H = settings::Hotkeys;
        // Lookups by action compare the main key only: get_value("info") finds the member,
        // get_value("help") finds nothing. Keys repeated as text elsewhere, such as "quit" in the
        // list of unchecked hotkeys, must be renamed there as well, or the action becomes subject
        // to the format check.
        return std::tuple{
            def("captureWindow", &H::capture_window).alias("capturePicker"),
            def("captureFull", &H::capture_full),
            def("captureClipboard", &H::capture_clipboard),
            req("modeToggle", &H::mode_toggle),
            def("debug", &H::debug),
            def("enhance", &H::enhance),
            def("reset", &H::reset),
            def("fontUp", &H::font_up),
            def("fontDown", &H::font_down),
            def("transparencyUp", &H::transparency_up),
            def("transparencyDown", &H::transparency_down),
            def("privacyToggle", &H::privacy_toggle),
            req("info", &H::info).alias("help"),
            def("scrollUp", &H::scroll_up),
            def("scrollDown", &H::scroll_down),
            def("scrollLeft", &H::scroll_left),
            def("scrollRight", &H::scroll_right),
            def("moveWindowLeft", &H::move_window_left),
            def("moveWindowRight", &H::move_window_right),
            def("moveWindowUp", &H::move_window_up),
            def("moveWindowDown", &H::move_window_down),
            def("quit", &H::quit),
            def("diagramOrientationToggle", &H::diagram_orientation_toggle),
        };
    }
};

// Saving checks codingTheme and designTheme against the theme list, but codeTheme, designCodeTheme
// and codeLanguage have no rule. The four window values are std::optional and start empty, so a
// default record carries no geometry.
template <>
struct codec::Describe<settings::UiSettings> {
    static constexpr std::string_view name = "UiSettings";
    static auto fields() {
        using U = settings::UiSettings;
        return std::tuple{
            def("mode", &U::mode),
            def("codingTheme", &U::coding_theme).alias("theme"),
            def("designTheme", &U::design_theme),
            def("fontScale", &U::font_scale),
            def("transparencyStep", &U::transparency_step),
            def("alwaysOnTop", &U::always_on_top),
            def("currentTransparency", &U::current_transparency),
            def("showStatusHUD", &U::show_status_hud),
            def("codeTheme", &U::code_theme),
            def("codeLanguage", &U::code_language),
            def("windowX", &U::window_x),
            def("windowY", &U::window_y),
            def("windowWidth", &U::window_width),
            def("windowHeight", &U::window_height),
            def("useNativeWayland", &U::use_native_wayland),
            def("matchConsoleToAppTheme", &U::match_console_to_app_theme),
            def("designCodeTheme", &U::design_code_theme),
            def("matchDesignConsoleToAppTheme", &U::match_design_console_to_app_theme),
            def("showButtonHints", &U::show_button_hints),
        };
    }
};

// An absent model falls back to the catalogue's primary coding model, not to a fixed text. Saving
// checks every field here except language.
template <>
struct codec::Describe<settings::LlmSettings> {
    static constexpr std::string_view name = "LlmSettings";
    static auto fields() {
        using L = settings::LlmSettings;
        return std::tuple{
            def("model", &L::model),
            def("temperature", &L::temperature),
            def("maxTokens", &L::max_tokens),
            def("language", &L::language),
            def("designLevel", &L::design_level),
            def("codingVerbosity", &L::coding_verbosity),
            def("designVerbosity", &L::design_verbosity),
            def("diagramOrientation", &L::diagram_orientation).alias("diagramDirection"),
        };
    }
};

template <>
struct codec::EnumNames<settings::RecordingDetectionMethod> {
    static constexpr std::string_view name = "RecordingDetectionMethod";
    // The size is written by hand, so a new enumerator needs both a pair and a larger size. Too
    // small a size does not compile; too large a one leaves a trailing pair of an empty text and
    // Auto, the enumerator with value 0.
    static constexpr std::array<std::pair<std::string_view, settings::RecordingDetectionMethod>, 3> values{{
        {"auto", settings::RecordingDetectionMethod::Auto},
        {"process", settings::RecordingDetectionMethod::Process},
        {"disabled", settings::RecordingDetectionMethod::Disabled},
    }};
};

// No validation rule covers these fields. The detection method goes through the EnumNames above,
// which has to be declared before a codec call uses this record.
template <>
struct codec::Describe<settings::PrivacySettings> {
    static constexpr std::string_view name = "PrivacySettings";
    static auto fields() {
        using P = settings::PrivacySettings;
        return std::tuple{
            def("windowsExcludeFromCapture", &P::windows_exclude_from_capture),
            def("autoOverlayOnRecording", &P::auto_overlay_on_recording),
            def("redactToolEnabled", &P::redact_tool_enabled),
            def("overlayDefaultEnabled", &P::overlay_default_enabled),
            def("recordingDetectionMethod", &P::recording_detection_method),
        };
    }
};

template <>
struct codec::Describe<settings::ExportSettings> {
    static constexpr std::string_view name = "ExportSettings";
    static auto fields() { return std::tuple{def("enableRtfExport", &settings::ExportSettings::enable_rtf_export)}; }
};

template <>
struct codec::Describe<settings::Settings> {
    static constexpr std::string_view name = "Settings";
    static auto fields() {
        using S = settings::Settings;
        // Only export may be missing, and enable_rtf_export then stays false. Every field of ui,
        // llm and privacy has a default, so an empty object is enough for each of them, while
        // hotkeys must still hold modeToggle and info. The member is export_ because export is a
        // C++ keyword.
        return std::tuple{req("hotkeys", &S::hotkeys), req("ui", &S::ui), req("llm", &S::llm),
                          req("privacy", &S::privacy), def("export", &S::export_)};
    }
};
