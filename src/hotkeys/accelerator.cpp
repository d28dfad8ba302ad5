/*
 * Reads a text such as "ctrl + alt + k" into modifier bits and a key code, here Control and Alt
 * with "KeyK". parse_accelerator splits the text, takes leading parts as modifiers through
 * modifier_of, and hands the one part left to key_code. Both lookups compare with upper-case
 * spellings, so each part must go through upper first. Failures return an AcceleratorError that
 * owns its text, and no state is kept between calls.
 */
#include "hotkeys/accelerator.hpp"

#include <array>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "util/text.hpp"

namespace hotkeys {
namespace {

// Changes ASCII letters only and ignores the locale, so the bytes of a multi-byte UTF-8 character
// pass unchanged.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

// Expects upper-case input. The "or" spellings such as CMDORCTRL give Control, while CMD alone
// gives Super.
std::optional<uint8_t> modifier_of(const std::string& u) {
    using A = Accelerator;
    if (u == "ALT" || u == "OPTION") return A::Alt;
    if (u == "CTRL" || u == "CONTROL" || u == "CMDORCTRL" || u == "CMDORCONTROL" || u == "COMMANDORCTRL" ||
        u == "COMMANDORCONTROL")
        return A::Control;
    if (u == "SHIFT") return A::Shift;
    if (u == "SUPER" || u == "CMD" || u == "COMMAND") return A::Super;
    return std::nullopt;
}

struct Named {
    std::string_view token;
    std::string_view code;
};

// Tokens must be upper case or they can never match. No token contains "+", because the parser
// splits there; the numpad key is written NUMPLUS or NUMADD instead.
constexpr Named kNamedKeys[] = {
    {"UP", "ArrowUp"}, {"DOWN", "ArrowDown"}, {"LEFT", "ArrowLeft"}, {"RIGHT", "ArrowRight"},
    {"ARROWUP", "ArrowUp"}, {"ARROWDOWN", "ArrowDown"}, {"ARROWLEFT", "ArrowLeft"}, {"ARROWRIGHT", "ArrowRight"},
    {"=", "Equal"}, {"EQUAL", "Equal"}, {"-", "Minus"}, {"MINUS", "Minus"},
    {"[", "BracketLeft"}, {"BRACKETLEFT", "BracketLeft"}, {"]", "BracketRight"}, {"BRACKETRIGHT", "BracketRight"},
    {",", "Comma"}, {"COMMA", "Comma"}, {".", "Period"}, {"PERIOD", "Period"},
    {"/", "Slash"}, {"SLASH", "Slash"}, {";", "Semicolon"}, {"SEMICOLON", "Semicolon"},
    {"'", "Quote"}, {"QUOTE", "Quote"}, {"\\", "Backslash"}, {"BACKSLASH", "Backslash"},
    {"`", "Backquote"}, {"BACKQUOTE", "Backquote"},
    {"ENTER", "Enter"}, {"TAB", "Tab"}, {"SPACE", "Space"}, {"BACKSPACE", "Backspace"},
    {"DELETE", "Delete"}, {"INSERT", "Insert"}, {"HOME", "Home"}, {"END", "End"},
    {"PAGEUP", "PageUp"}, {"PAGEDOWN", "PageDown"}, {"ESC", "Escape"}, {"ESCAPE", "Escape"},
    {"CAPSLOCK", "CapsLock"}, {"NUMLOCK", "NumLock"}, {"SCROLLLOCK", "ScrollLock"},
    {"PRINTSCREEN", "PrintScreen"}, {"PAUSE", "Pause"}, {"PAUSEBREAK", "Pause"},
    {"NUMADD", "NumpadAdd"}, {"NUMPLUS", "NumpadAdd"}, {"NUMPADADD", "NumpadAdd"}, {"NUMPADPLUS", "NumpadAdd"},
    {"NUMSUBTRACT", "NumpadSubtract"}, {"NUMPADSUBTRACT", "NumpadSubtract"},
    {"NUMMULTIPLY", "NumpadMultiply"}, {"NUMPADMULTIPLY", "NumpadMultiply"},
    {"NUMDIVIDE", "NumpadDivide"}, {"NUMPADDIVIDE", "NumpadDivide"},
    {"NUMDECIMAL", "NumpadDecimal"}, {"NUMPADDECIMAL", "NumpadDecimal"},
    {"NUMENTER", "NumpadEnter"}, {"NUMPADENTER", "NumpadEnter"},
    {"NUMEQUAL", "NumpadEqual"}, {"NUMPADEQUAL", "NumpadEqual"},
    {"VOLUMEUP", "AudioVolumeUp"}, {"AUDIOVOLUMEUP", "AudioVolumeUp"},
    {"VOLUMEDOWN", "AudioVolumeDown"}, {"AUDIOVOLUMEDOWN", "AudioVolumeDown"},
    {"VOLUMEMUTE", "AudioVolumeMute"}, {"AUDIOVOLUMEMUTE", "AudioVolumeMute"},
    {"MEDIAPLAY", "MediaPlay"}, {"MEDIAPAUSE", "MediaPause"}, {"MEDIAPLAYPAUSE", "MediaPlayPause"},
    {"MEDIASTOP", "MediaStop"}, {"MEDIATRACKNEXT", "MediaTrackNext"},
    {"MEDIATRACKPREV", "MediaTrackPrevious"}, {"MEDIATRACKPREVIOUS", "MediaTrackPrevious"},
};

// A number written as 1-2 digits in [lo, hi] after `prefix`.
std::optional<int> numbered(std::string_view u, std::string_view prefix, int lo, int hi) {
    if (!u.starts_with(prefix)) return std::nullopt;
    std::string_view digits = u.substr(prefix.size());
    // A leading zero is refused, so "F5" passes and "F05" does not. The two-digit limit also keeps
    // n at 99 or less.
    if (digits.empty() || digits.size() > 2 || (digits.size() == 2 && digits[0] == '0')) return std::nullopt;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        // For "F12", n goes from 0 to 1 and then to 1 * 10 + 2 = 12.
        n = n * 10 + (c - '0');
    }
    if (n < lo || n > hi) return std::nullopt;
    return n;
}

// A miss in one form moves on to the next. "F" alone is taken as a letter before the function-key
// form sees it, and "NUMLOCK" fails the NUM form because "LOCK" is longer than two characters, so
// it reaches the table.
std::optional<std::string> key_code(const std::string& u) {
    if (u.size() == 1 && u[0] >= 'A' && u[0] <= 'Z') return fmt::format("Key{}", u);
    if (u.size() == 4 && u.starts_with("KEY") && u[3] >= 'A' && u[3] <= 'Z') return fmt::format("Key{}", u[3]);
    if (u.size() == 1 && u[0] >= '0' && u[0] <= '9') return fmt::format("Digit{}", u);
    if (auto n = numbered(u, "DIGIT", 0, 9)) return fmt::format("Digit{}", *n);
    if (auto n = numbered(u, "F", 1, 24)) return fmt::format("F{}", *n);
    if (auto n = numbered(u, "NUMPAD", 0, 9)) return fmt::format("Numpad{}", *n);
    if (auto n = numbered(u, "NUM", 0, 9)) return fmt::format("Numpad{}", *n);
    for (const auto& k : kNamedKeys)
        if (k.token == u) return std::string(k.code);
    return std::nullopt;
}

std::unexpected<AcceleratorError> fault(AcceleratorError::Kind kind, std::string_view text) {
    return std::unexpected(AcceleratorError{kind, std::string(text)});
}

}  // namespace

