// The registration pass, the hotkey commands and the start-up task, over a
// fake registrar (no display needed).
#include <fstream>

#include <gtest/gtest.h>

#include "hotkey_test_support.hpp"
#include "hotkeys/accelerator.hpp"
#include "hotkeys/commands.hpp"
#include "hotkeys/startup.hpp"
#include "runtime/async.hpp"
#include "settings/file.hpp"
#include "settings/settings.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace hotkeys;
using namespace settings;

using hotkey_test::Event;
using hotkey_test::FakeRegistrar;
using hotkey_test::RecordingEmitter;
using support::LogCapture;

// Shares one fake registrar, emitter and conflict list between the test and the code under test,
// so a test can set up refusals beforehand and look at what was held, sent or recorded afterwards.
class HotkeyPass : public support::TempHomeTest {
protected:
    // Must be declared before host, as must emitter: members are initialised in declaration order,
    // and host is built from both.
    std::shared_ptr<FakeRegistrar> registrar = std::make_shared<FakeRegistrar>();
    std::shared_ptr<RecordingEmitter> emitter = std::make_shared<RecordingEmitter>();
    HotkeyHost host{registrar, emitter};
    // Held by shared pointer because the start-up task is given the pointer, while the pass and
    // the commands take a reference to the list.
    std::shared_ptr<HotkeyConflictList> conflicts = std::make_shared<HotkeyConflictList>();

    // Stores the default settings with some accelerators changed, unvalidated.
    void store(std::initializer_list<std::pair<const char*, const char*>> changes) {
        Settings s = Settings::defaults();
        // Actions not named keep their defaults, so store({}) puts the default map back.
        for (auto [action, value] : changes) *s.hotkeys.field(action) = value;
        auto path = get_settings_path();
        ASSERT_TRUE(path) << path.error();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a pass reads it.
        std::ofstream(*path) << s.to_pretty_json();
    }
    // Writes the text as it stands, which lets a test leave a settings file that does not parse.
    void store_text(const std::string& text) {
        auto path = get_settings_path();
        ASSERT_TRUE(path) << path.error();
        std::ofstream(*path) << text;
    }
    // Returns a value, so it cannot use ASSERT, which needs a function returning void. On a failed
    // lock it records the failure and gives back an empty list.
    std::vector<HotkeyConflict> list() {
        auto l = get_hotkey_conflicts(*conflicts);
        EXPECT_TRUE(l) << l.error();
        return l ? *l : std::vector<HotkeyConflict>{};
    }
    // Throws while the lock is held, so that unwinding releases it with an exception in flight.
    // That marks the list as poisoned, and later attempts to lock it report an error.
    void poison() {
        try {
            auto l = conflicts->lock();
            throw std::runtime_error("holder failed");
        } catch (const std::runtime_error&) {
        }
    }
};

// Builds the expected result lines for the default map in the order of the action names. The two
// transparency actions get no line at all, not even a failed one, which leaves 21.
std::vector<std::string> default_lines() {
    std::vector<std::string> out;
    Hotkeys h;
    for (auto action : Hotkeys::action_names())
        if (action != "transparencyUp" && action != "transparencyDown")
            out.push_back(fmt::format("✓ {}: {}", action, *h.get_value(action)));
    return out;
}

// Lines and registrations follow the same order, so the first held accelerator belongs to the
// first line. The tests below rely on these positions, such as 19 for quit.
TEST_F(HotkeyPass, DefaultMapRegistersAllButTransparency) {
    auto lines = register_all_hotkeys(host, *conflicts);
    ASSERT_TRUE(lines) << lines.error();
    EXPECT_EQ(*lines, default_lines());
    ASSERT_EQ(lines->size(), 21u);
    EXPECT_EQ(lines->front(), "✓ captureWindow: Ctrl+Alt+W");
    EXPECT_EQ(lines->back(), "✓ diagramOrientationToggle: Ctrl+Alt+O");
    EXPECT_EQ(registrar->held().size(), 21u);
    EXPECT_EQ(registrar->held()[0], (Accelerator{Accelerator::Control | Accelerator::Alt, "KeyW"}));
    EXPECT_TRUE(list().empty());
    EXPECT_TRUE(emitter->events().empty());  // a pass run by the UI only answers
}

