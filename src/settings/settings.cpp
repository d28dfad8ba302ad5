#include "settings/settings.hpp"

#include <charconv>
#include <cmath>
#include <span>

#include <fmt/format.h>

#include "models/catalogue.hpp"
#include "settings/describe.hpp"
#include "util/text.hpp"

namespace settings {

std::string LlmSettings::default_model() { return models::get_models_config().defaults.coding_mode.primary; }

// ---------------------------------------------------------------- JSON form

std::expected<Settings, std::string> Settings::from_json(std::string_view text) {
    auto r = codec::from_json<Settings>(text);
    if (!r) return std::unexpected(r.error().display());
    return std::move(*r);
}

std::expected<Settings, std::string> Settings::from_value(const codec::Value& value) {
    auto r = codec::from_value<Settings>(value);
    if (!r) return std::unexpected(r.error().display());
    return std::move(*r);
}

std::string Settings::to_pretty_json() const { return codec::to_json(*this, codec::Style::Pretty); }

std::string Settings::to_compact_json() const { return codec::to_json(*this, codec::Style::Compact); }

// ---------------------------------------------------------------- validation

namespace {

constexpr std::string_view kModifierNames[] = {"Ctrl", "Alt",    "Shift",   "Meta",  "Cmd",
                                               "Super", "Win", "Control", "Option", "Command"};

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[k]) != lower(b[k])) return false;
    }
    return true;
}

bool is_modifier_name(std::string_view part) {
    for (auto m : kModifierNames)
        if (ascii_iequal(part, m)) return true;
    return false;
}

// Modifiers, then one key. Whether the key exists is only found out when
// the hotkey is registered. A text with a "+" is never blank, so the
// part-count check also refuses empty and all-blank texts.
bool well_formed_hotkey(std::string_view text) {
    const std::vector<std::string_view> parts = util::split(text, '+');
    if (parts.size() < 2) return false;
    for (size_t k = 0; k + 1 < parts.size(); ++k)
        if (!is_modifier_name(parts[k])) return false;
    return !parts.back().empty() && !is_modifier_name(parts.back());
}

// Shortest decimal text that reads back to the same float, never in
// exponent form, whole values without a fraction ("2", "0.49", 1e20 as
// "100000000000000000000").
std::string number_text(float v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));  // "-1.5e-07"
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exp = 0;
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
    // The point goes after digit number exp + 1.
    int point = exp + 1;
    if (point <= 0) {
        out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
        out += digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    }
    return out;
}

std::string quoted_list(std::span<const std::string_view> values) {
    std::string out = "[";
    for (auto v : values) {
        if (out.size() > 1) out += ", ";
        out += codec::debug_quote(v);
    }
    return out + "]";
}

bool one_of(std::string_view v, std::span<const std::string_view> values) {
    for (auto x : values)
        if (x == v) return true;
    return false;
}

constexpr std::string_view kThemes[] = {
    "GruvboxSoft", "MonokaiPro",   "Dracula",     "OneDarkPro",       "Nord",
    "GitHubDark",  "TokyoNight",   "NativeDark",  "Catppuccin",       "SolarizedLight",
    "GruvboxLight", "GitHubLight", "OneLight",    "NordLight",        "MacOSLight",
    "FluentLight", "Paper",        "QuietLight",  "HighContrastDark", "HighContrastLight",
    "HighContrastYellow", "Grayscale"};

// The hotkeys whose format is not checked: the window-move hotkeys and quit.
constexpr std::string_view kUncheckedHotkeys[] = {"moveWindowLeft", "moveWindowRight", "moveWindowUp",
                                                  "moveWindowDown", "quit"};

}  // namespace

std::vector<std::string> Settings::validate() const {
    std::vector<std::string> errors;

    for (auto action : Hotkeys::action_names()) {
        if (one_of(action, kUncheckedHotkeys)) continue;
        std::string value = *hotkeys.get_value(action);
        if (!well_formed_hotkey(value))
            errors.push_back(fmt::format(
                "Invalid hotkey format for {}: '{}'. Must contain modifiers (Ctrl, Alt, Shift, Meta) and a key", action,
                value));
    }

    static constexpr std::string_view kModes[] = {"coding", "system-design"};
    if (!one_of(ui.mode, kModes))
        errors.push_back(fmt::format("Invalid mode: '{}'. Must be one of: {}", ui.mode, quoted_list(kModes)));
    if (!one_of(ui.coding_theme, kThemes))
        errors.push_back(
            fmt::format("Invalid codingTheme: '{}'. Must be one of: {}", ui.coding_theme, quoted_list(kThemes)));
    if (!one_of(ui.design_theme, kThemes))
        errors.push_back(
            fmt::format("Invalid designTheme: '{}'. Must be one of: {}", ui.design_theme, quoted_list(kThemes)));
    if (!(std::isfinite(ui.font_scale) && ui.font_scale >= 0.5f && ui.font_scale <= 2.0f))
        errors.push_back(
            fmt::format("Invalid fontScale: {}. Must be between {} and {}", number_text(ui.font_scale), "0.5", "2"));
    if (ui.transparency_step > 9)
        errors.push_back(
            fmt::format("Invalid transparencyStep: {}. Must be between {} and {}", ui.transparency_step, "0", "9"));
    if (ui.current_transparency > 9)
        errors.push_back(fmt::format("Invalid currentTransparency: {}. Must be between {} and {}",
                                     ui.current_transparency, "0", "9"));

    const auto& catalogue = models::get_models_config();
    if (!catalogue.find(llm.model)) {
        std::string list = "[";
        for (const auto& m : catalogue.models) {
            if (list.size() > 1) list += ", ";
            list += codec::debug_quote(m.id);
        }
        list += "]";
        errors.push_back(fmt::format("Invalid model: '{}'. Must be one of: {}", llm.model, list));
    }
    if (!(std::isfinite(llm.temperature) && llm.temperature >= 0.0f && llm.temperature <= 2.0f))
        errors.push_back(
            fmt::format("Invalid temperature: {}. Must be between {} and {}", number_text(llm.temperature), "0", "2"));
    if (llm.max_tokens < 100 || llm.max_tokens > 32123)
        errors.push_back(
            fmt::format("Invalid maxTokens: {}. Must be between {} and {}", llm.max_tokens, "100", "32123"));

    static constexpr std::string_view kLevels[] = {"Junior", "Mid", "Senior", "Staff"};
    if (!one_of(llm.design_level, kLevels))
        errors.push_back(
            fmt::format("Invalid design level: '{}'. Must be one of: {}", llm.design_level, quoted_list(kLevels)));
    static constexpr std::string_view kCoding[] = {"clean", "normal", "explanatory"};
    if (!one_of(llm.coding_verbosity, kCoding))
        errors.push_back(fmt::format("Invalid coding verbosity: '{}'. Must be one of: {}", llm.coding_verbosity,
                                     quoted_list(kCoding)));
    static constexpr std::string_view kDesign[] = {"concise", "normal", "explanatory"};
    if (!one_of(llm.design_verbosity, kDesign))
        errors.push_back(fmt::format("Invalid design verbosity: '{}'. Must be one of: {}", llm.design_verbosity,
                                     quoted_list(kDesign)));
    static constexpr std::string_view kOrientations[] = {"LR", "TB"};
    if (!one_of(llm.diagram_orientation, kOrientations))
        errors.push_back(fmt::format("Invalid diagram orientation: '{}'. Must be one of: {}",
                                     llm.diagram_orientation, quoted_list(kOrientations)));
    return errors;
}

}  // namespace settings
