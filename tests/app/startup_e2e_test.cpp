// The program's start-up under a real X server with a window manager
// (openbox): the stored geometry is put back before the window is first
// shown, set_always_on_top reaches the window manager's _NET_WM_STATE_ABOVE,
// and quit_app ends the process with status 0.
//
// The app runs as a child: this test program started again with only
// StartupChild.Run selected (CTest leaves it out of its list), which runs
// the real start-up (logger, holders, plug-ins, shared state, start-up hook,
// dispatcher, exit) with one test hook: a relay that takes invoke messages
// from files in a folder and sends them through the page's own bridge,
// writing each answer back to a file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/startup.hpp"
#include "settings/settings.hpp"
#include "shell/app.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/missing_tool.hpp"
#include "support/web_page.hpp"
#include "support/xvfb.hpp"

namespace {

using namespace settings;

namespace fs = std::filesystem;
using support::Child;
using support::slurp;
using support::wait_for;
using namespace std::chrono_literals;

constexpr const char* kChildDirVar = "TALLOWMERE_E2E_CHILD_DIR";

void write_atomically(const fs::path& p, const std::string& text) {
    fs::path tmp = p;
    tmp += ".tmp";
    std::ofstream(tmp) << text;
    fs::rename(tmp, p);
}

// ---------------------------------------------------------------- child side

struct Relay {
    shell::App* app;
    fs::path dir;
    int next = 0;
    bool busy = false;
};

void relay_answer(Relay* relay, const std::string& answer) {
    write_atomically(relay->dir / ("ans-" + std::to_string(relay->next)), answer);
    ++relay->next;
    relay->busy = false;
}

gboolean relay_poll(gpointer data) {
    auto* relay = static_cast<Relay*>(data);
    if (relay->busy) return G_SOURCE_CONTINUE;
    fs::path cmd = relay->dir / ("cmd-" + std::to_string(relay->next));
    if (!fs::exists(cmd)) return G_SOURCE_CONTINUE;
    std::string message = slurp(cmd);
    auto window = relay->app->window("main");
    if (!window || !window->web_view()) {
        relay_answer(relay, "no main window");
        return G_SOURCE_CONTINUE;
    }
    relay->busy = true;
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert_value(&dict, "message", g_variant_new_string(message.c_str()));
    GVariant* args = g_variant_ref_sink(g_variant_dict_end(&dict));
    webkit_web_view_call_async_javascript_function(
        window->web_view(), support::kInvokeScript, -1, args, nullptr, nullptr, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
            GError* error = nullptr;
            JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &error);
            std::string text;
            if (v == nullptr) {
                text = std::string("script error: ") + (error ? error->message : "?");
                g_clear_error(&error);
            } else {
                char* s = jsc_value_to_string(v);
                text = s ? s : "";
                g_free(s);
                g_object_unref(v);
            }
            relay_answer(static_cast<Relay*>(data), text);
        },
        relay);
    g_variant_unref(args);
    return G_SOURCE_CONTINUE;
}

TEST(StartupChild, Run) {
    const char* dir = std::getenv(kChildDirVar);
    if (dir == nullptr) GTEST_SKIP() << "only runs as the child of StartupEndToEnd";
    app::RunHooks hooks;
    hooks.after_setup = [dir = std::string(dir)](shell::App& app) {
        // The start-up geometry has to land before the first map.
        auto main = app.window("main");
        std::ofstream(fs::path(dir) / "shown-at-setup")
            << (main && main->gtk_window() && gtk_widget_get_visible(GTK_WIDGET(main->gtk_window())) ? "yes" : "no");
        g_timeout_add(20, relay_poll, new Relay{&app, dir});
    };
    std::string name = "tallowmere-app";
    char* argv[] = {name.data(), nullptr};
    app::run(1, argv, hooks);
}

// ---------------------------------------------------------------- parent side

// Runs a program and answers what it wrote to standard output.
std::string output_of(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& dir) {
    fs::path out = dir / "tool.out";
    Child c = Child::spawn(argv, env, out, dir / "tool.err");
    if (c.pid <= 0) return "";
    wait_for([&] { return c.poll() != -1; }, 10s);
    return slurp(out);
}

bool have(const char* program) {
    for (const char* d : {"/usr/bin/", "/bin/"})
        if (access((std::string(d) + program).c_str(), X_OK) == 0) return true;
    return false;
}

class StartupEndToEnd : public ::testing::Test {
protected:
    fs::path dir;
    std::vector<std::string> env;
    std::optional<testsupport::Xvfb> x;
    Child wm;
    support::SessionBus bus;

