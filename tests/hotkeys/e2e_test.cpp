// A real key press reaches the page: the shell's global-shortcut plug-in
// starts the X11 hotkey service, the start-up task registers the default map
// and reports it, and an XTest key press arrives as `hotkey-triggered`.
// Runs on a private Xvfb (set up before GTK reads DISPLAY).
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "hotkeys/startup.hpp"
#include "hotkeys/x11_service.hpp"
#include "runtime/async.hpp"
#include "shell/app.hpp"
#include "shell/context.hpp"
#include "shell/plugins.hpp"
#include "support/temp_home.hpp"
#include "support/web_page.hpp"
#include "support/xvfb.hpp"

namespace {

using namespace hotkeys;

using namespace std::chrono_literals;
using support::add_start_script_and_reload;
using support::page_shows;
using support::page_value;

constexpr const char* kRecorder = R"JS(
  window.__events = [];
  window.addEventListener("tallowmere:event", (e) => window.__events.push(e.detail.event + " " + e.detail.payload));
)JS";

TEST(HotkeyEndToEnd, KeyPressReachesThePage) {
    support::TempHome home;  // default settings; the web view's storage lands here too
    auto server = testsupport::Xvfb::start("1024x768x24");
    ASSERT_TRUE(server) << server.error();
    setenv("DISPLAY", server->display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");

    shell::AppOptions options;
    options.ephemeral_storage = true;
    shell::App app(shell::build_app_context(), options);
    app.add_plugin(std::make_unique<shell::GlobalShortcutPlugin>(start_shortcut_service));
    auto conflicts = std::make_shared<HotkeyConflictList>();

    bool ran = false;
    app.set_setup([&](shell::App& a) {
        ran = true;
        auto* plugin = a.plugin<shell::GlobalShortcutPlugin>();
        ASSERT_TRUE(plugin && plugin->has_service());
        auto w = a.window("main");
        ASSERT_TRUE(w);
        WebKitWebView* view = w->web_view();
        add_start_script_and_reload(view, kRecorder);
        ASSERT_TRUE(page_shows(view, "Array.isArray(window.__events)", "true"));

        // What the start-up hook spawns (without the half-second wait).
        rt::spawn_task(register_hotkeys_on_startup({plugin->registrar(), a.emitter()}, conflicts, 0ms));
        // The page sees window events too; only the hotkey ones count here.
        const std::string hotkey_events = "window.__events.filter((e) => e.startsWith('hotkey-'))";
        ASSERT_TRUE(page_shows(view, hotkey_events + ".length", "1"));
        const std::string lines = "JSON.parse(" + hotkey_events + "[0].slice('hotkey-registration-results '.length))";
        EXPECT_EQ(page_value(view, lines + ".length"), "21");
        EXPECT_EQ(page_value(view, lines + "[11]"), "\"✓ scrollUp: Ctrl+Alt+K\"");

        ASSERT_EQ(testsupport::run_program({"xdotool", "key", "ctrl+alt+k"}), 0);
        EXPECT_TRUE(page_shows(view, hotkey_events + ".slice(1)",
                               R"(["hotkey-triggered {\"action\":\"scrollUp\",\"state\":\"pressed\"}",)"
                               R"("hotkey-triggered {\"action\":\"scrollUp\",\"state\":\"released\"}"])"));
        a.exit(0);
    });

    char arg0[] = "test_shell";
    char* argv[] = {arg0, nullptr};
    EXPECT_EQ(app.run(1, argv), 0);
    EXPECT_TRUE(ran);
}

}  // namespace
