/*
 * Turns combinations into X key grabs and the key events of those grabs into handler calls.
 * start() opens the connection and reads the modifier masks and XKB settings on the caller's
 * thread, then starts the service thread, which owns registrations and down from then on. Public
 * calls are therefore handed to that thread through run(), while drain_events takes queued events
 * and passes them to on_press and on_release. A registration is stored once its grabs hold, and
 * down refers to it by index while its key is held.
 */
#include "hotkeys/x11_service.hpp"

#include <poll.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// The XKB header names a field `explicit`, which C++ reserves.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

#include <array>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "platform/x11/connection.hpp"

namespace hotkeys {
namespace {

constexpr std::string_view kLog = "tallowmere::hotkeys";

using Keysym = uint32_t;

// Row of the table for keys whose symbol cannot be computed from the name, as keysym_of does for
// letters, digits and F1 to F12.
struct NamedKeysym {
    std::string_view code;
    Keysym keysym;
};

// Key positions (browser code names) to the X11 key symbol they carry on a
// US layout. F13-F24, NumpadEnter, NumpadEqual and MediaPlayPause are left
// out on purpose: there is no symbol for them here, so they are refused.
constexpr NamedKeysym kKeysyms[] = {
    {"ArrowUp", 0xff52}, {"ArrowDown", 0xff54}, {"ArrowLeft", 0xff51}, {"ArrowRight", 0xff53},
    {"Equal", 0x3d}, {"Minus", 0x2d}, {"BracketLeft", 0x5b}, {"BracketRight", 0x5d},
    {"Comma", 0x2c}, {"Period", 0x2e}, {"Slash", 0x2f}, {"Semicolon", 0x3b},
    {"Quote", 0x27}, {"Backslash", 0x5c}, {"Backquote", 0x60},
    {"Enter", 0xff0d}, {"Tab", 0xff09}, {"Space", 0x20}, {"Backspace", 0xff08},
    {"Delete", 0xffff}, {"Insert", 0xff63}, {"Home", 0xff50}, {"End", 0xff57},
    {"PageUp", 0xff55}, {"PageDown", 0xff56}, {"Escape", 0xff1b},
    {"CapsLock", 0xffe5}, {"NumLock", 0xff7f}, {"ScrollLock", 0xff14}, {"PrintScreen", 0xff61}, {"Pause", 0xff13},
    {"NumpadAdd", 0xffab}, {"NumpadSubtract", 0xffad}, {"NumpadMultiply", 0xffaa}, {"NumpadDivide", 0xffaf},
    {"NumpadDecimal", 0xffae},
    {"AudioVolumeUp", 0x1008ff13}, {"AudioVolumeDown", 0x1008ff11}, {"AudioVolumeMute", 0x1008ff12},
    {"MediaPlay", 0x1008ff14}, {"MediaPause", 0x1008ff31}, {"MediaStop", 0x1008ff15},
    {"MediaTrackNext", 0x1008ff17}, {"MediaTrackPrevious", 0x1008ff16},
};

// Uses arithmetic where the names run in sequence and the table otherwise. The exact length tests
// keep longer names with the same prefix out of a branch, so "NumpadAdd" passes the keypad digit
// test and reaches the table. An empty result becomes a refusal in do_register.
std::optional<Keysym> keysym_of(std::string_view code) {
    // Latin-1 key symbols equal their character codes, and the unshifted letter is the lower-case
    // one: "KeyK" gives 'k', 0x6b.
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
        return Keysym(code[3] - 'A' + 'a');
    if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') return Keysym(code[5]);
    if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9')
        return Keysym(0xffb0 + (code[6] - '0'));
    // "F5" gives n = 5 and 0xffbe + 4 = 0xffc2. "F" alone leaves n at 0 and is refused, as is
    // "F13".
    if (code.starts_with("F") && code.size() <= 3) {
        int n = 0;
        for (char c : code.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
        }
        if (n >= 1 && n <= 12) return Keysym(0xffbe + (n - 1));
        return std::nullopt;
    }
    for (const auto& k : kKeysyms)
        if (k.code == code) return k.keysym;
    return std::nullopt;
}

// One accepted combination. No two entries share both mods and a key code, which do_register
// checks, so a press matches at most one of them.
struct Registration {
    uint16_t mods;
    std::vector<xcb_keycode_t> keycodes;
    HotkeyHandler handler;
    std::string name;
};

}  // namespace

std::string describe_combination(const Accelerator& c) {
    std::string out;
    if (c.modifiers & Accelerator::Control) out += "Control+";
    if (c.modifiers & Accelerator::Alt) out += "Alt+";
    if (c.modifiers & Accelerator::Shift) out += "Shift+";
    if (c.modifiers & Accelerator::Super) out += "Super+";
    return out + c.code;
}

struct GlobalHotkeyService::Impl {
    x11::Connection conn;
    xcb_key_symbols_t* syms = nullptr;
    uint16_t alt_mask = XCB_MOD_MASK_1;
    uint16_t super_mask = XCB_MOD_MASK_4;
    uint16_t numlock_mask = XCB_MOD_MASK_2;
    // With detectable auto-repeat the server sends no release between the
    // repeated presses of a held key; without it, each repeat is a
    // release/press pair with one timestamp, which the event loop drops.
    bool detectable_repeat = false;
    std::optional<uint8_t> xkb_event_base;

