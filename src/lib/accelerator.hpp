// The accelerator grammar of the global hotkeys: "Ctrl+Alt+K" and its
// spellings ("control + ALT + k") to a set of modifiers and one physical key.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

struct Accelerator {
    enum Modifier : uint8_t { Alt = 1, Control = 2, Shift = 4, Super = 8 };
    uint8_t modifiers = 0;  // Modifier bits
    // The key's position, named like the web's KeyboardEvent.code:
    // "KeyA", "Digit0", "F1", "ArrowUp", "Equal", "Numpad0", "AudioVolumeUp", …
    std::string code;

    bool operator==(const Accelerator&) const = default;
};

struct AcceleratorError {
    enum class Kind : uint8_t { UnrecognizedKey, EmptyToken, Format };
    Kind kind;
    std::string text;  // the key part for UnrecognizedKey, else the whole accelerator

    // e.g. `unrecognized key "Meta"`, `empty token in "Ctrl++K"`.
    std::string display() const;

    bool operator==(const AcceleratorError&) const = default;
};

// Split at every "+" (no escape); a lone part is the key as it is; with
// several parts each is trimmed and none may be empty; modifiers first,
// then exactly one key; case does not count; a repeated modifier counts once.
std::expected<Accelerator, AcceleratorError> parse_accelerator(std::string_view text);
