// The test-endpoint variant of tallowmere-app (built with
// TALLOWMERE_TEST_ENDPOINTS=ON) run end to end: on a private Xvfb with a
// window manager and session bus, in a temporary home, its provider and
// service requests sent to loopback fakes. Drive it with key presses, read
// it with screenshots.
//
//   support::FakeService service;
//   auto app = support::TestApp::start({.endpoints = service.endpoints()});
//   ASSERT_TRUE(app) << app.error();
//   ASSERT_TRUE((*app)->wait_for_page()) << (*app)->log();
//   (*app)->press("ctrl+alt+k");
//   auto shot = (*app)->screenshot("after-key");
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/image.hpp"
#include "http/endpoints.hpp"

namespace support {

// The test-endpoint app, when this build has it.
std::optional<std::filesystem::path> test_app_program();

// Where the app runs.
enum class Desktop {
    Openbox,       // Xvfb with openbox
    Sway,          // headless sway (one 1280x720 output) with XWayland
    SwayFloating,  // the same, the window floating instead of tiled
    SwayWithoutX,  // headless sway, no X server at all
};

struct TestAppOptions {
    // Where the app sends provider and service requests.
    http::Endpoints endpoints;
    Desktop desktop = Desktop::Openbox;
    // Xvfb's screen; the window opens at its stored or default geometry.
    std::string screen = "1280x800x24";
    // Written to settings.json before the start (empty: the app's defaults).
    std::string settings_json;
    // An e-mail: the app starts signed in as this user, from the sign-in it
    // remembers for a while without the service (stored before the start).
    std::string remembered_sign_in;
    std::vector<std::string> args;  // command-line arguments
    std::vector<std::string> env;   // further NAME=value entries
    std::string log = "info,tallowmere::shell::page=debug";
    // Another program to run in the app's place, in the same environment
    // (benchmarks compare the app with programs like it).
    std::optional<std::filesystem::path> program;
};

class TestApp {
public:
    // Starts the X server, window manager, bus and the app; does not wait
    // for the page.
    static std::expected<std::unique_ptr<TestApp>, std::string> start(TestAppOptions options);
    ~TestApp();  // stops everything and removes the temporary folder

    // Waits until the page has loaded and the window shows it painted; the
    // error says what was still missing. A loaded machine can take a minute
    // and more.
    std::expected<void, std::string> wait_for_page(std::chrono::milliseconds timeout = std::chrono::seconds(120));

    // Sends keys as xdotool names them ("ctrl+alt+k", "Escape"), as a user
    // at the keyboard would: global hotkeys see them, the focused window
    // gets the rest.
    bool press(const std::string& keys);
    // Types text into the focused window.
    bool type(const std::string& text);
    // Gives the app's window the keyboard focus.
    bool focus();

    // The app window as a PNG file named `name`.png in the temporary folder
    // (copied to $TALLOWMERE_E2E_SHOTS when set, to look at). Under sway:
    // the window's content area as sway placed it, through screencopy.
    std::expected<std::filesystem::path, std::string> screenshot(const std::string& name);
    // The same, decoded.
    std::expected<capture::Image, std::string> capture(const std::string& name);

    // Whether the app still runs.
    bool running();
    // Stops the app (SIGTERM); its exit status (128 + signal when killed).
    int stop();

    // What the app wrote (standard error and output), page console included.
    std::string log() const;
    // The app's process, and when it was started.
    pid_t pid() const;
    std::chrono::steady_clock::time_point started_at() const;
    // The window's X id, once `wait_for_page` found it (none for a Wayland
    // window under sway).
    const std::string& window() const { return window_; }
    const std::string& display() const;
    // The X server's process (Xvfb's; none under sway).
    std::optional<pid_t> x_server_pid() const;
    // The temporary folder: home/, config/ (XDG_CONFIG_HOME), the logs.
    const std::filesystem::path& dir() const;
    std::filesystem::path config_dir() const { return dir() / "config" / "tallowmere-ai"; }

    // Runs a program in the app's environment (display, bus, home); its
    // standard output.
    std::string run(const std::vector<std::string>& argv);

    TestApp(const TestApp&) = delete;
    TestApp& operator=(const TestApp&) = delete;

private:
    struct Parts;
    explicit TestApp(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
    std::string window_;
};

// How many different colours an image holds, up to `limit`.
size_t colour_count(const capture::Image& image, size_t limit = 16);

struct Rgb {
    uint8_t r, g, b;
};
// A rectangle of an image: columns x0 … x1 - 1, rows y0 … y1 - 1.
struct Area {
    uint32_t x0 = 0, y0 = 0, x1 = UINT32_MAX, y1 = UINT32_MAX;
};
// How many pixels of `area` have exactly the colour `c`.
size_t pixels_of(const capture::Image& image, Rgb c, Area area = {});

}  // namespace support
