// The page's own texts use emoji (the privacy shield, warning signs, flags,
// model ratings): in the real window they are drawn in colour from the emoji
// font the set-up installs, not as empty boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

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

// Pixels of the window's middle that are clearly coloured (not black, white
// or grey): the privacy overlay is black with white text around its shield.
size_t coloured_middle(const capture::Image& image) {
    size_t n = 0;
    for (uint32_t y = image.height / 4; y < image.height * 3 / 4; ++y)
        for (uint32_t x = image.width / 4; x < image.width * 3 / 4; ++x) {
            const uint8_t* p = &image.rgba[(size_t(y) * image.width + x) * 4];
            if (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 40) ++n;
        }
    return n;
}

TEST(EmojiEndToEnd, ThePrivacyShieldIsDrawnInColour) {
    if (!support::test_app_program()) SKIP_WITHOUT_TOOL() << "the test-endpoint app is not built";
    FakeService service;
    service.always("/api/session/start", FakeReply::json(200, FakeService::session_body({})));
    auto started =
        support::start_signed_in({.endpoints = service.endpoints(), .settings_json = support::window_settings_json()});
    ASSERT_TRUE(started) << started.error();
    support::TestApp& app = *started->app;
    // The main view: the mode button in GitHub Dark's accent.
    ASSERT_TRUE(support::wait_for(
        [&] {
            auto shot = app.capture("main-view");
            return shot && support::pixels_of(*shot, {0x58, 0xa6, 0xff}) > 2000;
        },
        20s))
        << app.log();

    ASSERT_TRUE(app.press("ctrl+alt+p"));
    // Without a colour emoji font the shield is an empty white box: nothing coloured.
    EXPECT_TRUE(support::wait_for(
        [&] {
            auto shot = app.capture("privacy");
            return shot && coloured_middle(*shot) > 200;
        },
        10s))
        << app.log();
    EXPECT_TRUE(app.running());
}

}  // namespace
