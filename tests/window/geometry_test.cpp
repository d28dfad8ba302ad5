/*
 * Checks how a window's size, position, opacity and always-on-top flag are worked out, stored and
 * put back. The first tests feed plain values to the pure calculations: screen size, restored
 * size, whether a position applies, and opacity. The GeometryFile tests then go through the
 * settings file and a FakeWindow that records its calls as strings, so both the values and the
 * order of calls are compared. Where the environment decides the outcome, a test sets
 * WAYLAND_DISPLAY first, because a stored position is applied or left out depending on it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "settings/file.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"
#include "window/commands.hpp"
#include "window/fake_window.hpp"
#include "window/geometry.hpp"
#include "window/safety_net.hpp"

namespace {

using namespace window;

using namespace settings;

using window::RestoredSize;
using window::ScreenSize;
using testing_env::ScopedEnv;
using testing_window::FakeWindow;

TEST(WindowGeometry, ScreenSizeFromTheWindowsMonitorElseThePrimaryElseTheFallback) {
    // Wraps the monitor in an optional, so the calls below can pass it or std::nullopt for either
    // argument.
    auto m = [](int w, int h, double s = 1.0) { return std::optional<shell::MonitorInfo>(FakeWindow::monitor(w, h, s)); };
    EXPECT_EQ(window::logical_screen_size(m(1920, 1080), m(800, 600)), (ScreenSize{1920, 1080}));
    EXPECT_EQ(window::logical_screen_size(std::nullopt, m(800, 600)), (ScreenSize{800, 600}));
    EXPECT_EQ(window::logical_screen_size(std::nullopt, std::nullopt), (ScreenSize{1280, 1440}));
    // Physical pixels over the scale factor, truncated; negative counts as 0.
    EXPECT_EQ(window::logical_screen_size(m(1920, 1080, 2.0), std::nullopt), (ScreenSize{960, 540}));
    // 1001 / 2 = 500.5 and 999 / 2 = 499.5; both lose the fraction, where rounding would give 501
    // and 500.
    EXPECT_EQ(window::logical_screen_size(m(1001, 999, 2.0), std::nullopt), (ScreenSize{500, 499}));
    EXPECT_EQ(window::logical_screen_size(m(2880, 1800, 1.5), std::nullopt), (ScreenSize{1920, 1200}));
    EXPECT_EQ(window::logical_screen_size(m(-5, 700), std::nullopt), (ScreenSize{0, 700}));
}

// With no complete stored size, the width is a quarter of the screen and the height 70% of it:
// 1920x1080 gives 480x756. The 300 x 400 minimum still holds there, so 1000x500 works out as
// 250x350 and comes back as 300x400. The last field of the result is true for such a first launch
// and false when a stored size was used.
TEST(WindowGeometry, RestoredSize) {
    const ScreenSize full_hd{1920, 1080};
    struct Case {
        std::optional<uint32_t> w, h;
        ScreenSize screen;
        RestoredSize want;
    } cases[] = {
        // Stored: raised to 300 x 400, lowered to the screen.
        {250, 600, full_hd, {300, 600, false}},
        {800, 100, full_hd, {800, 400, false}},
        {2500, 2000, full_hd, {1920, 1080, false}},
        {2500, 2000, {960, 540}, {960, 540, false}},
        {700, 500, full_hd, {700, 500, false}},
        // A screen smaller than the minimum: the screen wins, and a screen
        // that reads as 0 gives the minimum; never crossed bounds.
        {500, 600, {200, 300}, {200, 300, false}},
        {100, 100, {200, 300}, {200, 300, false}},
        {500, 600, {0, 0}, {300, 400, false}},
        // Nothing (or only half) stored: first launch.
        {std::nullopt, std::nullopt, full_hd, {480, 756, true}},
        {std::nullopt, std::nullopt, {1280, 720}, {320, 504, true}},
        {std::nullopt, std::nullopt, {1000, 500}, {300, 400, true}},
        {std::nullopt, std::nullopt, {1282, 1440}, {321, 1008, true}},  // 320.5 rounds away from zero
        {900, std::nullopt, full_hd, {480, 756, true}},
    };
    for (const auto& c : cases) {
        RestoredSize got = window::restored_size(c.w, c.h, c.screen);
        // A missing half prints as 0 in the failure message, so "900x0" there means that no height
        // was stored.
        EXPECT_EQ(got, c.want) << c.w.value_or(0) << "x" << c.h.value_or(0) << " on " << c.screen.width << "x"
                               << c.screen.height << " gave " << got.width << "x" << got.height;
    }
}

// The position applies when the first value, WAYLAND_DISPLAY, is unset, or when the second,
// GDK_BACKEND, is exactly "x11". The match is case-sensitive, and an empty first value still
// counts as set.
TEST(WindowGeometry, PositionAppliesOnlyOnX11) {
    EXPECT_TRUE(window::position_applies(std::nullopt, std::nullopt));
    EXPECT_TRUE(window::position_applies(std::nullopt, "wayland"));
    EXPECT_TRUE(window::position_applies("wayland-0", "x11"));
    EXPECT_FALSE(window::position_applies("wayland-0", std::nullopt));
    EXPECT_FALSE(window::position_applies("wayland-0", "X11"));
    EXPECT_FALSE(window::position_applies("", "wayland"));
}

// EXPECT_EQ compares doubles exactly, so the order of arithmetic matters. The expected values fit
// 1.0 - level * 0.1: for level 7 the product is 0.7000000000000001, which leaves
// 0.29999999999999993, while 1.0 - 7 / 10.0 would give 0.30000000000000004. Nothing is clamped, so
// 255 goes negative.
TEST(WindowGeometry, OpacityFromTransparencyLevel) {
    EXPECT_EQ(window::opacity_for_level(0), 1.0);
    EXPECT_EQ(window::opacity_for_level(6), 0.3999999999999999);
    EXPECT_EQ(window::opacity_for_level(7), 0.29999999999999993);
    EXPECT_EQ(window::opacity_for_level(9), 0.09999999999999998);
    EXPECT_EQ(window::opacity_for_level(10), 0.0);
    EXPECT_EQ(window::opacity_for_level(255), -24.5);
    EXPECT_EQ((window::WindowSettingsAnswer{false, 1.0}.to_json()), "[false,1.0]");
    EXPECT_EQ((window::WindowSettingsAnswer{true, window::opacity_for_level(7)}.to_json()),
              "[true,0.29999999999999993]");
}

// Fixture for the tests that touch settings.json, which lies in the config directory of the base
// class's temp_home.
class GeometryFile : public support::TempHomeTest {
protected:
    // A failed read is recorded as a test failure, but the caller carries on with a default
    // Settings, so later mismatches may only be a consequence of it. ASSERT_TRUE can't be used
    // here because it needs a function returning void.
    Settings stored() {
        auto s = read_settings();
        EXPECT_TRUE(s) << s.error();
        return s ? *s : Settings{};
    }
};

TEST_F(GeometryFile, SaveKeepsValuesWithinLimitsAndDropsOthers) {
    // All four values sit right on their limits, which shows that the limits are inclusive.
    ASSERT_TRUE(save_window_geometry(-10000, 10000, 7680, 4320));
    Settings s = stored();
    EXPECT_EQ(s.ui.window_x, -10000);
    EXPECT_EQ(s.ui.window_y, 10000);
    EXPECT_EQ(s.ui.window_width, 7680u);
    EXPECT_EQ(s.ui.window_height, 4320u);

    support::LogCapture log;
    // Each row breaks one limit, mostly by a single step. The minimum for saving, 200x300, is
    // lower than the 300 x 400 used when restoring, so a width of 250 can be stored and is raised
    // to 300 later.
    struct Case {
        int32_t x, y;
        uint32_t w, h;
        std::string_view line;
    } dropped[] = {
        {0, 0, 7681, 4320, "Ignoring corrupted window geometry: 7681x4320 (max allowed: 7680x4320)"},
        {0, 0, 800, 4321, "Ignoring corrupted window geometry: 800x4321 (max allowed: 7680x4320)"},
        {0, 0, 199, 600, "Ignoring too-small window geometry: 199x600 (min allowed: 200x300)"},
        {0, 0, 800, 299, "Ignoring too-small window geometry: 800x299 (min allowed: 200x300)"},
        {10001, 0, 800, 600, "Ignoring out-of-bounds window position: (10001, 0)"},
        {0, -10001, 800, 600, "Ignoring out-of-bounds window position: (0, -10001)"},
    };
    for (const auto& c : dropped) {
        // A dropped geometry still counts as success; the warning is the only sign of it. The log
        // capture spans the whole loop, and a count of 1 works because each row has its own
        // message.
        EXPECT_TRUE(save_window_geometry(c.x, c.y, c.w, c.h)) << c.line;
        EXPECT_EQ(log.count(logx::Level::Warn, c.line), 1u) << c.line;
    }
    // Compares the whole Settings with the copy read before the loop, so a change to any field it
    // compares would show up, not just one to the geometry.
    EXPECT_EQ(stored(), s) << "a dropped geometry changed the file";
}

TEST_F(GeometryFile, SaveAnswersTheSettingsError) {
    // std::ofstream doesn't create directories, so without this the broken file would never be
    // written.
    ASSERT_TRUE(std::filesystem::create_directories(temp_home.config_dir()));
    {
        std::ofstream(temp_home.config_dir() / "settings.json") << "{ not json";
    }
    auto r = save_window_geometry(10, 10, 800, 600);
    ASSERT_FALSE(r);
    // Saving reads the existing file first, so its parse error comes back to the caller. Column 3
    // is the "n" in "{ not json", after the brace and the space.
    EXPECT_NE(r.error().find("line 1 column 3"), std::string::npos) << r.error();
}

TEST_F(GeometryFile, StartupStepAppliesStoredPositionAndClampedSize) {
    ScopedEnv env;
    env.set("WAYLAND_DISPLAY", std::nullopt);
    Settings s = Settings::defaults();
    s.ui.window_x = 40;
    s.ui.window_y = -20;
    s.ui.window_width = 250;
    s.ui.window_height = 5000;
    FakeWindow w;
    w.current = FakeWindow::monitor(1920, 1080);
    window::apply_startup_geometry(w, s);
    // The position is set before the size. Width 250 is raised to 300 and height 5000 is lowered
    // to the screen's 1080.
    EXPECT_EQ(w.calls(), (std::vector<std::string>{"set_position 40,-20", "set_size 300,1080"}));

    // Under Wayland's own back end the position is left to the compositor.
    env.set("WAYLAND_DISPLAY", "wayland-1").set("GDK_BACKEND", std::nullopt);
    FakeWindow wl;
    // Only the primary monitor is known here; at scale 2.0 it measures 960x540, hence the height
    // of 540 below.
    wl.primary = FakeWindow::monitor(1920, 1080, 2.0);
    window::apply_startup_geometry(wl, s);
    EXPECT_EQ(wl.calls(), (std::vector<std::string>{"set_size 300,540"}));

    // An out-of-range position is skipped quietly; failures are only logged.
    env.set("WAYLAND_DISPLAY", std::nullopt);
    support::LogCapture log;
    s.ui.window_x = 20000;
    // Neither monitor is set, so the 1280x1440 fallback caps the height at 1440. The failing call
    // is still recorded in calls().
    FakeWindow failing;
    failing.failing["set_size"] = "boom";
    window::apply_startup_geometry(failing, s);
    EXPECT_EQ(failing.calls(), (std::vector<std::string>{"set_size 300,1440"}));
    EXPECT_EQ(log.count(logx::Level::Warn, "Pre-show set_size failed: boom"), 1u);
    EXPECT_EQ(log.count("Skipping invalid saved position"), 0u);
}

TEST_F(GeometryFile, ApplyWindowSettingsRestoresThenPinsAndAnswersOpacity) {
    ScopedEnv env;
    env.set("WAYLAND_DISPLAY", std::nullopt);
    Settings s = Settings::defaults();
    s.ui.always_on_top = false;
    s.ui.current_transparency = 0;
    ASSERT_TRUE(persist_settings(s));

    auto w = std::make_shared<FakeWindow>();
    // The defaults hold no stored size, so this monitor yields the first-launch size: 1280 / 4 =
    // 320 and 70% of 720 = 504. No position is set either.
    w->current = FakeWindow::monitor(1280, 720);
    auto r = rt::block_on(apply_window_settings(w));
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->always_on_top);
    EXPECT_EQ(r->opacity, 1.0);
    EXPECT_EQ(w->calls(), (std::vector<std::string>{"set_size 320,504", "set_always_on_top false"}));

    support::LogCapture log;
    s.ui.window_x = 10;
    // One past the limit, which makes the whole pair invalid although x is fine. persist_settings
    // writes it as it is, whereas save_window_geometry would have dropped it.
    s.ui.window_y = 10001;
    s.ui.window_width = 640;
    s.ui.window_height = 480;
    s.ui.always_on_top = true;
    s.ui.current_transparency = 7;
    ASSERT_TRUE(persist_settings(s));
    auto w2 = std::make_shared<FakeWindow>();
    auto r2 = rt::block_on(apply_window_settings(w2));
    ASSERT_TRUE(r2) << r2.error();
    EXPECT_EQ(r2->to_json(), "[true,0.29999999999999993]");
    EXPECT_EQ(w2->calls(), (std::vector<std::string>{"set_size 640,480", "set_always_on_top true"}));
    // Unlike the startup step, which skips a bad position quietly, this path warns about it.
    EXPECT_EQ(log.count(logx::Level::Warn, "Skipping invalid saved position: (10, 10001)"), 1u);
}

TEST_F(GeometryFile, ApplyWindowSettingsErrors) {
    ScopedEnv env;
    env.set("WAYLAND_DISPLAY", std::nullopt);
    Settings s = Settings::defaults();
    // A valid stored position is needed for set_position to be called at all; without it the first
    // case would have nothing to fail.
    s.ui.window_x = 1;
    s.ui.window_y = 2;
    ASSERT_TRUE(persist_settings(s));
    struct Case {
        std::string op, want;
    } cases[] = {
        {"set_position", "Failed to set window position: gone"},
        {"set_size", "Failed to set window size: gone"},
        {"set_always_on_top", "Failed to set always on top: gone"},
    };
    // One operation fails per round, and its error is returned with a prefix naming the step,
    // where the startup step would only log it. A new FakeWindow each time keeps an earlier
    // failure from carrying over.
    for (const auto& c : cases) {
        auto w = std::make_shared<FakeWindow>();
        w->failing[c.op] = "gone";
        auto r = rt::block_on(apply_window_settings(w));
        ASSERT_FALSE(r) << c.op;
        EXPECT_EQ(r.error(), c.want);
    }
}

}  // namespace
