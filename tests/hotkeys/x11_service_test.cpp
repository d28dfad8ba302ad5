// The X11 hotkey service on a private Xvfb, keys pressed through XTest
// (xdotool).
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "hotkey_test_support.hpp"
#include "hotkeys/commands.hpp"
#include "hotkeys/x11_service.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb.hpp"

namespace {

using namespace hotkeys;

using namespace std::chrono_literals;
using hotkey_test::Event;
using hotkey_test::RecordingEmitter;

// Shared by the whole suite and filled in `SetUpTestSuite`. State changed on this server, such as
// lock keys or the keyboard map, carries over to the next test unless it is put back.
std::optional<testsupport::Xvfb> g_server;

// Keys through XTest; false when xdotool failed.
bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return testsupport::run_program(args) == 0;
}

// Doubled braces are fmt's escape for single ones, so `triggered("scrollUp", "pressed")` carries
// the payload `{"action":"scrollUp","state":"pressed"}`.
Event triggered(const char* action, const char* state) {
    return {"hotkey-triggered", fmt::format(R"({{"action":"{}","state":"{}"}})", action, state)};
}

// A second X client, to hold combinations before the service asks.
class OtherClient {
public:
    explicit OtherClient(const std::string& display) : conn_(xcb_connect(display.c_str(), nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        syms_ = xcb_key_symbols_alloc(conn_);
    }
    // The symbol table was allocated for this connection, so it goes first. Disconnecting also
    // makes the X server drop the grabs this client holds.
    ~OtherClient() {
        xcb_key_symbols_free(syms_);
        xcb_disconnect(conn_);
    }
    // Grabs `keysym` with exactly `mods`; false when refused.
    bool grab(uint32_t keysym, uint16_t mods) {
        // The list is allocated by the library and owned by the caller, hence the `free`; it is
        // null when no key carries the symbol. The first code is used when there are several.
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms_, keysym);
        xcb_keycode_t code = codes ? codes[0] : 0;
        free(codes);
        auto cookie = xcb_grab_key_checked(conn_, 1, root_, mods, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // Waits for the server's answer, so the outcome is settled on return. The server refuses a
        // grab that another client already holds.
        xcb_generic_error_t* error = xcb_request_check(conn_, cookie);
        free(error);
        return error == nullptr;
    }

    // Returns 0 when no key carries the symbol; real X key codes start at 8, so the two cannot be
    // confused.
    int keycode(uint32_t keysym) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms_, keysym);
        int code = codes ? codes[0] : 0;
        free(codes);
        return code;
    }

private:
    xcb_connection_t* conn_;
    xcb_window_t root_;
    xcb_key_symbols_t* syms_;
};

// Mod1 is the modifier that Alt conventionally sits on.
constexpr uint16_t kCtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
// For Latin-1 characters the X key symbol equals the character code.
constexpr uint32_t kKeysymK = 'k';

// One display serves the suite, while the service, emitter and conflict list are new for each
// test, so event counts start at zero.
class X11Hotkeys : public support::TempHomeTest {
protected:
    static void SetUpTestSuite() {
        auto server = testsupport::Xvfb::start("1024x768x24");
        ASSERT_TRUE(server) << server.error();
        g_server.emplace(std::move(*server));
        // Child processes inherit this, which is how xset and xdotool find the private server.
        setenv("DISPLAY", g_server->display().c_str(), 1);
        // A short repeat delay, so a key held for a moment repeats many times.
        ASSERT_EQ(testsupport::run_program({"xset", "r", "rate", "30", "100"}), 0);
    }
    static void TearDownTestSuite() { g_server.reset(); }

    void SetUp() override { start_service({}); }

    void start_service(HotkeyServiceOptions options) {
        service.reset();
        auto started = GlobalHotkeyService::start(g_server->display(), options);
        ASSERT_TRUE(started) << started.error();
        service = std::shared_ptr<GlobalHotkeyService>(std::move(*started));
        // Must be refilled after a start, as passes go through `host` and not through `service`.
        host = {service, emitter};
    }

    void held_key_gives_one_press_and_one_release();

    std::shared_ptr<RecordingEmitter> emitter = std::make_shared<RecordingEmitter>();
    std::shared_ptr<GlobalHotkeyService> service;
    HotkeyHost host;
    HotkeyConflictList conflicts;
};

TEST_F(X11Hotkeys, DefaultMapRegisters) {
    auto lines = register_all_hotkeys(host, conflicts);
    ASSERT_TRUE(lines) << lines.error();
    ASSERT_EQ(lines->size(), 21u);
    for (const auto& line : *lines) EXPECT_TRUE(line.starts_with("✓ ")) << line;
    // The result lines keep the order of the default map, so a fixed index names a fixed action.
    EXPECT_EQ((*lines)[11], "✓ scrollUp: Ctrl+Alt+K");
    EXPECT_EQ(service->registered_count(), 21u);
    EXPECT_TRUE(get_hotkey_conflicts(conflicts)->empty());

    // The grabs are really held: another client is refused until they are
    // given back.
    OtherClient other(g_server->display());
    EXPECT_FALSE(other.grab(kKeysymK, kCtrlAlt));
    ASSERT_TRUE(service->unregister_all());
    EXPECT_TRUE(other.grab(kKeysymK, kCtrlAlt));
}

