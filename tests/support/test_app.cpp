/*
 * Builds a private desktop around one app process and then observes it from outside, through log
 * text, window lookups, helper tools and PNG captures. `start` fills a Parts in dependency order:
 * folder and stored files, display server, bus, environment, window manager, app. An error on the
 * way just returns, and destroying the Parts takes down what was already up. The environment
 * assembled there also serves every helper tool, so these reach the same display and bus as the
 * app. `wait_for_page` has to come before `focus`, and before `screenshot` under Xvfb, because it
 * alone finds the window id they need.
 */
#include "support/test_app.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "credentials/file.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/headless_sway.hpp"
#include "support/xvfb.hpp"
#include "util/datetime.hpp"

namespace support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The path is fixed at build time but its existence is checked at run time, so a configured app
// that has not been built counts as absent.
std::optional<fs::path> test_app_program() {
#ifdef TALLOWMERE_TEST_APP
    fs::path p = TALLOWMERE_TEST_APP;
    if (fs::exists(p)) return p;
#endif
    return std::nullopt;
}

namespace {

// The credential file as a sign-in leaves it: the user and the time the
// service last answered (now).
std::expected<void, std::string> remember_sign_in(const fs::path& config_dir, const std::string& email) {
    credentials::StoredCredentials record;
    record.cached_user_email = email;
    record.cached_last_verified = util::format_rfc3339(util::UtcTime::from_wall(std::chrono::system_clock::now()));
    // The key text is made from the login name, the host name and this directory, so the directory
    // passed in must be the one the app itself will use.
    const credentials::FileContext ctx{
        config_dir, credentials::key_text_for(credentials::login_name(), credentials::host_name(), config_dir)};
    return credentials::write_encrypted_credentials_internal(record, ctx);
}

}  // namespace

struct TestApp::Parts {
    // Destroyed bottom up: the app first, the folder last.
    TempDir tmp;
    // After a successful start exactly one of `x` and `sway` is set; the methods test `sway` to
    // choose between the X tools and sway's own calls.
    std::optional<testsupport::Xvfb> x;
    std::unique_ptr<HeadlessSway> sway;
    SessionBus bus;
    std::vector<std::string> env;
    Child wm;
    Child app;
    std::chrono::steady_clock::time_point app_started;
    int app_status = -1;  // once it has ended
    int runs = 0;

    // Polls until a status arrives and then keeps it, so an ended process is not polled again. -1
    // means still running.
    int poll_app() {
        if (app_status == -1 && app.pid > 0) app_status = app.poll();
        return app_status;
    }

    // Runs a tool in the app's environment; its exit status (-1: did not end).
    int run(const std::vector<std::string>& argv, std::string* output = nullptr) {
        // The counter gives each call its own pair of files (tool-0.out and tool-0.err, then
        // tool-1.out and so on), so repeated calls while polling never mix their output.
        const fs::path out = tmp.path / ("tool-" + std::to_string(runs) + ".out");
        const fs::path err = tmp.path / ("tool-" + std::to_string(runs) + ".err");
        ++runs;
        Child c = Child::spawn(argv, env, out, err);
        int status = -1;
        // The condition stores the status as it polls, so the result of the wait itself is not
        // needed: after 15 s without an end, or after a failed spawn, `status` is still -1.
        if (c.pid > 0) wait_for([&] { return (status = c.poll()) != -1; }, 15s);
        if (output) *output = slurp(out);
        return status;
    }
};

