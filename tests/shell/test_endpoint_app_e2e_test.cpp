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
#include "support/files.hpp"
#include "support/missing_tool.hpp"
#include "support/page_probe.hpp"
#include "support/test_app.hpp"

namespace {

TEST(TestEndpointApp, ShowsThePageTakesKeysAndStops) {
    if (!support::test_app_program()) SKIP_WITHOUT_TOOL() << "the test-endpoint app is not built";
    support::FakeHttpServer anthropic, openai;
    support::FakeService service;
    auto started =
        support::TestApp::start({.endpoints = {anthropic.url(), openai.url(), service.url()},
                                 .log = "info,tallowmere::shell::page=debug,tallowmere::shell::window=debug"});
    ASSERT_TRUE(started) << started.error();
    support::TestApp& app = **started;

    auto page = app.wait_for_page();
    ASSERT_TRUE(page) << page.error() << "\n" << app.log();

    auto before = app.capture("page");
    ASSERT_TRUE(before) << before.error();
    // The stylesheet came through the policy: the sign-in view has the
    // start-up theme's secondary background (Paper when the desktop prefers
    // light, else GitHub Dark), no longer the page shell's own #1a1a1a.
    const uint8_t* side = before->rgba.data() + (size_t{before->height / 2} * before->width + 4) * 4;
    const std::array<uint8_t, 3> bg{side[0], side[1], side[2]};
    EXPECT_TRUE(bg == (std::array<uint8_t, 3>{0xee, 0xee, 0xee}) || bg == (std::array<uint8_t, 3>{0x16, 0x1b, 0x22}))
        << int(bg[0]) << "," << int(bg[1]) << "," << int(bg[2]);
    EXPECT_GT(support::colour_count(*before), 2u) << "the page shows its sign-in screen";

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
    // The window already had the size the page asked for, so the window
    // manager had nothing to answer.
    EXPECT_EQ(log.find("left a size request unanswered"), std::string::npos) << log;
    // Without an account or keys, start-up asks nobody anything but the
    // service for its latest version.
    EXPECT_EQ(anthropic.request_count() + openai.request_count(), 0u);
    for (const auto& r : service.requests()) EXPECT_EQ(r.path, "/api/version/latest");
}

// Tests and benchmarks ask the page through the probe; a thrown error comes
// back as an error, and the shipped program has none of the test variant's
// overrides.
TEST(TestEndpointApp, RunsScriptInItsPageThroughTheProbe) {
    if (!support::test_app_program()) SKIP_WITHOUT_TOOL() << "the test-endpoint app is not built";
    support::FakeService service;
    support::TempDir dir;
    const std::string socket = (dir.path / "probe").string();
    auto started = support::TestApp::start({.endpoints = service.endpoints(), .env = {support::page_probe_env(socket)}});
    ASSERT_TRUE(started) << started.error();
    support::TestApp& app = **started;
    ASSERT_TRUE(app.wait_for_page()) << app.log();

    support::PageProbe probe(socket);
    ASSERT_TRUE(probe.connect(std::chrono::seconds(20))) << app.log();
    EXPECT_EQ(probe.call("return location.protocol"), "ok \"tallowmere-app:\"");
    EXPECT_EQ(probe.call("await new Promise((r) => setTimeout(r, 10)); return [1, {a: 'b'}]"), "ok [1,{\"a\":\"b\"}]");
    const auto thrown = probe.call("throw new Error('no such thing')");
    ASSERT_TRUE(thrown);
    EXPECT_TRUE(thrown->starts_with("err ") && thrown->find("no such thing") != std::string::npos) << *thrown;

    const std::string shipped = support::slurp(TALLOWMERE_BINARY_DIR "/tallowmere-app");
    ASSERT_GT(shipped.size(), 1000u);
    EXPECT_EQ(shipped.find("TALLOWMERE_TEST_"), std::string::npos);
}

}  // namespace