    x11::ServiceThread thread{"the global hotkey service"};

    // Service thread only.
    std::vector<Registration> registrations;
    // The indices stay valid because registrations only grows at its end or is cleared together
    // with this map.
    std::unordered_map<xcb_keycode_t, size_t> down;  // key held -> index in registrations
    bool reported_broken = false;

    explicit Impl(x11::Connection c) : conn(std::move(c)) {}

    ~Impl() {
        // The thread uses syms in its callbacks, so it has to stop before the symbols are freed.
        thread.stop();
        if (syms) xcb_key_symbols_free(syms);
    }

    // Runs before the thread starts, so it may use the connection directly. The symbols come first
    // because read_modifier_masks looks key codes up in them.
    void set_up(bool want_detectable_repeat) {
        syms = xcb_key_symbols_alloc(conn.get());
        read_modifier_masks();
        use_xkb(want_detectable_repeat);
    }

    // Which ModN bits carry Alt, Super and Num Lock on this display.
    void read_modifier_masks() {
        x11::Owned<xcb_get_modifier_mapping_reply_t> map(
            xcb_get_modifier_mapping_reply(conn.get(), xcb_get_modifier_mapping(conn.get()), nullptr));
        if (!map) return;
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
        const int per = map->keycodes_per_modifier;
        std::optional<uint16_t> alt, super, numlock;
        for (int mod = 3; mod < 8; ++mod) {  // Mod1 .. Mod5
            for (int k = 0; k < per; ++k) {
                // The reply is a flat table of eight rows with `per` key codes each: with per = 4,
                // Mod1 (row 3) takes entries 12 to 15. A zero entry is an unused slot.
                xcb_keycode_t code = codes[mod * per + k];
                if (!code) continue;
                for (int col = 0; col < 4; ++col) {
                    Keysym s = xcb_key_symbols_get_keysym(syms, code, col);
                    // The bits follow the row order: row 3 gives 1 << 3 = 8, which is Mod1, and
                    // row 6 gives 64, Mod4. The first modifier found for a name wins; a name not
                    // found keeps its present mask.
                    uint16_t bit = static_cast<uint16_t>(1u << mod);
                    if ((s == 0xffe9 || s == 0xffea) && !alt) alt = bit;            // Alt_L, Alt_R
                    if ((s == 0xffeb || s == 0xffec) && !super) super = bit;        // Super_L, Super_R
                    if (s == 0xff7f && !numlock) numlock = bit;                     // Num_Lock
                }
            }
        }
        if (alt) alt_mask = *alt;
        if (super) super_mask = *super;
        if (numlock) numlock_mask = *numlock;
    }

