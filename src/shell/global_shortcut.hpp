// What the global-shortcut plug-in hosts: a service that takes key
// combinations system-wide and calls a handler when one is pressed or
// released. The application supplies the service (on X11, passive key grabs)
// and registers through this interface.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace shell {

// One key combination: a set of modifiers and one physical key.
struct Accelerator {
    enum Modifier : uint8_t { Alt = 1, Control = 2, Shift = 4, Super = 8 };
    uint8_t modifiers = 0;  // Modifier bits
    // The key's position, named like the web's KeyboardEvent.code:
    // "KeyA", "Digit0", "F1", "ArrowUp", "Equal", "Numpad0", "AudioVolumeUp", …
    std::string code;

    bool operator==(const Accelerator&) const = default;
};

enum class HotkeyState { Pressed, Released };
using HotkeyHandler = std::function<void(HotkeyState)>;

class ShortcutRegistrar {
public:
    virtual ~ShortcutRegistrar() = default;
    // Takes the combination system-wide; `handler` then runs once when it
    // goes down and once when its key comes up. Refuses a combination this
    // registrar already holds, one another program holds, and one whose key
    // the display cannot produce.
    virtual std::expected<void, std::string> register_shortcut(const Accelerator& combination,
                                                               HotkeyHandler handler) = 0;
    // Releases every combination and drops the handlers.
    virtual std::expected<void, std::string> unregister_all() = 0;
};

}  // namespace shell
