// A real key press reaches the page: the shell's global-shortcut plug-in
// starts the X11 hotkey service, the start-up task registers the default map
// and reports it, and an XTest key press arrives as `hotkey-triggered`.
// Runs on a private Xvfb (set up before GTK reads DISPLAY).
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include "lib/hotkeys_startup.hpp"
#include "runtime/async.hpp"
#include "shell/app.hpp"
#include "shell/context.hpp"
#include "shell/plugins.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb.hpp"

namespace {

using namespace std::chrono_literals;

// Runs the default GLib context on the calling thread until done() holds. Web view results and the
// app's events are delivered through that context, so merely sleeping would never see them arrive.
// The condition is tested before the deadline, hence at least once.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    // The condition may itself spin, as page_shows does through eval; the deadline is only looked
    // at between two calls of it.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // Does not block when nothing is pending, so the deadline is still checked; the short
        // sleep keeps the loop from using a whole processor core.
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The value of a page expression as JSON text, or "error: …".
std::string eval(WebKitWebView* view, const std::string& expr) {
    struct Out {
        bool done = false;
        std::string text;
    } out;
    // The text becomes the body of a function, so it has to be an expression: "1 + 1" turns into
    // "return 1 + 1;".
    const std::string body = "return " + expr + ";";
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
            auto* o = static_cast<Out*>(data);
            GError* error = nullptr;
            JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &error);
            // A script error or a failed call comes back as ordinary text. A caller that polls
            // sees it as a mismatch and tries again.
            if (!v) {
                o->text = std::string("error: ") + (error ? error->message : "?");
                g_clear_error(&error);
            } else {
                char* json = jsc_value_to_json(v, 0);
                // A value that has no JSON form, such as undefined, yields null here.
                o->text = json ? json : "undefined";
                g_free(json);
                g_object_unref(v);
            }
            // Set last, because spin_until takes it as the sign that the text is complete.
            o->done = true;
        },
        &out);
    if (!spin_until([&] { return out.done; })) return "error: timed out";
    return out.text;
}

// The expected text is JSON, so a string needs its quotes. The expression is evaluated afresh on
// each attempt, and the failure message shows the last result.
bool page_shows(WebKitWebView* view, const std::string& expr, const std::string& expected) {
    std::string last;
    bool ok = spin_until([&] { return (last = eval(view, expr)) == expected; });
    if (!ok) ADD_FAILURE() << expr << " gave " << last << ", expected " << expected;
    return ok;
}

// Keeps each event as its name, a space and the payload as text, which lets the test filter by
// prefix and cut the name off again.
constexpr const char* kRecorder = R"JS(
  window.__events = [];
  window.addEventListener("tallowmere:event", (e) => window.__events.push(e.detail.event + " " + e.detail.payload));
)JS";

TEST(HotkeyEndToEnd, KeyPressReachesThePage) {
    support::TempHome home;  // default settings; the web view's storage lands here too
    auto server = testsupport::Xvfb::start("1024x768x24");
    ASSERT_TRUE(server) << server.error();
    setenv("DISPLAY", server->display().c_str(), 1);
    // With this variable set, GTK could choose Wayland over the private X display that the key
    // press is sent to.
    unsetenv("WAYLAND_DISPLAY");

    shell::AppOptions options;
    options.ephemeral_storage = true;
    shell::App app(shell::build_app_context(), options);
    app.add_plugin(std::make_unique<shell::GlobalShortcutPlugin>());
    auto conflicts = std::make_shared<HotkeyConflictList>();

    bool ran = false;
    app.set_setup([&](shell::App& a) {
        ran = true;
        auto* plugin = a.plugin<shell::GlobalShortcutPlugin>();
        ASSERT_TRUE(plugin && plugin->has_service());
        auto w = a.window("main");
        ASSERT_TRUE(w);
        WebKitWebView* view = w->web_view();
        WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view);
        WebKitUserScript* rec = webkit_user_script_new(kRecorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        // A user script only takes effect on pages loaded after it was added, hence the reload
        // below.
        webkit_user_content_manager_add_script(ucm, rec);
        webkit_user_script_unref(rec);
        webkit_web_view_reload(view);
        // Waits for the reloaded page to have its recorder; an event sent before that would not be
        // recorded.
        ASSERT_TRUE(page_shows(view, "Array.isArray(window.__events)", "true"));

        // What the start-up hook spawns (without the half-second wait).
        rt::spawn_task(register_hotkeys_on_startup({plugin->registrar(), a.emitter()}, conflicts, 0ms));
        // The page sees window events too; only the hotkey ones count here.
        const std::string hotkey_events = "window.__events.filter((e) => e.startsWith('hotkey-'))";
        // One event means the registration report has arrived, so the shortcuts are in place
        // before the key is pressed.
        ASSERT_TRUE(page_shows(view, hotkey_events + ".length", "1"));
        // Removes the event name and the space after it, which leaves the JSON list of result
        // lines.
        const std::string lines = "JSON.parse(" + hotkey_events + "[0].slice('hotkey-registration-results '.length))";
        EXPECT_EQ(eval(view, lines + ".length"), "21");
        EXPECT_EQ(eval(view, lines + "[11]"), "\"✓ scrollUp: Ctrl+Alt+K\"");

        ASSERT_EQ(testsupport::run_program({"xdotool", "key", "ctrl+alt+k"}), 0);
        // One key stroke gives two events, pressed and released; slice(1) skips the registration
        // report in front of them.
        EXPECT_TRUE(page_shows(view, hotkey_events + ".slice(1)",
                               R"(["hotkey-triggered {\"action\":\"scrollUp\",\"state\":\"pressed\"}",)"
                               R"("hotkey-triggered {\"action\":\"scrollUp\",\"state\":\"released\"}"])"));
        // Ends the main loop with the code that app.run returns below.
        a.exit(0);
    });

    char arg0[] = "test_shell";
    char* argv[] = {arg0, nullptr};
    EXPECT_EQ(app.run(1, argv), 0);
    // Without this, a run that never called the set-up function would pass with nothing tested.
    EXPECT_TRUE(ran);
}

}  // namespace