TestApp::TestApp(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
TestApp::~TestApp() = default;

std::expected<std::unique_ptr<TestApp>, std::string> TestApp::start(TestAppOptions options) {
    auto program = options.program ? options.program : test_app_program();
    if (!program) return std::unexpected(std::string("the test-endpoint app is not built (TALLOWMERE_TEST_ENDPOINTS=ON)"));
    auto parts = std::make_unique<Parts>();
    const fs::path& dir = parts->tmp.path;
    fs::create_directories(dir / "home");
    // Stored settings and the sign-in go to disk before anything is spawned, so they are in place
    // when the app starts.
    if (!options.settings_json.empty()) put(dir / "config" / "tallowmere-ai" / "settings.json", options.settings_json);
    if (!options.remembered_sign_in.empty()) {
        if (auto stored = remember_sign_in(dir / "config" / "tallowmere-ai", options.remembered_sign_in); !stored)
            return std::unexpected("the remembered sign-in: " + stored.error());
    }

    std::string display;
    if (options.desktop == Desktop::Openbox) {
        auto x = testsupport::Xvfb::start(options.screen);
        if (!x) return std::unexpected("Xvfb: " + x.error());
        parts->x.emplace(std::move(*x));
        display = parts->x->display();
    } else {
        auto sway = HeadlessSway::start({.xwayland = options.desktop != Desktop::SwayWithoutX,
                                         .floating = options.desktop == Desktop::SwayFloating});
        if (!sway) return std::unexpected("headless sway: " + sway.error());
        parts->sway = std::move(*sway);
        display = parts->sway->x_display().value_or("");
    }

    parts->bus = start_session_bus(dir);
    // A live daemon process is not enough: clients can connect only once its socket exists in the
    // folder.
    if (parts->bus.daemon.pid <= 0 || !wait_for([&] { return fs::exists(dir / "bus"); }, 10s))
        return std::unexpected("the session bus did not start: " + slurp(dir / "bus.err"));

    parts->env = private_desktop_env(dir, display, parts->bus, options.log);
    if (parts->sway) {
        // Without an X server the display text is empty; dropping the bare entry leaves the
        // variable unset instead of set to nothing.
        if (display.empty()) std::erase(parts->env, std::string("DISPLAY="));
        parts->env.push_back("WAYLAND_DISPLAY=" + parts->sway->socket());
    }
    parts->env.push_back("TALLOWMERE_TEST_ANTHROPIC_URL=" + options.endpoints.anthropic);
    parts->env.push_back("TALLOWMERE_TEST_OPENAI_URL=" + options.endpoints.openai);
    parts->env.push_back("TALLOWMERE_TEST_SERVICE_URL=" + options.endpoints.service);
    for (auto& e : options.env) parts->env.push_back(std::move(e));

    // A window manager, for focus and stacking as on a desktop.
    if (!parts->sway) {
        parts->wm = Child::spawn({"openbox", "--sm-disable"}, parts->env, dir / "openbox.out", dir / "openbox.err");
        std::string wm_check;
        // The root window carries this property once a window manager has taken over, and xprop
        // then prints "window id # 0x…". Starting the app earlier could map its window unmanaged,
        // without focus or stacking.
        if (parts->wm.pid <= 0 || !wait_for(
                                      [&] {
                                          parts->run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &wm_check);
                                          return wm_check.find("window id") != std::string::npos;
                                      },
                                      15s))
            return std::unexpected("openbox did not start: " + slurp(dir / "openbox.err"));
    }

    std::vector<std::string> argv{program->string()};
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    // Taken just before the spawn, so times measured from it include creating the process.
    parts->app_started = std::chrono::steady_clock::now();
    parts->app = Child::spawn(argv, parts->env, dir / "app.out", dir / "app.err");
    if (parts->app.pid <= 0) return std::unexpected(std::string("the app did not start"));
    // The constructor is private, which rules out std::make_unique here.
    return std::unique_ptr<TestApp>(new TestApp(std::move(parts)));
}

std::expected<void, std::string> TestApp::wait_for_page(std::chrono::milliseconds timeout) {
    // One deadline covers all stages: with a timeout of 120 s and a page that loads after 30 s,
    // the window and paint stages share the remaining 90 s. `left` stops at zero, so a late stage
    // never gets a negative wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto left = [&] {
        return std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    };
    auto failed = [&](const std::string& what) {
        return std::unexpected(what + (running() ? "" : " (the app has ended)"));
    };
    // Each wait also ends when the app does, so a crash is reported at once instead of after the
    // full timeout; that is why `running()` is asked again afterwards. The log filter in the
    // options must let this line through.
    if (!wait_for([&] { return !running() || log().find("Window main loaded tallowmere-app://") != std::string::npos; },
                  left()) ||
        !running())
        return failed("the page did not load");
    if (parts_->sway) {
        if (!wait_for([&] { return parts_->sway->window_of(parts_->app.pid) || !running(); }, left()) || !running())
            return failed("sway shows no window of the app");
    }
    // An X window, unless the app runs on Wayland.
    if (!parts_->sway || parts_->sway->x_display()) {
        if (!wait_for(
                [&] {
                    std::string ids;
                    parts_->run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(parts_->app.pid)},
                                &ids);
                    // xdotool prints one id per line and the first is taken: "4194307\n4194310\n"
                    // gives "4194307". Empty output leaves the id empty, which keeps the wait
                    // going.
                    window_ = ids.substr(0, ids.find('\n'));
                    return !window_.empty() || !running();
                },
                left()) ||
            window_.empty())
            return failed("no visible window");
    }
    // The page starts transparent and reveals itself once its start-up ends.
    if (!wait_for(
            [&] {
                // A window in one flat colour has a count of 1, so a second colour is the sign
                // that the page has painted. Each round overwrites the same page-wait.png.
                auto shot = capture("page-wait");
                return (shot && colour_count(*shot) > 1) || !running();
            },
            left()) ||
        !running())
        return failed("the window never showed a painted page");
    return {};
}

// True means only that xdotool exited with 0, not that the app has handled the keys; wait for the
// effect separately.
bool TestApp::press(const std::string& keys) { return parts_->run({"xdotool", "key", "--delay", "50", keys}) == 0; }

bool TestApp::type(const std::string& text) { return parts_->run({"xdotool", "type", "--delay", "20", text}) == 0; }

bool TestApp::focus() {
    if (window_.empty()) return false;
    // With --sync xdotool returns only after the window has become active, so keys sent next do
    // not reach the previously focused one.
    return parts_->run({"xdotool", "windowactivate", "--sync", window_}) == 0;
}