TEST_F(X11Hotkeys, HeldKeyGivesOnePressAndOneRelease) {
    // A lock key adds its own bit to the modifier state of a key event, so a grab for plain
    // Ctrl+Alt would miss the key while Num Lock is on.
    for (bool numlock : {false, true}) {
        SCOPED_TRACE(numlock ? "Num Lock on" : "Num Lock off");
        if (numlock) {
            ASSERT_TRUE(xdotool({"key", "Num_Lock"}));
        }
        held_key_gives_one_press_and_one_release();
    }
    // Toggles Num Lock off again for the tests that follow on the same server.
    ASSERT_TRUE(xdotool({"key", "Num_Lock"}));
}

// Without detectable repeat, X reports a held key as a run of release and press pairs. The service
// has to tell those releases from the real one and still give a single press and release.
TEST_F(X11Hotkeys, HeldKeyWithoutDetectableRepeat) {
    start_service({.detectable_repeat = false});
    held_key_gives_one_press_and_one_release();
}

void X11Hotkeys::held_key_gives_one_press_and_one_release() {
    ASSERT_TRUE(register_all_hotkeys(host, conflicts));
    {
        // Counts are taken relative to this, so the helper can run twice in one test: the second
        // round starts at 4 and waits for 5, 6 and then 8.
        const size_t before = emitter->events().size();
        ASSERT_TRUE(xdotool({"keydown", "ctrl+alt+k"}));
        ASSERT_TRUE(emitter->wait_for_count(before + 1));
        // Held well past the repeat delay: the server repeats the key ~20 times.
        std::this_thread::sleep_for(250ms);
        ASSERT_TRUE(xdotool({"keyup", "ctrl+alt+k"}));
        ASSERT_TRUE(emitter->wait_for_count(before + 2));
        // A different hotkey afterwards shows that nothing else was queued.
        ASSERT_TRUE(xdotool({"key", "ctrl+alt+j"}));
        // Two events from the held key and two from this one. A leaked repeat would sit before
        // `scrollDown` and break the comparison below.
        ASSERT_TRUE(emitter->wait_for_count(before + 4));
        auto events = emitter->events();
        const std::vector<Event> got(events.begin() + before, events.end());
        const std::vector<Event> expected = {triggered("scrollUp", "pressed"), triggered("scrollUp", "released"),
                                             triggered("scrollDown", "pressed"),
                                             triggered("scrollDown", "released")};
        EXPECT_EQ(got, expected);
    }
}

TEST_F(X11Hotkeys, CapsLockDoesNotMatterAndOtherModifiersDo) {
    ASSERT_TRUE(register_all_hotkeys(host, conflicts));
    // Caps Lock stays on for both combinations, so the second one also shows that the lock bit is
    // ignored.
    ASSERT_TRUE(xdotool({"key", "Caps_Lock"}));
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+shift+k"}));  // not registered
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+Left"}));
    ASSERT_TRUE(xdotool({"key", "Caps_Lock"}));
    // The unregistered combination was pressed first. Had it fired, its events would come before
    // these two, so no sleep is needed to prove that it stayed silent.
    ASSERT_TRUE(emitter->wait_for_count(2));
    const std::vector<Event> expected = {triggered("moveWindowLeft", "pressed"),
                                         triggered("moveWindowLeft", "released")};
    EXPECT_EQ(emitter->events(), expected);
}

TEST_F(X11Hotkeys, CombinationHeldByAnotherClientIsAConflict) {
    OtherClient other(g_server->display());
    // One refused variant is enough to make the whole hotkey a conflict, though the variants with
    // lock keys are still free.
    ASSERT_TRUE(other.grab(kKeysymK, kCtrlAlt));  // only the plain variant
    auto lines = register_all_hotkeys(host, conflicts);
    // A conflict does not fail the pass: it becomes a line of its own, and the next action is
    // still registered.
    ASSERT_TRUE(lines);
    EXPECT_EQ((*lines)[11], "✗ scrollUp: Ctrl+Alt+K - Conflict detected for hotkey Ctrl+Alt+K (scrollUp)");
    EXPECT_EQ((*lines)[12], "✓ scrollDown: Ctrl+Alt+J");
    auto list = get_hotkey_conflicts(conflicts);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].action, "scrollUp");
    // 21 entries in the map less the one refused.
    EXPECT_EQ(service->registered_count(), 20u);

    // The lock-key variants that did succeed were given back.
    EXPECT_TRUE(other.grab(kKeysymK, kCtrlAlt | XCB_MOD_MASK_LOCK));
}

