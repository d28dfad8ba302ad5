// The shell end to end under a real X server: the window maps, the page loads
// from the embedded assets without policy refusals, calls reach the
// dispatcher and back, and events reach the page.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include <fmt/format.h>

#include "codec/json.hpp"
#include "shell/app.hpp"
#include "shell/context.hpp"
#include "shell/plugins.hpp"
#include "support/log_capture.hpp"
#include "support/missing_tool.hpp"
#include "support/web_page.hpp"

namespace {

using namespace std::chrono_literals;
using support::add_start_script_and_reload;
using support::page_shows;
using support::run_js;
using support::spin_until;

// One raw call over the channel, exactly as the page's bridge makes it;
// `message` is script that makes the message object.
std::string invoke(WebKitWebView* view, const std::string& message) {
    return run_js(view, "const message = JSON.stringify(" + message + ");" + support::kInvokeScript);
}

// Records policy violations and every event delivered to the page.
constexpr const char* kRecorder = R"JS(
  window.__violations = [];
  document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective + " " + e.blockedURI));
  window.__events = [];
  window.addEventListener("tallowmere:event", (e) => window.__events.push(e.detail.event + " " + e.detail.payload));
)JS";

class ShellWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) SKIP_WITHOUT_TOOL() << "needs an X server (run under xvfb-run)";
    }
};