    void SetUp() override {
        for (const char* p : {"Xvfb", "openbox", "xdotool", "xprop", "dbus-daemon"})
            if (!have(p)) SKIP_WITHOUT_TOOL() << p << " is not installed";
        dir = fs::temp_directory_path() / ("tallowmere-startup-e2e-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "home");
        fs::create_directories(dir / "relay");

        auto server = testsupport::Xvfb::start("1920x1080x24");
        ASSERT_TRUE(server) << server.error();
        x.emplace(std::move(*server));

        bus = support::start_session_bus(dir);
        ASSERT_GT(bus.daemon.pid, 0);
        // The page's console too: the test waits for the page's own start-up.
        env = support::private_desktop_env(dir, x->display(), bus, "info,tallowmere::shell::page=debug");

        wm = Child::spawn({"openbox", "--sm-disable"}, env, dir / "openbox.out", dir / "openbox.err");
        ASSERT_GT(wm.pid, 0);
        ASSERT_TRUE(wait_for(
            [&] {
                return output_of({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, env, dir).find("window id") !=
                       std::string::npos;
            },
            15s))
            << "openbox did not start: " << slurp(dir / "openbox.err");
        ASSERT_TRUE(wait_for([&] { return fs::exists(dir / "bus"); }, 10s)) << slurp(bus.daemon.err);
    }

    void TearDown() override {
        wm.stop();
        bus.daemon.stop();
        x.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // One command through the page; the raw reply text ({"ok":…} or {"err":…}).
    std::string invoke(const std::string& message, int& n) {
        write_atomically(dir / "relay" / ("cmd-" + std::to_string(n)), message);
        fs::path ans = dir / "relay" / ("ans-" + std::to_string(n));
        ++n;
        if (!wait_for([&] { return fs::exists(ans); }, 15s)) return "<no answer>";
        return slurp(ans);
    }

    std::string window_state(const std::string& id) { return output_of({"xprop", "-id", id, "_NET_WM_STATE"}, env, dir); }
};

TEST_F(StartupEndToEnd, RestoresGeometryPinsTheWindowAndQuits) {
    Settings seeded = Settings::defaults();
    seeded.ui.window_x = 130;
    seeded.ui.window_y = 95;
    seeded.ui.window_width = 520;
    seeded.ui.window_height = 640;
    seeded.ui.always_on_top = false;
    fs::create_directories(dir / "config" / "tallowmere-ai");
    std::ofstream(dir / "config" / "tallowmere-ai" / "settings.json") << seeded.to_pretty_json();

    std::vector<std::string> child_env = env;
    child_env.push_back(std::string(kChildDirVar) + "=" + (dir / "relay").string());
    fs::path err = dir / "app.err";
    Child app = Child::spawn({"/proc/self/exe", "--gtest_filter=StartupChild.Run"}, child_env, dir / "app.out", err);
    ASSERT_GT(app.pid, 0);
    ASSERT_TRUE(wait_for([&] { return slurp(err).find("loaded tallowmere-app://localhost/index.html") != std::string::npos; },
                         30s))
        << slurp(err);
    const std::string log = slurp(err);
    EXPECT_EQ(slurp(dir / "relay" / "shown-at-setup"), "no");
    EXPECT_NE(log.find("Distribution channel: Direct"), std::string::npos) << log;
    EXPECT_NE(log.find("Startup: screenshot_mode=false, windows_exclude_from_capture=true"), std::string::npos) << log;

    // The window as the X server and the window manager see it.
    std::string id;
    ASSERT_TRUE(wait_for(
        [&] {
            id = output_of({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(app.pid)}, env, dir);
            id = id.substr(0, id.find('\n'));
            return !id.empty();
        },
        10s));
    std::string geometry;
    EXPECT_TRUE(wait_for(
        [&] {
            geometry = output_of({"xdotool", "getwindowgeometry", id}, env, dir);
            return geometry.find("Position: 130,95 ") != std::string::npos &&
                   geometry.find("Geometry: 520x640") != std::string::npos;
        },
        10s))
        << geometry;
    EXPECT_EQ(window_state(id).find("_NET_WM_STATE_ABOVE"), std::string::npos) << window_state(id);
    // The page applies the stored window settings once at start-up; pinning
    // before that would race with it.
    ASSERT_TRUE(wait_for([&] { return slurp(err).find("Window settings applied") != std::string::npos; }, 20s)) << slurp(err);

    int n = 0;
    EXPECT_EQ(invoke(R"({"cmd":"set_always_on_top","args":{"alwaysOnTop":true}})", n), R"({"ok":null})");
    EXPECT_TRUE(wait_for([&] { return window_state(id).find("_NET_WM_STATE_ABOVE") != std::string::npos; }, 10s))
        << window_state(id);
    EXPECT_EQ(invoke(R"({"cmd":"set_always_on_top","args":{"alwaysOnTop":false}})", n), R"({"ok":null})");
    EXPECT_TRUE(wait_for([&] { return window_state(id).find("_NET_WM_STATE_ABOVE") == std::string::npos; }, 10s))
        << window_state(id);
    // The page's own restore answers the stored pin and opacity.
    EXPECT_EQ(invoke(R"({"cmd":"apply_window_settings","args":{}})", n), R"({"ok":[false,0.29999999999999993]})");

    write_atomically(dir / "relay" / ("cmd-" + std::to_string(n)), R"({"cmd":"quit_app","args":{}})");
    int status = -1;
    ASSERT_TRUE(wait_for([&] { return (status = app.poll()) != -1; }, 15s)) << slurp(err);
    EXPECT_EQ(status, 0) << slurp(err);
}

}  // namespace