// Mixes the two ways an action can fail. A text that does not parse never reaches the registrar,
// while one that parses can still be refused. The debug and enhance texts differ in spelling but
// mean the same keys, so debug, which comes first, gets them and enhance is refused.
TEST_F(HotkeyPass, ParseFaultsRefusalsAndSpellings) {
    store({{"captureWindow", "Ctrl+Alt+Meta"},
           {"debug", "ctrl+alt+x"},
           {"enhance", "Control + ALT + X"},
           {"reset", "Ctrl++K"},
           {"fontUp", "Ctrl+Alt+F13"},
           {"quit", "K"}});
    // Returning true makes the fake registrar turn the accelerator down, as if it were already
    // taken.
    registrar->refuse = [](const Accelerator& a) { return a.code == "F13"; };
    LogCapture log;
    auto lines = register_all_hotkeys_impl(host, *conflicts);
    ASSERT_TRUE(lines) << lines.error();
    ASSERT_EQ(lines->size(), 21u);
    EXPECT_EQ((*lines)[0], "✗ captureWindow: Ctrl+Alt+Meta - Failed to parse shortcut 'Ctrl+Alt+Meta': "
                           "unrecognized key \"Meta\"");
    // The line repeats the text as stored in the settings, not a normalised form.
    EXPECT_EQ((*lines)[4], "✓ debug: ctrl+alt+x");
    EXPECT_EQ((*lines)[5], "✗ enhance: Control + ALT + X - Conflict detected for hotkey Control + ALT + X (enhance)");
    EXPECT_EQ((*lines)[6], "✗ reset: Ctrl++K - Failed to parse shortcut 'Ctrl++K': empty token in \"Ctrl++K\"");
    EXPECT_EQ((*lines)[7], "✗ fontUp: Ctrl+Alt+F13 - Conflict detected for hotkey Ctrl+Alt+F13 (fontUp)");
    EXPECT_EQ((*lines)[19], "✓ quit: K");
    EXPECT_EQ(registrar->held().end()[-2], (Accelerator{0, "KeyK"}));  // quit, before the last

    auto entries = list();
    // Only the two refusals, enhance and fontUp, are recorded as conflicts. The two parse faults
    // appear in the result lines alone.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].hotkey, "Control + ALT + X");
    EXPECT_EQ(entries[0].action, "enhance");
    EXPECT_EQ(entries[1].action, "fontUp");
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // The timestamp is text holding whole seconds since the Unix epoch. Five seconds of tolerance
    // allow for a slow run between the pass and this check.
    EXPECT_NEAR(std::stoll(entries[0].timestamp), now, 5);

    // Parse faults are only result lines; refusals are warnings.
    EXPECT_EQ(log.count(logx::Level::Warn, "Meta"), 0u);
    EXPECT_EQ(log.count(logx::Level::Warn, "Failed to register hotkey Control + ALT + X (enhance): "), 1u);
    // The shorter text matches both refusals, so a count of 2 shows that no further warning of
    // this kind was logged.
    EXPECT_EQ(log.count(logx::Level::Warn, "Failed to register hotkey"), 2u);
    EXPECT_EQ(log.count(logx::Level::Debug, "Registered hotkey: ctrl+alt+x (debug)"), 1u);
}

// The first pass leaves one conflict behind. The second must drop it and register the full map,
// even though releasing the old shortcuts reports a failure.
TEST_F(HotkeyPass, EachPassStartsFromNothing) {
    registrar->refuse = [](const Accelerator& a) { return a.code == "KeyQ"; };
    ASSERT_TRUE(register_all_hotkeys(host, *conflicts));
    ASSERT_EQ(list().size(), 1u);
    registrar->refuse = nullptr;
    registrar->fail_unregister = true;  // logged, the pass goes on
    LogCapture log;
    auto lines = register_all_hotkeys(host, *conflicts);
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, default_lines());
    // One call per pass; the failing one is counted too.
    EXPECT_EQ(registrar->unregister_calls, 2);
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(log.count(logx::Level::Warn, "Failed to unregister all shortcuts: display gone"), 1u);
}

