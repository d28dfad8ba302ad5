// The settings drawer and the hotkey reference in the real window: opened by
// the global hotkey and the header button, drawn by the web view under the
// app's policy, and closed again without a trace, in a dark and a light theme.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>

#include "support/child_process.hpp"
#include "support/fake_http.hpp"
#include "support/fake_service.hpp"
#include "support/files.hpp"
#include "support/missing_tool.hpp"
#include "support/sign_in.hpp"
#include "support/test_app.hpp"

namespace {

using namespace std::chrono_literals;
using support::FakeReply;
using support::FakeService;
using support::pixels_of;
using support::Rgb;

// Mean brightness of the window's right part, which the drawers' backdrop darkens.
double right_brightness(const capture::Image& image) {
    double sum = 0;
    size_t n = 0;
    for (uint32_t y = image.height / 4; y < image.height * 3 / 4; ++y)
        for (uint32_t x = image.width * 3 / 4; x < image.width; ++x) {
            const size_t i = (size_t(y) * image.width + x) * 4;
            sum += image.rgba[i] + image.rgba[i + 1] + image.rgba[i + 2];
            ++n;
        }
    return n ? sum / (3.0 * n) : 0;
}

// Mean brightness of a band of columns of the main view, below the header.
double columns_brightness(const capture::Image& image, uint32_t x0, uint32_t x1) {
    double sum = 0;
    size_t n = 0;
    for (uint32_t y = image.height / 6; y < image.height * 2 / 3; ++y)
        for (uint32_t x = x0; x < x1; ++x) {
            const size_t i = (size_t(y) * image.width + x) * 4;
            sum += image.rgba[i] + image.rgba[i + 1] + image.rgba[i + 2];
            ++n;
        }
    return n ? sum / (3.0 * n) : 0;
}

// A closed drawer leaves no shadow along the main view's left edge: its
// first columns are as bright as the view a little further in.
bool left_edge_clear(const capture::Image& image) {
    return std::abs(columns_brightness(image, 0, 12) - columns_brightness(image, 30, 60)) < 2;
}

struct ThemeCase {
    const char* theme;
    Rgb accent;
};

class DrawersEndToEnd : public testing::TestWithParam<ThemeCase> {};

TEST_P(DrawersEndToEnd, OpenFromTheHotkeyAndTheHeaderAndClose) {
    if (!support::test_app_program()) SKIP_WITHOUT_TOOL() << "the test-endpoint app is not built";
    const ThemeCase c = GetParam();
    FakeService service;
    service.always("/api/session/start", FakeReply::json(200, FakeService::session_body({})));
    auto started = support::start_signed_in(
        {.endpoints = service.endpoints(), .settings_json = support::window_settings_json(c.theme)});
    ASSERT_TRUE(started) << started.error();
    support::TestApp& app = *started->app;

    // The main view: its mode button is drawn in the theme's accent; the
    // drawers, closed, cast no shadow onto it.
    double open_view = 0;
    ASSERT_TRUE(support::wait_for(
        [&] {
            auto shot = app.capture("main-view");
            if (!shot || pixels_of(*shot, c.accent) < 2000 || !left_edge_clear(*shot)) return false;
            open_view = right_brightness(*shot);
            return true;
        },
        20s))
        << app.log();

    const auto darkened = [&](const std::string& name) {
        return support::wait_for(
            [&] {
                auto shot = app.capture(name);
                return shot && right_brightness(*shot) < open_view * 0.7;
            },
            10s);
    };
    const auto restored = [&](const std::string& name) {
        return support::wait_for(
            [&] {
                auto shot = app.capture(name);
                return shot && right_brightness(*shot) > open_view * 0.9 && left_edge_clear(*shot);
            },
            10s);
    };

    // The info hotkey opens the hotkey reference; its key caps are in the accent.
    ASSERT_TRUE(app.press("ctrl+alt+i"));
    ASSERT_TRUE(darkened(std::string("hotkeys-") + c.theme)) << app.log();
    auto hotkeys = app.capture(std::string("hotkeys-") + c.theme);
    ASSERT_TRUE(hotkeys);
    EXPECT_GT(pixels_of(*hotkeys, c.accent), 500u);
    // It took the focus: Escape closes it.
    ASSERT_TRUE(app.press("Escape"));
    ASSERT_TRUE(restored("hotkeys-closed")) << app.log();

    // The header's settings button, at the right end of the header.
    ASSERT_TRUE(app.focus());
    app.run({"xdotool", "mousemove", "--window", app.window(), "784", "18", "click", "1"});
    ASSERT_TRUE(darkened(std::string("settings-") + c.theme)) << app.log();
    // The backdrop closes it again (nothing was changed).
    app.run({"xdotool", "mousemove", "--window", app.window(), "700", "400", "click", "1"});
    ASSERT_TRUE(restored("settings-closed")) << app.log();

    const std::string log = app.log();
    EXPECT_EQ(log.find("Refused to"), std::string::npos) << log;
    EXPECT_TRUE(app.running());
}

INSTANTIATE_TEST_SUITE_P(Themes, DrawersEndToEnd,
                         testing::Values(ThemeCase{"GitHubDark", {0x58, 0xa6, 0xff}}, ThemeCase{"Paper", {0x65, 0x1f, 0xff}}),
                         [](const testing::TestParamInfo<ThemeCase>& info) { return std::string(info.param.theme); });

}  // namespace
