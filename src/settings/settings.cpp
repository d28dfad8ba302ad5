/*
 * Turns the settings record into JSON and back through the codec, and holds the rules a record
 * must meet to be saved. Each rule is a Check, a function that takes the record and gives a
 * failure text or nothing. Small factories (choice, between, hotkey) build the rules from a label,
 * an accessor and the allowed values; checks() collects them once in a fixed order, and validate()
 * runs them all. The remaining helpers test hotkey texts and format numbers and lists for the
 * messages.
 */
#include "settings/settings.hpp"

#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <span>
#include <type_traits>

#include <fmt/format.h>

#include "models/catalogue.hpp"
#include "settings/describe.hpp"
#include "util/text.hpp"

namespace settings {

// Asked each time an LlmSettings is built with its default model, so the answer follows the
// catalogue.
std::string LlmSettings::default_model() { return models::get_models_config().defaults.coding_mode.primary; }

// ---------------------------------------------------------------- JSON form

std::expected<Settings, std::string> Settings::from_json(std::string_view text) {
    auto r = codec::from_json<Settings>(text);
    if (!r) return std::unexpected(r.error().display());
    // The codec's result has another error type, so the record is moved out into a new expected.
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

// More names are accepted than the failure message for hotkeys mentions, and case does not matter:
// "cmd+K" passes.
constexpr std::string_view kModifierNames[] = {"Ctrl", "Alt",    "Shift",   "Meta",  "Cmd",
                                               "Super", "Win", "Control", "Option", "Command"};

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        // Folds only A to Z, whatever the locale: 'A' is 65 and 'a' is 97, hence the 32.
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
    // "Ctrl+Alt+W" gives two modifiers and the key W and passes. "W" fails the count, "Ctrl+Alt"
    // fails because its last part is a modifier, and "Ctrl++" fails too, so the plus key cannot be
    // written as "+". Repeated modifiers are accepted.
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
    // Without a precision, to_chars gives the shortest digits that read back to the same float.
    // These are at most nine, so the text fits the buffer with room to spare.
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
    // from_chars accepts a leading '-' but not a '+', so a plus sign is skipped along with the
    // 'e'.
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
    // The point goes after digit number exp + 1.
    int point = exp + 1;
    // For 0.49 the text is "4.9e-01": digits "49", exp -1, point 0, giving "0." and then "49". For
    // 1.5e-07 the point is -6, so six zeros come before "15".
    if (point <= 0) {
        out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
        // Covers whole values: "2e+00" has point 1 and one digit and stays "2"; 1e20 has point 21
        // and gets 20 zeros.
        out += digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        // The point falls inside the digits: "1.25e+01" has digits "125" and point 2, giving
        // "12.5".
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

// Exact comparison, case included, unlike the modifier names.
bool one_of(std::string_view v, std::span<const std::string_view> values) {
    for (auto x : values)
        if (x == v) return true;
    return false;
}

// One rule a saved record must meet: its failure text, or nothing.
using Check = std::function<std::optional<std::string>(const Settings&)>;
using TextOf = const std::string& (*)(const Settings&);

// Shared by codingTheme and designTheme, so the defaults of both ("GitHubDark" and "Paper") must
// stay in it, or the default record could not be saved.
constexpr std::string_view kThemes[] = {
    "GruvboxSoft", "MonokaiPro",   "Dracula",     "OneDarkPro",       "Nord",
    "GitHubDark",  "TokyoNight",   "NativeDark",  "Catppuccin",       "SolarizedLight",
    "GruvboxLight", "GitHubLight", "OneLight",    "NordLight",        "MacOSLight",
    "FluentLight", "Paper",        "QuietLight",  "HighContrastDark", "HighContrastLight",
    "HighContrastYellow", "Grayscale"};

// "Invalid {label}: '{value}'. Must be one of: [...]".
Check choice(std::string_view label, TextOf value, std::span<const std::string_view> allowed) {
    // The closure copies the label's view and the span, not what they refer to. Both must outlive
    // the rule, which is kept for the life of the process; string literals and the arrays in this
    // file do.
    return [=](const Settings& s) -> std::optional<std::string> {
        const std::string& v = value(s);
        if (one_of(v, allowed)) return std::nullopt;
        return fmt::format("Invalid {}: '{}'. Must be one of: {}", label, v, quoted_list(allowed));
    };
}

// "Invalid {label}: {value}. Must be between {lo} and {hi}"; the bounds are
// written as the rule's texts ("0.5", "2").
template <class N>
Check between(std::string_view label, N (*value)(const Settings&), N lo, N hi, std::string_view lo_text,
              std::string_view hi_text) {
    return [=](const Settings& s) -> std::optional<std::string> {
        const N v = value(s);
        if constexpr (std::is_floating_point_v<N>) {
            // Both bounds are allowed. NaN and the infinities are refused and appear as words in
            // the message; a font scale of 0.49 reads "Invalid fontScale: 0.49. Must be between
            // 0.5 and 2".
            if (std::isfinite(v) && v >= lo && v <= hi) return std::nullopt;
            return fmt::format("Invalid {}: {}. Must be between {} and {}", label, number_text(v), lo_text, hi_text);
        } else {
            if (v >= lo && v <= hi) return std::nullopt;
            // fmt prints a uint8_t as a number, not as a character, so a transparency of 12
            // appears as "12".
            return fmt::format("Invalid {}: {}. Must be between {} and {}", label, v, lo_text, hi_text);
        }
    };
}

// The hotkey of `action`: modifiers and a key.
Check hotkey(std::string_view action) {
    return [action](const Settings& s) -> std::optional<std::string> {
        // The action must be one of action_names(), since the optional is dereferenced without a
        // test; checks() passes no others.
        std::string value = *s.hotkeys.get_value(action);
        if (well_formed_hotkey(value)) return std::nullopt;
        return fmt::format(
            "Invalid hotkey format for {}: '{}'. Must contain modifiers (Ctrl, Alt, Shift, Meta) and a key", action,
            value);
    };
}

// The model must be one of the catalogue's.
std::optional<std::string> known_model(const Settings& s) {
    // Looked up on each validation instead of being captured when the rules are built. The
    // catalogue's default model has to be among its models too, or the default record would be
    // refused.
    const auto& catalogue = models::get_models_config();
    if (catalogue.find(s.llm.model)) return std::nullopt;
    std::string list = "[";
    for (const auto& m : catalogue.models) {
        if (list.size() > 1) list += ", ";
        list += codec::debug_quote(m.id);
    }
    list += "]";
    return fmt::format("Invalid model: '{}'. Must be one of: {}", s.llm.model, list);
}

// In this and the next four lists the record's own default must remain: "coding", "Senior",
// "normal" for both verbosities, and "TB".
constexpr std::string_view kModes[] = {"coding", "system-design"};
constexpr std::string_view kLevels[] = {"Junior", "Mid", "Senior", "Staff"};
constexpr std::string_view kCodingVerbosities[] = {"clean", "normal", "explanatory"};
constexpr std::string_view kDesignVerbosities[] = {"concise", "normal", "explanatory"};
constexpr std::string_view kOrientations[] = {"LR", "TB"};
// The hotkeys whose format is not checked: the window-move hotkeys and quit.
constexpr std::string_view kUncheckedHotkeys[] = {"moveWindowLeft", "moveWindowRight", "moveWindowUp",
                                                  "moveWindowDown", "quit"};

// Every rule, in the order their failures are reported.
const std::vector<Check>& checks() {
    // Built once, on the first validation. The 23 actions less the 5 unchecked ones give 18 hotkey
    // rules, and 13 more follow, 31 in all. A new field has no rule until one is added here.
    static const std::vector<Check> all = [] {
        std::vector<Check> c;
        for (auto action : Hotkeys::action_names())
            if (!one_of(action, kUncheckedHotkeys)) c.push_back(hotkey(action));
        // The accessors spell out their reference return type because a lambda returning
        // std::string by value would not convert to TextOf.
        c.push_back(choice("mode", [](const Settings& s) -> const std::string& { return s.ui.mode; }, kModes));
        c.push_back(choice("codingTheme", [](const Settings& s) -> const std::string& { return s.ui.coding_theme; },
                           kThemes));
        c.push_back(choice("designTheme", [](const Settings& s) -> const std::string& { return s.ui.design_theme; },
                           kThemes));
        // The type argument is given explicitly because it cannot be deduced from a lambda. Each
        // bound appears as a number for the test and as text for the message, so the two must be
        // changed together.
        c.push_back(between<float>("fontScale", [](const Settings& s) { return s.ui.font_scale; }, 0.5f, 2.0f,
                                   "0.5", "2"));
        c.push_back(between<uint8_t>("transparencyStep", [](const Settings& s) { return s.ui.transparency_step; },
                                     0, 9, "0", "9"));
        c.push_back(between<uint8_t>("currentTransparency",
                                     [](const Settings& s) { return s.ui.current_transparency; }, 0, 9, "0", "9"));
        c.push_back(known_model);
        c.push_back(between<float>("temperature", [](const Settings& s) { return s.llm.temperature; }, 0.0f, 2.0f,
                                   "0", "2"));
        // The default of 32123 is exactly the upper bound, so lowering the bound alone would make
        // the default record invalid.
        c.push_back(between<uint32_t>("maxTokens", [](const Settings& s) { return s.llm.max_tokens; }, 100, 32123,
                                      "100", "32123"));
        c.push_back(choice("design level", [](const Settings& s) -> const std::string& { return s.llm.design_level; },
                           kLevels));
        c.push_back(choice(
            "coding verbosity", [](const Settings& s) -> const std::string& { return s.llm.coding_verbosity; },
            kCodingVerbosities));
        c.push_back(choice(
            "design verbosity", [](const Settings& s) -> const std::string& { return s.llm.design_verbosity; },
            kDesignVerbosities));
        c.push_back(choice(
            "diagram orientation",
            [](const Settings& s) -> const std::string& { return s.llm.diagram_orientation; }, kOrientations));
        return c;
    }();
    return all;
}

}  // namespace

std::vector<std::string> Settings::validate() const {
    std::vector<std::string> errors;
    // Does not stop at the first failure, so a caller can show all the problems of a record at
    // once.
    for (const Check& check : checks())
        if (auto error = check(*this)) errors.push_back(std::move(*error));
    return errors;
}

}  // namespace settings