// The settings must be read before anything is released. If the pass unregistered first, an
// unreadable file would leave the user without any hotkeys.
TEST_F(HotkeyPass, SettingsReadFailureChangesNothing) {
    registrar->refuse = [](const Accelerator& a) { return a.code == "KeyQ"; };
    ASSERT_TRUE(register_all_hotkeys(host, *conflicts));
    store_text("{\"hotkeys\":");
    auto r = register_all_hotkeys(host, *conflicts);
    ASSERT_FALSE(r);
    // The broken text is 11 characters long, so the parser runs out of input at column 11.
    EXPECT_EQ(r.error(), "Failed to parse settings: EOF while parsing a value at line 1 column 11");
    EXPECT_EQ(registrar->unregister_calls, 1);  // the first pass's only
    // The 21 default hotkeys less the refused one, all still held from the first pass, and its
    // conflict is still listed.
    EXPECT_EQ(registrar->held().size(), 20u);
    EXPECT_EQ(list().size(), 1u);
}

// Two refusals leave 19 of the 21 held. Clearing empties the list of conflicts only and does not
// try the refused hotkeys again.
TEST_F(HotkeyPass, ListCommands) {
    EXPECT_TRUE(list().empty());
    registrar->refuse = [](const Accelerator& a) { return a.code == "KeyQ" || a.code == "KeyO"; };
    ASSERT_TRUE(register_all_hotkeys(host, *conflicts));
    EXPECT_EQ(list().size(), 2u);
    ASSERT_TRUE(clear_hotkey_conflicts(*conflicts));
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(registrar->held().size(), 19u);  // registrations stay
}

// The refused quit hotkey needs the list to record its conflict, so its line carries the lock
// failure instead of the conflict message. The actions that register normally are not affected.
TEST_F(HotkeyPass, PoisonedListNeverStopsThePass) {
    registrar->refuse = [](const Accelerator& a) { return a.code == "KeyQ"; };
    poison();
    auto lines = register_all_hotkeys(host, *conflicts);
    ASSERT_TRUE(lines);
    EXPECT_EQ((*lines)[19], "✗ quit: Ctrl+Alt+Q - Failed to lock conflicts: poisoned lock: another task failed inside");
    EXPECT_EQ((*lines)[0], "✓ captureWindow: Ctrl+Alt+W");
    // Unlike the pass, the two list commands have nothing to return without the lock, so they hand
    // the failure to the caller.
    EXPECT_EQ(get_hotkey_conflicts(*conflicts).error(),
              "Failed to lock conflicts: poisoned lock: another task failed inside");
    EXPECT_EQ(clear_hotkey_conflicts(*conflicts).error(),
              "Failed to lock conflicts: poisoned lock: another task failed inside");
}

// Each call of the handler sends one event with the action and the state, and logs the action with
// its hotkey text. Two presses in a row give two events.
TEST_F(HotkeyPass, HandlerEmitsEveryPressAndRelease) {
    ASSERT_TRUE(register_all_hotkeys(host, *conflicts));
    LogCapture log;
    HotkeyHandler scroll_up = registrar->handler(11);  // the twelfth registered: scrollUp
    scroll_up(HotkeyState::Pressed);
    scroll_up(HotkeyState::Pressed);  // the handler itself never filters
    scroll_up(HotkeyState::Released);
    const std::vector<Event> expected = {
        {"hotkey-triggered", R"({"action":"scrollUp","state":"pressed"})"},
        {"hotkey-triggered", R"({"action":"scrollUp","state":"pressed"})"},
        {"hotkey-triggered", R"({"action":"scrollUp","state":"released"})"},
    };
    EXPECT_EQ(emitter->events(), expected);
    EXPECT_EQ(log.count(logx::Level::Debug, "Hotkey pressed: scrollUp (Ctrl+Alt+K)"), 2u);
    EXPECT_EQ(log.count(logx::Level::Debug, "Hotkey released: scrollUp (Ctrl+Alt+K)"), 1u);

    // A failure to send is logged as an error and goes no further, so the handler returns normally
    // to whoever called it.
    emitter->fail_with("page gone");
    scroll_up(HotkeyState::Pressed);
    EXPECT_EQ(log.count(logx::Level::Error, "Failed to emit hotkey event: page gone"), 1u);
}