std::string AcceleratorError::display() const {
    switch (kind) {
        case Kind::UnrecognizedKey: return fmt::format("unrecognized key \"{}\"", text);
        case Kind::EmptyToken: return fmt::format("empty token in \"{}\"", text);
        case Kind::Format: return fmt::format("invalid format \"{}\"", text);
    }
    return text;
}

std::expected<Accelerator, AcceleratorError> parse_accelerator(std::string_view text) {
    using Kind = AcceleratorError::Kind;
    std::vector<std::string_view> parts = util::split(text, '+');
    if (parts.size() > 1) {
        for (auto& p : parts) {
            // p is a reference, so the trimmed view replaces the part and the later steps see no
            // surrounding blanks.
            p = util::trim_unicode(p);
            if (p.empty()) return fault(Kind::EmptyToken, text);
        }
    }

    Accelerator out;
    size_t k = 0;
    // A lone part skips the modifier loop, so "Ctrl" by itself is looked up as a key and reported
    // as UnrecognizedKey, whereas "Ctrl+Alt" runs through the loop and ends as Format.
    if (parts.size() > 1)
        for (; k < parts.size(); ++k) {
            auto m = modifier_of(upper(parts[k]));
            if (!m) break;
            out.modifiers |= *m;
        }
    if (k == parts.size()) return fault(Kind::Format, text);  // modifiers only
    // In "Ctrl+K+Alt" the loop stops at k = 1, and 2 differs from 3 parts. An unknown word before
    // the key, as in "Foo+K", also ends here and not as an unrecognized key.
    if (k + 1 != parts.size()) return fault(Kind::Format, text);  // something after the key
    auto code = key_code(upper(parts[k]));
    // The error quotes the part as the user typed it, not its upper-case form.
    if (!code) return fault(Kind::UnrecognizedKey, parts[k]);
    out.code = std::move(*code);
    return out;
}

}  // namespace hotkeys