std::expected<fs::path, std::string> TestApp::screenshot(const std::string& name) {
    const fs::path out = dir() / (name + ".png");
    std::error_code ec;
    // An older picture of the same name must go first, or the existence check after `import` could
    // accept it as the new one.
    fs::remove(out, ec);
    if (parts_->sway) {
        auto rect = parts_->sway->window_of(parts_->app.pid);
        if (!rect) return std::unexpected(std::string("sway shows no window of the app"));
        auto output = parts_->sway->screenshot();
        if (!output) return std::unexpected("screencopy: " + output.error());
        // The capture covers the whole output, so the window is cut out of it and its size limited
        // to what lies on the output: x = 1000 and width 400 on a 1280 wide output leave min(400,
        // 280) = 280 columns.
        auto png = capture::encode_png(
            capture::crop(*output, std::uint32_t(rect->x), std::uint32_t(rect->y),
                          std::min(std::uint32_t(rect->width), output->width - std::uint32_t(rect->x)),
                          std::min(std::uint32_t(rect->height), output->height - std::uint32_t(rect->y))));
        if (!png) return std::unexpected("encoding the screenshot: " + png.error());
        put(out, *png);
    } else {
        if (window_.empty()) return std::unexpected(std::string("no window yet (wait_for_page first)"));
        if (parts_->run({"import", "-window", window_, "png:" + out.string()}) != 0 || !fs::exists(out))
            return std::unexpected("import could not read window " + window_);
    }
    // Keeping a copy is optional: its errors land in `ec` and are ignored, so an unwritable folder
    // does not fail the screenshot.
    if (const char* keep = std::getenv("TALLOWMERE_E2E_SHOTS"); keep && *keep) {
        fs::create_directories(keep, ec);
        fs::copy_file(out, fs::path(keep) / out.filename(), fs::copy_options::overwrite_existing, ec);
    }
    return out;
}

std::expected<capture::Image, std::string> TestApp::capture(const std::string& name) {
    auto path = screenshot(name);
    if (!path) return std::unexpected(path.error());
    return capture::decode_png(slurp(*path));
}

bool TestApp::running() { return parts_->poll_app() == -1; }

int TestApp::stop() {
    if (!running()) return parts_->app_status;
    kill(parts_->app.pid, SIGTERM);
    // An app that ignores SIGTERM for 10 s is ended by force and recorded as 128 + 9 = 137. The
    // status is set by hand, so later `running()` calls answer false without polling again.
    if (!wait_for([&] { return !running(); }, 10s)) {
        parts_->app.stop();  // SIGKILL after another grace period
        parts_->app_status = 128 + SIGKILL;
    }
    return parts_->app_status;
}

// All of standard error comes before all of standard output, so the order of lines across the two
// says nothing about time.
std::string TestApp::log() const { return slurp(parts_->app.err) + slurp(parts_->app.out); }

pid_t TestApp::pid() const { return parts_->app.pid; }

std::chrono::steady_clock::time_point TestApp::started_at() const { return parts_->app_started; }

std::optional<pid_t> TestApp::x_server_pid() const {
    if (parts_->x && parts_->x->pid() > 0) return parts_->x->pid();
    return std::nullopt;
}

const std::string& TestApp::display() const {
    // A reference is returned, so the empty answer needs storage that outlives the call.
    static const std::string none;
    if (parts_->x) return parts_->x->display();
    return parts_->sway && parts_->sway->x_display() ? *parts_->sway->x_display() : none;
}

const fs::path& TestApp::dir() const { return parts_->tmp.path; }

std::string TestApp::run(const std::vector<std::string>& argv) {
    std::string out;
    parts_->run(argv, &out);
    return out;
}

size_t pixels_of(const capture::Image& image, Rgb c, Area a) {
    size_t n = 0;
    // The area's default ends of UINT32_MAX are cut to the image here, and an area wholly outside
    // it counts 0.
    for (uint32_t y = a.y0; y < std::min(a.y1, image.height); ++y)
        for (uint32_t x = a.x0; x < std::min(a.x1, image.width); ++x) {
            // Four bytes per pixel, row by row: x = 5, y = 2 in a 100 wide image gives (2 * 100 +
            // 5) * 4 = 820. Widening `y` first keeps the product out of 32-bit arithmetic. Alpha
            // is not compared.
            const size_t i = (size_t(y) * image.width + x) * 4;
            if (image.rgba[i] == c.r && image.rgba[i + 1] == c.g && image.rgba[i + 2] == c.b) ++n;
        }
    return n;
}

size_t colour_count(const capture::Image& image, size_t limit) {
    std::unordered_set<uint32_t> seen;
    const uint8_t* p = image.rgba.data();
    // Stops as soon as `limit` colours are seen, so a result equal to the limit means "at least
    // that many". Alpha is part of the colour here, unlike in `pixels_of`.
    for (size_t i = 0; i + 3 < image.rgba.size() && seen.size() < limit; i += 4)
        seen.insert(uint32_t(p[i]) << 24 | uint32_t(p[i + 1]) << 16 | uint32_t(p[i + 2]) << 8 | p[i + 3]);
    return seen.size();
}

}  // namespace support