// The handler carries the action and hotkey text it was registered with, and does not look them up
// in the settings when a key is pressed.
TEST_F(HotkeyPass, HandlerKeepsItsOwnPass) {
    store({{"scrollUp", "Ctrl+Shift+U"}});
    ASSERT_TRUE(register_all_hotkeys(host, *conflicts));
    HotkeyHandler h = registrar->handler(11);
    store({});  // edited settings change nothing until the next pass
    h(HotkeyState::Released);
    EXPECT_EQ(emitter->events().at(0).payload, R"({"action":"scrollUp","state":"released"})");
    LogCapture log;
    h(HotkeyState::Pressed);
    // Still the text from the pass that made the handler, although the settings file holds the
    // defaults again.
    EXPECT_EQ(log.count("Hotkey pressed: scrollUp (Ctrl+Shift+U)"), 1u);
}

// The start-up task runs the same pass but sends the outcome as events, since no caller is waiting
// for the lines. The result lines go first and the conflicts second.
TEST_F(HotkeyPass, StartupTaskReportsLinesAndConflicts) {
    registrar->refuse = [](const Accelerator& a) { return a.code == "KeyQ"; };
    LogCapture log;
    rt::block_on(register_hotkeys_on_startup(host, conflicts, std::chrono::milliseconds(0)));
    auto events = emitter->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "hotkey-registration-results");
    EXPECT_TRUE(events[0].payload.starts_with(R"(["✓ captureWindow: Ctrl+Alt+W","✓ captureFull: Ctrl+Alt+F",)"))
        << events[0].payload;
    // The x delimiter is needed because the text holds "(quit)" followed by a quote, which would
    // end a plain raw string.
    EXPECT_NE(events[0].payload.find(R"x("✗ quit: Ctrl+Alt+Q - Conflict detected for hotkey Ctrl+Alt+Q (quit)")x"),
              std::string::npos);
    EXPECT_EQ(events[1].name, "hotkey-conflicts");
    auto entries = list();
    ASSERT_EQ(entries.size(), 1u);
    // The doubled braces are how fmt writes a literal brace. The timestamp is taken from the list
    // because it is not known in advance, which also shows that the event and the list agree.
    EXPECT_EQ(events[1].payload, fmt::format(R"([{{"hotkey":"Ctrl+Alt+Q","action":"quit","timestamp":"{}"}}])",
                                             entries[0].timestamp));
    EXPECT_EQ(log.count(logx::Level::Warn, "Detected 1 hotkey conflicts on startup"), 1u);
    EXPECT_EQ(log.count(logx::Level::Debug, "Hotkey registration: ✓ captureWindow: Ctrl+Alt+W"), 1u);
}

// With nothing refused, no conflicts event is sent, not even one with an empty list.
TEST_F(HotkeyPass, StartupTaskWithoutConflictsSendsOnlyTheLines) {
    rt::block_on(register_hotkeys_on_startup(host, conflicts, std::chrono::milliseconds(0)));
    auto events = emitter->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "hotkey-registration-results");
}

// The failure travels under the same event name and in the same shape, an array with one line, so
// a listener needs no second format for it.
TEST_F(HotkeyPass, StartupTaskReportsAReadFailureAsOneLine) {
    store_text("{\"hotkeys\":");
    LogCapture log;
    rt::block_on(register_hotkeys_on_startup(host, conflicts, std::chrono::milliseconds(0)));
    const std::vector<Event> expected = {
        {"hotkey-registration-results",
         R"(["ERROR: Failed to parse settings: EOF while parsing a value at line 1 column 11"])"}};
    // Comparing the whole list also shows that no conflicts event followed.
    EXPECT_EQ(emitter->events(), expected);
    EXPECT_TRUE(registrar->held().empty());
    // The read failed before the pass touched the registrar, so nothing was released either.
    EXPECT_EQ(registrar->unregister_calls, 0);
    EXPECT_EQ(log.count(logx::Level::Error,
                        "Failed to register hotkeys: Failed to parse settings: EOF while parsing a value"),
              1u);
}

// The hotkey is refused, but the poisoned list cannot be read, so the conflicts event is left out
// while the result lines are still sent.
TEST_F(HotkeyPass, StartupTaskWithPoisonedListSendsNoConflicts) {
    registrar->refuse = [](const Accelerator& a) { return a.code == "KeyQ"; };
    poison();
    rt::block_on(register_hotkeys_on_startup(host, conflicts, std::chrono::milliseconds(0)));
    auto events = emitter->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "hotkey-registration-results");
}

}  // namespace
