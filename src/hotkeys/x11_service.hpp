// System-wide key combinations on X11: `GlobalHotkeyService` is the
// registrar the global-shortcut plug-in hosts, with passive key grabs on the
// root window, over its own connection and its own thread.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "hotkeys/accelerator.hpp"
#include "shell/global_shortcut.hpp"

namespace hotkeys {

using shell::HotkeyHandler;
using shell::HotkeyState;
using shell::ShortcutRegistrar;

// "Control+Alt+KeyK": one spelling per combination, for messages.
std::string describe_combination(const Accelerator& combination);

struct HotkeyServiceOptions {
    // Ask the server not to send a release before each repeated press
    // (XKB). Off, the service drops the release/press pairs itself; tests
    // turn it off to check that path.
    bool detectable_repeat = true;
};

class GlobalHotkeyService final : public ShortcutRegistrar {
public:
    // Connects to `display` (empty: $DISPLAY) and starts the event thread.
    static std::expected<std::unique_ptr<GlobalHotkeyService>, std::string> start(const std::string& display = {},
                                                                                  HotkeyServiceOptions options = {});
    ~GlobalHotkeyService() override;
    GlobalHotkeyService(const GlobalHotkeyService&) = delete;
    GlobalHotkeyService& operator=(const GlobalHotkeyService&) = delete;

    // Both run the X requests on the service's thread and wait for it (a
    // few round trips; the thread never waits on anyone else). Called from
    // a handler they run inline.
    //
    // Handlers run on the service's thread, without any lock held. Key
    // repeat while a combination is held gives no further calls, and the
    // state of Num Lock and Caps Lock does not matter. F13-F24, the keypad
    // Enter and Equal keys and the play/pause key are always refused: X11
    // has no key symbol for them that this service maps.
    std::expected<void, std::string> register_shortcut(const Accelerator& combination,
                                                       HotkeyHandler handler) override;
    std::expected<void, std::string> unregister_all() override;

    // How many combinations are held.
    size_t registered_count();

private:
    struct Impl;
    explicit GlobalHotkeyService(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The service on $DISPLAY, as the global-shortcut plug-in hosts it.
std::expected<std::shared_ptr<ShortcutRegistrar>, std::string> start_shortcut_service();

}  // namespace hotkeys
