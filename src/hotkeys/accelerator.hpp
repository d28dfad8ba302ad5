// The accelerator grammar of the global hotkeys: "Ctrl+Alt+K" and its
// spellings ("control + ALT + k") to a set of modifiers and one physical key.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "shell/global_shortcut.hpp"

namespace hotkeys {

// The combination the global-shortcut service takes.
using Accelerator = shell::Accelerator;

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

}  // namespace hotkeys
