// A full-screen solve in the real window: the capture hotkey takes the
// screen, the loopback providers extract the problem and stream the answer,
// the page draws it while it arrives and then as the finished solution, and
// reports the solved problem to the service. Then "Copy All" and a demo.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/child_process.hpp"
#include "support/fake_http.hpp"
#include "support/fake_service.hpp"
#include "support/files.hpp"
#include "support/missing_tool.hpp"
#include "support/provider_streams.hpp"
#include "support/sign_in.hpp"
#include "support/solve_fixture.hpp"
#include "support/test_app.hpp"

namespace {

using namespace std::chrono_literals;
using support::FakeReply;
using support::FakeService;
using support::kBadges;
using support::kInfo;
using support::kSuccess;
using support::pixels_of;

TEST(SolveEndToEnd, TheCaptureHotkeyCapturesExtractsStreamsAndShowsTheSolution) {
    if (!support::test_app_program()) SKIP_WITHOUT_TOOL() << "the test-endpoint app is not built";
    FakeService service;
    // The answer's pieces after the first wait, so the page can be seen
    // mid-answer.
    const auto answer_pieces = support::pieces(support::kTwoSumAnswer, 60);
    support::script_solve(service, support::openai_reply(answer_pieces).gated());
    auto started =
        support::start_signed_in({.endpoints = service.endpoints(), .settings_json = support::window_settings_json()});
    ASSERT_TRUE(started) << started.error();
    support::TestApp& app = *started->app;
    ASSERT_TRUE(support::wait_for([&] { return !service.requests("/api/session/start").empty(); }, 20s)) << app.log();
    // The main view: the Solve group's hints are in the accent colour.
    ASSERT_TRUE(support::wait_for(
        [&] {
            auto shot = app.capture("home");
            return shot && pixels_of(*shot, kInfo) > 2000;
        },
        20s))
        << app.log();

    ASSERT_TRUE(app.press("ctrl+alt+f"));
    ASSERT_TRUE(support::wait_for([&] { return !service.requests("/v1/messages").empty(); }, 20s)) << app.log();
    const auto extraction = service.requests("/v1/messages").front();
    EXPECT_NE(extraction.body.find(R"("model":"claude-haiku-4-5")"), std::string::npos);
    // The screenshot goes out as a PNG image.
    EXPECT_NE(extraction.body.find(R"("media_type":"image/png")"), std::string::npos);
    EXPECT_EQ(extraction.header("x-api-key"), "sk-ant-test-claude");

    ASSERT_TRUE(support::wait_for([&] { return !service.requests("/v1/chat/completions").empty(); }, 20s))
        << app.log();
    const auto generation = service.requests("/v1/chat/completions").front();
    EXPECT_NE(generation.body.find(R"("model":"gpt-5.4")"), std::string::npos);
    EXPECT_NE(generation.body.find(R"("stream":true)"), std::string::npos);
    EXPECT_EQ(generation.header("authorization"), "Bearer sk-test-openai");

    // Half the answer: the streamed view with its "Generating..." badge.
    service.server().release(answer_pieces.size() / 2);
    EXPECT_TRUE(support::wait_for(
        [&] {
            auto shot = app.capture("streaming");
            return shot && pixels_of(*shot, kInfo, kBadges) > 300 && pixels_of(*shot, kSuccess, kBadges) == 0;
        },
        20s))
        << app.log();

    service.server().release(answer_pieces.size());
    // The finished solution reports the problem the catalogue knows.
    ASSERT_TRUE(support::wait_for([&] { return !service.requests("/api/usage/problem-event").empty(); }, 30s))
        << app.log();
    const auto event = service.requests("/api/usage/problem-event").front();
    EXPECT_NE(event.body.find(R"("problem_id":"two-sum")"), std::string::npos) << event.body;
    EXPECT_TRUE(support::wait_for(
        [&] {
            auto shot = app.capture("solution");
            return shot && pixels_of(*shot, kSuccess, kBadges) > 300 && pixels_of(*shot, kInfo, kBadges) == 0;
        },
        20s))
        << app.log();

    // "Copy All" puts the solution's Markdown on the desktop's clipboard.
    ASSERT_TRUE(app.focus());
    app.run({"xdotool", "mousemove", "--window", app.window(), "700", "66", "click", "1"});
    std::string copied;
    EXPECT_TRUE(support::wait_for(
        [&] {
            copied = app.run({"xclip", "-o", "-selection", "clipboard"});
            return copied.starts_with("## Code Solution");
        },
        10s))
        << copied << "\n" << app.log();
    EXPECT_EQ(copied,
              "## Code Solution\n\n```\ndef two_sum(nums, target):\n    seen = {}\n    for i, n in enumerate(nums):\n"
              "        if target - n in seen:\n            return [seen[target - n], i]\n        seen[n] = i\n"
              "    return []\n```\n\n## Complexity\n- Time: O(n)\n- Space: O(n)\n\n## Explanation\n"
              "- Remember the index of every number seen so far.\n"
              "- For each number, look up the complement that would reach the target.");

    // Reset, then the header's demo button: a shipped answer from the
    // page's own files, streamed and shown without a usage event.
    ASSERT_TRUE(app.press("ctrl+alt+r"));
    ASSERT_TRUE(support::wait_for(
        [&] {
            auto shot = app.capture("reset");
            return shot && pixels_of(*shot, kSuccess, kBadges) == 0;
        },
        10s))
        << app.log();
    app.run({"xdotool", "mousemove", "--window", app.window(), "748", "18", "click", "1"});
    EXPECT_TRUE(support::wait_for(
        [&] {
            auto shot = app.capture("demo");
            return shot && pixels_of(*shot, kSuccess, kBadges) > 300 && pixels_of(*shot, kInfo, kBadges) == 0;
        },
        30s))
        << app.log();
    EXPECT_NE(app.log().find("Loading demo: "), std::string::npos);
    EXPECT_EQ(service.requests("/api/usage/problem-event").size(), 1u);

    const std::string log = app.log();
    EXPECT_EQ(log.find("Refused to"), std::string::npos) << log;
    EXPECT_EQ(log.find("Generation failed"), std::string::npos) << log;
    EXPECT_TRUE(app.running());
}

}  // namespace