TEST_F(ShellWindow, PageLoadsTalksToTheShellAndReceivesEvents) {
    // The web view keeps its storage under a temporary home.
    std::string home = std::filesystem::temp_directory_path() / ("tallowmere-window-e2e-" + std::to_string(getpid()));
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    struct RemoveHome {
        std::string dir;
        ~RemoveHome() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } remove_home{home};

    // Page console lines go to standard error (the web process inherits it).
    char console_path[] = "/tmp/tallowmere-console-XXXXXX";
    int console_fd = mkstemp(console_path);
    ASSERT_GE(console_fd, 0);
    fflush(stdout);
    fflush(stderr);
    int saved_stdout = dup(1);
    int saved_stderr = dup(2);
    dup2(console_fd, 1);
    dup2(console_fd, 2);

    shell::AppOptions options;
    options.page_console = true;
    shell::App app(shell::build_app_context(), options);
    app.add_plugin(std::make_unique<shell::OpenerPlugin>());
    app.add_plugin(std::make_unique<shell::DialogPlugin>());
    app.add_plugin(std::make_unique<shell::DeepLinkPlugin>());

    std::thread::id main_id = std::this_thread::get_id();
    std::vector<std::thread> workers;
    app.set_dispatcher([&](const shell::Invocation& inv) {
        if (inv.command == "echo_later") {
            // Answered from a worker thread, after the dispatcher returned.
            workers.emplace_back([r = inv.reply, args = codec::to_text(inv.args)] {
                std::this_thread::sleep_for(20ms);
                r.ok(args);
            });
            return true;
        }
        if (inv.command == "where") {
            inv.reply.ok(inv.window_label == "main" && std::this_thread::get_id() == main_id ? "true" : "false");
            return true;
        }
        return false;
    });

    // Waits for the refusals below.
    support::LogCapture log("info");

    bool ran = false;
    app.set_setup([&](shell::App& a) {
        ran = true;
        // Ends the run however this hook ends (a failed assertion included).
        struct Exit {
            shell::App& app;
            ~Exit() { app.exit(0); }
        } exit{a};
        auto w = a.window("main");
        ASSERT_TRUE(w);
        WebKitWebView* view = w->web_view();
        GtkWindow* gw = w->gtk_window();

        // Reload with the recorder in place from the first line of the page.
        add_start_script_and_reload(view, kRecorder);

        // The reloaded page (with the recorder) asked the shell for the
        // version (the sign-in screen's badge; no command of the back end is
        // served here) and revealed itself, showing the window: the shell
        // shows it only after this hook.
        ASSERT_TRUE(page_shows(view,
                               "Array.isArray(window.__events) && [...document.querySelectorAll('button')].some((b) => "
                               "b.textContent === 'v1.3.3')",
                               "true"));
        EXPECT_TRUE(page_shows(view, "document.documentElement.style.opacity", "\"1\""));
        EXPECT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(gw)); })) << "window never mapped";
        EXPECT_FALSE(gtk_window_get_decorated(gw));
        EXPECT_TRUE(page_shows(view, "location.href", "\"tallowmere-app://localhost/index.html\""));
        EXPECT_TRUE(page_shows(view, "getComputedStyle(document.getElementById('root')).color", "\"rgb(33, 33, 33)\"") ||
                    page_shows(view, "document.documentElement.dataset.theme", "\"GitHubDark\""));

        // Round trips through the dispatcher and the shell's own operations; the
        // arguments keep the page's order.
        EXPECT_EQ(invoke(view, R"({cmd: "echo_later", args: {text: "ü \" </script>", n: [1, 2]}})"),
                  R"("{\"ok\":{\"text\":\"ü \\\" </script>\",\"n\":[1,2]}}")");
        EXPECT_EQ(invoke(view, R"({cmd: "where"})"), R"("{\"ok\":true}")");
        EXPECT_EQ(invoke(view, R"({cmd: "nope", args: {}})"), R"("{\"err\":\"Command nope not found\"}")");
        EXPECT_EQ(invoke(view, R"({cmd: "plugin:window|set_size", args: {}})"),
                  R"("{\"err\":\"Command plugin:window|set_size not allowed by ACL\"}")");
        EXPECT_EQ(invoke(view, R"({cmd: "plugin:window|is_decorated"})"), R"("{\"ok\":false}")");
        EXPECT_EQ(invoke(view, R"({cmd: "plugin:opener|open_url", args: {url: "file:///etc/passwd"}})"),
                  R"("{\"err\":\"Not allowed to open url file:///etc/passwd\"}")");
        EXPECT_EQ(invoke(view, R"({cmd: "plugin:opener|reveal_item_in_dir", args: {path: "/etc/passwd"}})"),
                  R"("{\"err\":\"Not allowed to open path /etc/passwd\"}")");
        EXPECT_EQ(invoke(view, R"({cmd: "plugin:deep-link|get_current"})"), R"("{\"ok\":null}")");

        // Events: the payload arrives as data, however it is written.
        a.emit("deep-link-received", R"("tallowmere://auth/callback?code=\"');alert(1)//</script>")");
        EXPECT_TRUE(page_shows(view, R"JS(window.__events.some((e) => e.startsWith("deep-link-received ") &&
            JSON.parse(e.slice(19)) === "tallowmere://auth/callback?code=\"');alert(1)//</script>"))JS",
                               "true"));
        std::thread([&a] { a.emit("from-worker", R"({"n":1})"); }).join();
        EXPECT_TRUE(page_shows(view, "window.__events.includes('from-worker {\"n\":1}')", "true"));

        // A burst from a worker, larger than a delivery takes, with a large
        // payload among them: every event arrives, once, in order.
        std::thread([&a] {
            for (int i = 0; i < 3000; ++i)
                a.emit("burst", i == 1500 ? fmt::format(R"({{"i":{},"big":"{}"}})", i, std::string(100'000, 'x'))
                                          : fmt::format(R"({{"i":{}}})", i));
        }).join();
        EXPECT_TRUE(page_shows(view, R"JS((() => {
            const burst = window.__events.filter((e) => e.startsWith("burst ")).map((e) => JSON.parse(e.slice(6)).i);
            return burst.length === 3000 && burst.every((n, k) => n === k);
        })())JS",
                               "true"));

        // Moving the window reaches the page as a moved event with the new
        // position's whole numbers.
        ASSERT_TRUE(w->set_position(40, 50));
        EXPECT_TRUE(page_shows(view, R"JS(window.__events.some((e) => e.startsWith("window://moved ") &&
            ((p) => Number.isInteger(p.x) && Number.isInteger(p.y))(JSON.parse(e.slice(15)))))JS",
                               "true"));

        // Navigation away and new windows are refused.
        run_js(view, "location.href = 'https://example.invalid/'; return 0;");
        EXPECT_EQ(run_js(view, "return window.open('https://example.invalid/') === null;"), "true");
        EXPECT_TRUE(spin_until([&] { return log.count(logx::Level::Warn, "Refused navigation to a https URL") == 1; }))
            << "the navigation was not refused";
        EXPECT_TRUE(page_shows(view, "location.href", "\"tallowmere-app://localhost/index.html\""));
        EXPECT_EQ(a.windows().size(), 1u);

        // The recorder works: an inline script is refused by the policy...
        EXPECT_EQ(run_js(view, R"JS(
            const s = document.createElement("script");
            s.textContent = "window.__ran = true";
            document.body.appendChild(s);
            return window.__ran === true;)JS"),
                  "false");
        EXPECT_TRUE(page_shows(view, "window.__violations.length", "1"));
        // ...and that was the only refusal since the page loaded.
        EXPECT_EQ(run_js(view, "return window.__violations;"), R"(["script-src-elem inline"])");
    });

    char arg0[] = "test_shell";
    char* argv[] = {arg0, nullptr};
    EXPECT_EQ(app.run(1, argv), 0);
    EXPECT_TRUE(ran);
    for (auto& t : workers) t.join();

    fflush(stdout);
    fflush(stderr);
    dup2(saved_stdout, 1);
    dup2(saved_stderr, 2);
    close(saved_stdout);
    close(saved_stderr);
    std::string console;
    char buf[4096];
    lseek(console_fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(console_fd, buf, sizeof buf)) > 0;) console.append(buf, static_cast<size_t>(n));
    close(console_fd);
    unlink(console_path);
    // Failures inside the hook were written there too.
    if (HasFailure()) std::cout << "What the run wrote:\n" << console;
    // Only the deliberate inline script was refused.
    size_t first = console.find("Refused to");
    EXPECT_NE(first, std::string::npos) << console;
    EXPECT_EQ(console.find("Refused to", first + 1), std::string::npos) << console;
}

}  // namespace
