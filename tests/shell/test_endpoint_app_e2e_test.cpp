// The test-endpoint app end to end: started by the harness under its own X
// server with every endpoint on loopback fakes, it shows its page painted
// under the real policy, takes key presses and stops on request, without a
// request leaving for anywhere.
#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <cstdint>

#include "support/fake_http.hpp"
#include "support/fake_service.hpp"
#include "support/test_app.hpp"

namespace {

TEST(TestEndpointApp, ShowsThePageTakesKeysAndStops) {
    if (!support::test_app_program()) GTEST_SKIP() << "the test-endpoint app is not built";
    support::FakeHttpServer anthropic, openai;
    support::FakeService service;
    auto started = support::TestApp::start({.endpoints = {anthropic.url(), openai.url(), service.url()}});
    ASSERT_TRUE(started) << started.error();
    support::TestApp& app = **started;

    auto page = app.wait_for_page();
    ASSERT_TRUE(page) << page.error() << "\n" << app.log();

    auto before = app.capture("page");
    ASSERT_TRUE(before) << before.error();
    // The stylesheet came through the policy: the frame has the start-up
    // theme's background (Paper when the desktop prefers light, else GitHub
    // Dark), no longer the page shell's own #1a1a1a.
    const uint8_t* corner = before->rgba.data() + (size_t{4} * before->width + 4) * 4;
    const std::array<uint8_t, 3> bg{corner[0], corner[1], corner[2]};
    EXPECT_TRUE(bg == (std::array<uint8_t, 3>{0xfa, 0xfa, 0xfa}) || bg == (std::array<uint8_t, 3>{0x0d, 0x11, 0x17}))
        << int(bg[0]) << "," << int(bg[1]) << "," << int(bg[2]);
    EXPECT_GT(support::colour_count(*before), 2u) << "the page shows its brand and version";

    ASSERT_TRUE(app.focus());
    ASSERT_TRUE(app.press("ctrl+alt+k"));  // a global hotkey
    ASSERT_TRUE(app.press("Escape"));      // an ordinary key to the page
    auto after = app.capture("after-keys");
    ASSERT_TRUE(after) << after.error();
    EXPECT_TRUE(app.running()) << app.log();

    EXPECT_EQ(app.stop(), 128 + SIGTERM);
    const std::string log = app.log();
    EXPECT_EQ(log.find("Refused to"), std::string::npos) << log;
    EXPECT_EQ(log.find("[error]"), std::string::npos) << log;
    // Nothing at start-up without an account or keys asks anybody anything.
    EXPECT_EQ(anthropic.request_count() + openai.request_count() + service.requests().size(), 0u);
}

}  // namespace