TEST_F(X11Hotkeys, RefusedCombinations) {
    const Accelerator ctrl_alt_k{Accelerator::Control | Accelerator::Alt, "KeyK"};
    ASSERT_TRUE(service->register_shortcut(ctrl_alt_k, [](HotkeyState) {}));
    // The same combination however it was spelt.
    auto again = service->register_shortcut(*parse_accelerator("control + ALT + k"), [](HotkeyState) {});
    ASSERT_FALSE(again);
    // The text gives the combination in its normalized spelling, not as the caller wrote it.
    EXPECT_EQ(again.error(), "Control+Alt+KeyK is already registered");

    // These all parse, so the refusal comes from the service's lookup of an X11 symbol and not
    // from the parser.
    for (const char* text : {"Ctrl+Alt+F13", "Ctrl+Alt+F24", "Ctrl+NumpadEnter", "Ctrl+NumpadEqual",
                             "Ctrl+MediaPlayPause"}) {
        auto combo = parse_accelerator(text);
        ASSERT_TRUE(combo) << text;
        auto r = service->register_shortcut(*combo, [](HotkeyState) {});
        ASSERT_FALSE(r) << text;
        EXPECT_TRUE(r.error().starts_with("no X11 key symbol for key ")) << r.error();
    }
    EXPECT_TRUE(service->register_shortcut(*parse_accelerator("Ctrl+Alt+F12"), [](HotkeyState) {}));
    // Ctrl+Alt+K and Ctrl+Alt+F12; the refused attempts are not counted.
    EXPECT_EQ(service->registered_count(), 2u);
}

TEST_F(X11Hotkeys, KeyWithoutKeyCodeIsRefused) {
    // Take the key symbol off the keyboard map, as a layout without that
    // key would; put it back afterwards.
    OtherClient other(g_server->display());
    // Read before the symbol is removed, because afterwards the key can be found by its number
    // alone, and the restore needs that number.
    const int keycode = other.keycode(0xffc9);  // F12
    ASSERT_NE(keycode, 0);
    ASSERT_EQ(testsupport::run_program({"xmodmap", "-e", "keysym F12 = NoSymbol"}), 0);
    // The result is checked after the map is restored, so a wrong result cannot leave the shared
    // server without F12.
    auto r = service->register_shortcut(*parse_accelerator("Ctrl+F12"), [](HotkeyState) {});
    ASSERT_EQ(testsupport::run_program({"xmodmap", "-e", fmt::format("keycode {} = F12", keycode)}), 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "key F12 has no key code on this display");
    // Succeeds only if the service notices the restored map instead of holding on to the earlier
    // one.
    EXPECT_TRUE(service->register_shortcut(*parse_accelerator("Ctrl+F12"), [](HotkeyState) {}));
}

TEST_F(X11Hotkeys, HandlerMayRunAPassItself) {
    // A handler that re-registers runs on the service's thread: the pass's
    // requests must run inline there rather than wait for that thread.
    std::atomic<bool> done = false;
    const Accelerator combo{Accelerator::Control | Accelerator::Alt, "KeyK"};
    ASSERT_TRUE(service->register_shortcut(combo, [&](HotkeyState s) {
        // The release that follows the press must not start a second pass.
        if (s != HotkeyState::Pressed) return;
        auto lines = register_all_hotkeys(host, conflicts);
        done = lines && lines->size() == 21;
        // Emitted after `done` is set, so once the waiting test sees this event the flag has its
        // final value.
        emitter->emit("done", "null");
    }));
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+k"}));
    ASSERT_TRUE(emitter->wait_for_count(1));
    EXPECT_TRUE(done);
    EXPECT_EQ(service->registered_count(), 21u);
}

TEST_F(X11Hotkeys, PassesWhileKeysArePressed) {
    // Passes wait for the service's thread while it delivers key events and
    // the handlers emit: neither side waits on the other.
    ASSERT_TRUE(register_all_hotkeys(host, conflicts));
    std::atomic<int> good = 0;
    // Each pass has to give back the grabs of the one before, since a combination that is still
    // held would be refused as already registered.
    std::thread passes([&] {
        for (int k = 0; k < 10; ++k)
            if (auto r = register_all_hotkeys(host, conflicts); r && r->size() == 21) ++good;
    });
    // No events are counted here: a press may fall into the moment when a pass has taken the map
    // down.
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(xdotool({"key", "ctrl+alt+h"}));
    // Joined before the checks, so that the count and the conflict list come from finished passes.
    passes.join();
    EXPECT_EQ(good, 10);
    EXPECT_EQ(service->registered_count(), 21u);
    EXPECT_TRUE(get_hotkey_conflicts(conflicts)->empty());
}

// Needs no fixture, as nothing is expected to listen on this display number. The failure comes
// back as a value whose text quotes the display.
TEST(X11HotkeysNoDisplay, StartFailsWithAText) {
    auto r = GlobalHotkeyService::start(":4091");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "cannot open X display \":4091\": connection refused or broken");
}

}  // namespace
