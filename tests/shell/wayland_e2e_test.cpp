// The app on a Wayland desktop: headless sway, with and without XWayland,
// default settings. Sway tiles the window over the whole output, whatever
// size the app asks for; the page must be drawn at the tile's size (or at
// its own, when a rule floats the window). Without XWayland the app starts
// on Wayland and says why. Skipped when sway or XWayland is not installed
// (under ./scripts/test they fail). By hand:
//   ctest -R WaylandDesktop --output-on-failure
#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "support/child_process.hpp"
#include "support/fake_http.hpp"
#include "support/fake_service.hpp"
#include "support/missing_tool.hpp"
#include "support/test_app.hpp"

namespace {

using support::Desktop;
using namespace std::chrono_literals;

struct Started {
    support::FakeHttpServer anthropic, openai;
    support::FakeService service;
    std::unique_ptr<support::TestApp> app;
};

// Starts the app with default settings, or says why the test cannot run.
// `signed_in_as`: an e-mail the app remembers a sign-in of; `env`: further
// NAME=value entries.
std::expected<std::unique_ptr<Started>, std::string> start_on(Desktop desktop, std::string signed_in_as = {},
                                                              std::vector<std::string> env = {}) {
    if (!support::test_app_program()) return std::unexpected(std::string("not installed: the test-endpoint app"));
    auto s = std::make_unique<Started>();
    auto app = support::TestApp::start({.endpoints = {s->anthropic.url(), s->openai.url(), s->service.url()},
                                        .desktop = desktop,
                                        .remembered_sign_in = std::move(signed_in_as),
                                        .env = std::move(env),
                                        .log = "info,tallowmere::shell::page=debug,tallowmere::shell::window=debug"});
    if (!app) return std::unexpected(app.error());
    s->app = std::move(*app);
    return s;
}

#define START_ON(var, ...)                                                                   \
    auto var##_started = start_on(__VA_ARGS__);                                              \
    if (!var##_started && var##_started.error().find("not installed:") != std::string::npos) \
        SKIP_WITHOUT_TOOL() << var##_started.error();                                        \
    ASSERT_TRUE(var##_started) << var##_started.error();                                     \
    support::TestApp& var = *(*var##_started)->app

std::array<uint8_t, 3> pixel(const capture::Image& img, uint32_t x, uint32_t y) {
    const uint8_t* p = img.rgba.data() + (size_t{y} * img.width + x) * 4;
    return {p[0], p[1], p[2]};
}

// The sign-in view drawn over the whole window as sway placed it. A blank
// window shows sway's background; a tiled one drawn at the size it asked
// for would leave the tile's right part so.
void expect_drawn_over_the_window(support::TestApp& app, bool tiled) {
    auto page = app.wait_for_page();
    ASSERT_TRUE(page) << page.error() << "\n" << app.log();
    auto shot = app.capture(tiled ? "tiled" : "floating");
    ASSERT_TRUE(shot) << shot.error();
    if (tiled) {
        // Far larger than the first-launch size the app asks for.
        EXPECT_GT(shot->width, 1200u);
        EXPECT_GT(shot->height, 600u);
    } else {
        // The first-launch size: a quarter of the output's width, 70 % of
        // its height.
        EXPECT_EQ(shot->width, 320u);
        EXPECT_EQ(shot->height, 504u);
    }
    EXPECT_GT(support::colour_count(*shot), 8u) << app.log();
    // The sign-in view's background (Paper or GitHub Dark) at both sides.
    for (uint32_t x : {4u, shot->width - 5}) {
        const auto bg = pixel(*shot, x, shot->height / 2);
        EXPECT_TRUE(bg == (std::array<uint8_t, 3>{0xee, 0xee, 0xee}) || bg == (std::array<uint8_t, 3>{0x16, 0x1b, 0x22}))
            << "at x " << x << ": " << int(bg[0]) << "," << int(bg[1]) << "," << int(bg[2]);
    }
}

constexpr std::string_view kUnanswered = "the window manager left a size request unanswered";

// Sway keeps the tiled window at its tile and leaves the page's size request
// unanswered. The main thread held half a second right after that request,
// as a busy one is, must not leave the tile blank either.
TEST(WaylandDesktop, DefaultSettingsWithXwaylandDrawThePageInTheTile) {
    START_ON(app, Desktop::Sway, {}, {"TALLOWMERE_TEST_HOLD_AFTER_SIZE_REQUEST_MS=500"});
    expect_drawn_over_the_window(app, true);
    EXPECT_NE(app.log().find(kUnanswered), std::string::npos) << app.log();
    // On X11 through XWayland, as the default settings ask.
    EXPECT_FALSE(app.window().empty());
    EXPECT_EQ(app.log().find("Starting on Wayland"), std::string::npos) << app.log();
    EXPECT_TRUE(app.running()) << app.log();
    EXPECT_EQ(app.stop(), 128 + SIGTERM);
}

// A floating window already has the size the page asks for: no request
// goes out, and none is said to be left unanswered.
TEST(WaylandDesktop, AFloatingXwaylandWindowKeepsItsSize) {
    START_ON(app, Desktop::SwayFloating);
    expect_drawn_over_the_window(app, false);
    EXPECT_TRUE(app.running()) << app.log();
    EXPECT_EQ(app.stop(), 128 + SIGTERM);
    EXPECT_EQ(app.log().find(kUnanswered), std::string::npos) << app.log();
}

TEST(WaylandDesktop, WithoutXwaylandStartsOnWaylandAndSaysWhy) {
    START_ON(app, Desktop::SwayWithoutX);
    expect_drawn_over_the_window(app, true);
    EXPECT_NE(app.log().find("Starting on Wayland instead of X11: no X display (DISPLAY is not set);"),
              std::string::npos)
        << app.log();
    EXPECT_TRUE(app.running()) << app.log();
    EXPECT_EQ(app.stop(), 128 + SIGTERM);
}

// The hotkey-conflict banner's dark red (at 90 % over the page) in the
// window's bottom strip, where the banner sits centred.
size_t banner_pixels(const capture::Image& shot) {
    size_t n = 0;
    const uint32_t top = shot.height > 60 ? shot.height - 60 : 0;
    for (uint32_t y = top; y < shot.height; ++y)
        for (uint32_t x = shot.width / 4; x < shot.width * 3 / 4; ++x) {
            const auto [r, g, b] = pixel(shot, x, y);
            if (r >= 100 && r <= 150 && g <= 60 && b <= 60 && r - g >= 60) ++n;
        }
    return n;
}

// Without an X display no hotkey registers. The start-up report comes
// long before the page listens; the user must still see the banner.
TEST(WaylandDesktop, WithoutXwaylandTheBannerSaysTheHotkeysFailed) {
    START_ON(app, Desktop::SwayWithoutX, "ada@example.com");
    auto page = app.wait_for_page();
    ASSERT_TRUE(page) << page.error() << "\n" << app.log();
    ASSERT_TRUE(support::wait_for(
        [&] { return app.log().find("hotkey conflicts on startup") != std::string::npos || !app.running(); }, 40s))
        << app.log();
    std::optional<capture::Image> shot;
    const bool shown = support::wait_for(
        [&] {
            auto taken = app.capture("conflict-banner");
            if (taken && banner_pixels(*taken) > 300) shot = std::move(*taken);
            return shot.has_value() || !app.running();
        },
        40s);
    EXPECT_TRUE(shown && shot) << app.log();
    EXPECT_TRUE(app.running()) << app.log();
    EXPECT_EQ(app.stop(), 128 + SIGTERM);
}

}  // namespace