    // Each early return leaves xkb_event_base empty and detectable_repeat off, so the service then
    // relies on core mapping events and drops repeat pairs itself.
    void use_xkb(bool want_detectable_repeat) {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn.get(), &xcb_xkb_id);
        if (!ext || !ext->present) return;
        x11::Owned<xcb_xkb_use_extension_reply_t> use(xcb_xkb_use_extension_reply(
            conn.get(), xcb_xkb_use_extension(conn.get(), XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
        if (!use || !use->supported) return;
        if (want_detectable_repeat) {
            x11::Owned<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
                conn.get(),
                xcb_xkb_per_client_flags(conn.get(), XCB_XKB_ID_USE_CORE_KBD,
                                         XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                         XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
                nullptr));
            // The server's answer decides, not the request: after a refused or failed call the
            // flag is off, and drain_events keeps looking for repeat pairs.
            detectable_repeat = flags && (flags->value & XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT);
        }

        // A client that uses XKB learns of keyboard-map changes through XKB's
        // own events (the core MappingNotify may not come).
        xkb_event_base = ext->first_event;
        const uint16_t which = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        const uint16_t parts = XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
        xcb_xkb_select_events(conn.get(), XCB_XKB_ID_USE_CORE_KBD, which, 0, which, parts, parts, nullptr);
    }

    uint16_t mask_of(uint8_t modifiers) const {
        uint16_t m = 0;
        if (modifiers & Accelerator::Shift) m |= XCB_MOD_MASK_SHIFT;
        if (modifiers & Accelerator::Control) m |= XCB_MOD_MASK_CONTROL;
        if (modifiers & Accelerator::Alt) m |= alt_mask;
        if (modifiers & Accelerator::Super) m |= super_mask;
        return m;
    }

    // The bits a combination can ask for. on_press keeps just these, so lock keys and pointer
    // buttons in the event state do not disturb the comparison: with Alt on Mod1, state 28
    // (Control, Mod1, Mod2) becomes 12.
    uint16_t relevant_mask() const {
        return XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | alt_mask | super_mask;
    }

    // The combination with every state of the two lock keys.
    std::array<uint16_t, 4> lock_variants(uint16_t mods) const {
        // A grab matches the modifier state exactly, so each lock state needs a grab of its own.
        // For mods 12 with Num Lock on Mod2 these are 12, 14, 28 and 30.
        return {mods, uint16_t(mods | XCB_MOD_MASK_LOCK), uint16_t(mods | numlock_mask),
                uint16_t(mods | XCB_MOD_MASK_LOCK | numlock_mask)};
    }

    // ---- requests, on the service thread ----

    std::expected<void, std::string> do_register(const Accelerator& combo, HotkeyHandler handler) {
        const std::string name = describe_combination(combo);
        if (auto why = conn.broken(); !why.empty()) return std::unexpected(why);
        auto keysym = keysym_of(combo.code);
        if (!keysym) return std::unexpected(fmt::format("no X11 key symbol for key {}", combo.code));
        std::vector<xcb_keycode_t> keycodes = keycodes_of(*keysym);
        if (keycodes.empty()) {
            reload_keyboard_map();  // the layout may have changed since
            keycodes = keycodes_of(*keysym);
        }
        if (keycodes.empty()) return std::unexpected(fmt::format("key {} has no key code on this display", combo.code));

        const uint16_t mods = mask_of(combo.modifiers);
        // X lets a client grab again what it already holds without an error, so a duplicate has to
        // be found here. It must also be found before grabbing, since undoing a failure below
        // would release the grabs of the earlier registration.
        for (const auto& r : registrations)
            if (r.mods == mods)
                for (auto k : keycodes)
                    for (auto held : r.keycodes)
                        if (k == held) return std::unexpected(fmt::format("{} is already registered", name));

        // The requests go out together and are checked afterwards, so the grabs do not cost a
        // round trip each. Two key codes make 2 * 4 = 8 grabs; tried remembers them for undoing.
        std::vector<std::pair<xcb_keycode_t, uint16_t>> tried;
        std::vector<xcb_void_cookie_t> cookies;
        for (auto k : keycodes)
            for (uint16_t variant : lock_variants(mods)) {
                tried.emplace_back(k, variant);
                cookies.push_back(xcb_grab_key_checked(conn.get(), 1, conn.root(), variant, k, XCB_GRAB_MODE_ASYNC,
                                                       XCB_GRAB_MODE_ASYNC));
            }
        std::optional<std::string> failure;
        // Each cookie is checked even after a failure, because xcb holds the error of a checked
        // request until it is collected. The first failure is the one reported.
        for (auto cookie : cookies) {
            x11::Owned<xcb_generic_error_t> error(xcb_request_check(conn.get(), cookie));
            if (error && !failure) {
                failure = error->error_code == XCB_ACCESS
                              ? fmt::format("{} is already grabbed by another application", name)
                              : fmt::format("grabbing {} failed: {}", name, x11::error_text(*error));
            }
        }
        // xcb_request_check also answers null when the connection has broken, so the absence of an
        // error does not prove the grabs.
        if (!failure)
            if (auto why = conn.broken(); !why.empty()) failure = why;
        if (failure) {
            // Ungrabbing never touches another client's grab, so undo all.
            for (auto [k, variant] : tried) xcb_ungrab_key(conn.get(), k, conn.root(), variant);
            // The ungrabs are unchecked and nothing here waits for a reply, so without a flush
            // they could stay in the output buffer.
            xcb_flush(conn.get());
            return std::unexpected(*failure);
        }
        registrations.push_back({mods, std::move(keycodes), std::move(handler), name});
        return {};
    }

    std::vector<xcb_keycode_t> keycodes_of(Keysym keysym) {
        std::vector<xcb_keycode_t> out;
        if (x11::Owned<xcb_keycode_t> list{xcb_key_symbols_get_keycode(syms, keysym)})
            for (const xcb_keycode_t* k = list.get(); *k != XCB_NO_SYMBOL; ++k) out.push_back(*k);
        return out;
    }

    // Map changes are not always announced to a client that uses XKB, so a
    // pass reads the keyboard map afresh.
    void reload_keyboard_map() {
        if (syms) xcb_key_symbols_free(syms);
        syms = xcb_key_symbols_alloc(conn.get());
        read_modifier_masks();
    }

    // Ungrabs before it reloads: lock_variants derives the states to release from numlock_mask,
    // which the reload may change.
    std::expected<void, std::string> do_unregister_all() {
        for (const auto& r : registrations)
            for (auto k : r.keycodes)
                for (uint16_t variant : lock_variants(r.mods)) xcb_ungrab_key(conn.get(), k, conn.root(), variant);
        registrations.clear();
        // Held keys refer to registrations by index, so they go with them. The later release of
        // such a key finds no entry and is ignored.
        down.clear();
        reload_keyboard_map();
        // A round trip, so the grabs are gone when this returns.
        x11::Owned<xcb_get_input_focus_reply_t> sync(
            xcb_get_input_focus_reply(conn.get(), xcb_get_input_focus(conn.get()), nullptr));
        if (auto why = conn.broken(); !why.empty()) return std::unexpected(why);
        return {};
    }

    // ---- events ----

    void call(size_t index, HotkeyState state) {
        // Copy: the handler may register or unregister (inline) while it runs.
        HotkeyHandler handler = registrations[index].handler;
        // An exception ends here, so a failing handler does not keep drain_events from the events
        // still queued.
        try {
            handler(state);
        } catch (const std::exception& e) {
            logx::error(kLog, "Hotkey handler of {} failed: {}", registrations.size() > index ? registrations[index].name : "",
                        e.what());
        } catch (...) {
            logx::error(kLog, "Hotkey handler failed");
        }
    }

    void on_press(const xcb_key_press_event_t& ev) {
        if (down.contains(ev.detail)) return;  // repeat of a held key
        const uint16_t mods = ev.state & relevant_mask();
        for (size_t i = 0; i < registrations.size(); ++i) {
            const auto& r = registrations[i];
            if (r.mods != mods) continue;
            for (auto k : r.keycodes)
                if (k == ev.detail) {
                    // Marked as held before the call: if the handler unregisters everything, its
                    // clearing of down has to come last, or a stale index would remain. The call
                    // may also destroy what r refers to, so the loop is left at once.
                    down[ev.detail] = i;
                    call(i, HotkeyState::Pressed);
                    return;
                }
        }
    }

    // Matches by key alone, so a combination whose modifiers were let go first still gets its
    // Released call. Keys that started no combination are not in down and are ignored.
    void on_release(const xcb_key_release_event_t& ev) {
        auto it = down.find(ev.detail);
        if (it == down.end()) return;
        size_t index = it->second;
        // Erased before the call, because a handler that unregisters clears down and would
        // invalidate the iterator.
        down.erase(it);
        if (index < registrations.size()) call(index, HotkeyState::Released);
    }

    // A repeat without detectable auto-repeat: a release of a held key and a
    // press of the same key at (almost) the same moment; the server stamps
    // the two halves separately, so they may be a millisecond apart.
    static bool is_repeat_pair(const xcb_generic_event_t& release, const xcb_generic_event_t* next) {
        if (!next || x11::event_type(*next) != XCB_KEY_PRESS) return false;
        const auto& r = reinterpret_cast<const xcb_key_release_event_t&>(release);
        const auto& p = reinterpret_cast<const xcb_key_press_event_t&>(*next);
        // The unsigned subtraction stays right when the server's millisecond clock wraps, and a
        // press stamped before the release gives a huge value and fails. A release at 1000 and a
        // press at 1001 are a pair; a press at 1020 is not.
        return r.detail == p.detail && p.time - r.time < 20;
    }

    // The event after a release of a held key, waiting a moment for it when
    // none is queued yet (the press half of a repeat may still be on its way).
    xcb_generic_event_t* event_after_release() {
        if (xcb_generic_event_t* next = xcb_poll_for_event(conn.get())) return next;
        pollfd p{xcb_get_file_descriptor(conn.get()), POLLIN, 0};
        // Waits 20 ms at most. A timeout or an error counts as no partner, so a real release may
        // be delivered late by about that long.
        if (poll(&p, 1, 20) <= 0) return nullptr;
        return xcb_poll_for_event(conn.get());
    }

    // Works through the queue with one event of look-ahead. Polling removes an event from xcb's
    // queue, so next is carried over into ev at the end of each turn; otherwise an event that
    // proved to be no repeat would be lost.
    void drain_events() {
        x11::Owned<xcb_generic_event_t> ev(xcb_poll_for_event(conn.get()));
        while (ev) {
            const uint8_t type = x11::event_type(*ev);
            const bool held_release =
                type == XCB_KEY_RELEASE && !detectable_repeat &&
                down.contains(reinterpret_cast<const xcb_key_release_event_t&>(*ev).detail);
            x11::Owned<xcb_generic_event_t> next(held_release ? event_after_release()
                                                              : xcb_poll_for_event(conn.get()));
            if (held_release && is_repeat_pair(*ev, next.get())) {
                ev.reset(xcb_poll_for_event(conn.get()));  // drop both halves of the repeat
                continue;
            }
            if (type == XCB_KEY_PRESS) on_press(reinterpret_cast<const xcb_key_press_event_t&>(*ev));
            else if (type == XCB_KEY_RELEASE) on_release(reinterpret_cast<const xcb_key_release_event_t&>(*ev));
            else if (type == XCB_MAPPING_NOTIFY || (xkb_event_base && type == *xkb_event_base))
                reload_keyboard_map();
            ev = std::move(next);
        }
        report_broken();
    }

    void report_broken() {
        if (reported_broken) return;
        if (auto why = conn.broken(); !why.empty()) {
            reported_broken = true;
            logx::error(kLog, "Global hotkeys stopped: {}", why);
        }
    }
};

GlobalHotkeyService::GlobalHotkeyService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<GlobalHotkeyService>, std::string> GlobalHotkeyService::start(const std::string& display,
                                                                                              HotkeyServiceOptions options) {
    auto conn = x11::Connection::open(display);
    if (!conn) return std::unexpected(conn.error());
    auto impl = std::make_unique<Impl>(std::move(*conn));
    impl->set_up(options.detectable_repeat);
    // The thread keeps a plain pointer. The Impl lives on the heap, so its address holds when the
    // unique_ptr moves into the service, and its destructor stops the thread before anything is
    // freed.
    Impl* raw = impl.get();
    if (auto r = impl->thread.start(impl->conn.get(), [raw] { raw->drain_events(); }); !r)
        return std::unexpected(r.error());
    logx::debug(kLog, "Global hotkey service on X display {} (detectable repeat: {})", raw->conn.name(),
                raw->detectable_repeat);
    return std::unique_ptr<GlobalHotkeyService>(new GlobalHotkeyService(std::move(impl)));
}

// Stopping the thread (Impl) before the connection closes; closing it
// releases every grab.
GlobalHotkeyService::~GlobalHotkeyService() = default;

std::expected<void, std::string> GlobalHotkeyService::register_shortcut(const Accelerator& combination,
                                                                        HotkeyHandler handler) {
    using R = std::expected<void, std::string>;
    // By value: a caller that gave up waiting must leave nothing dangling.
    return impl_->thread.run<void>([impl = impl_.get(), combination, handler = std::move(handler)]() mutable -> R {
        return impl->do_register(combination, std::move(handler));
    });
}

std::expected<void, std::string> GlobalHotkeyService::unregister_all() {
    using R = std::expected<void, std::string>;
    return impl_->thread.run<void>([impl = impl_.get()]() -> R { return impl->do_unregister_all(); });
}

size_t GlobalHotkeyService::registered_count() {
    using R = std::expected<size_t, std::string>;
    // registrations belongs to the service thread, so even its size is asked there. A call that
    // fails is answered as 0.
    auto n = impl_->thread.run<size_t>([impl = impl_.get()]() -> R { return impl->registrations.size(); });
    return n ? *n : 0;
}

std::expected<std::shared_ptr<ShortcutRegistrar>, std::string> start_shortcut_service() {
    auto service = GlobalHotkeyService::start();
    if (!service) return std::unexpected(service.error());
    return std::shared_ptr<ShortcutRegistrar>(std::move(*service));
}

}  // namespace hotkeys
