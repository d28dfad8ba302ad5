// The finished answer's box in the real window: once still it is no scroll
// box (so its overlay scrollbar has nothing to fade), and the wheel still
// scrolls it then, without the pointer moving first.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/child_process.hpp"
#include "support/fake_service.hpp"
#include "support/files.hpp"
#include "support/missing_tool.hpp"
#include "support/page_probe.hpp"
#include "support/provider_streams.hpp"
#include "support/sign_in.hpp"
#include "support/solve_fixture.hpp"
#include "support/test_app.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char* kBox = "document.querySelector('.solution-panel .solution-panel__content')";

TEST(AnswerScrollEndToEnd, AStillAnswerBoxRestsAndTheWheelScrollsIt) {
    if (!support::test_app_program()) SKIP_WITHOUT_TOOL() << "the test-endpoint app is not built";
    support::FakeService service;
    support::script_solve(service, support::openai_reply(support::pieces(support::kTwoSumAnswer, 60)));
    support::TempDir dir;
    const std::string socket = (dir.path / "probe").string();
    auto started = support::start_signed_in({.endpoints = service.endpoints(),
                                             .settings_json = support::window_settings_json(),
                                             .env = {support::page_probe_env(socket)}});
    ASSERT_TRUE(started) << started.error();
    support::TestApp& app = *started->app;
    support::PageProbe probe(socket);
    ASSERT_TRUE(probe.connect(20s)) << app.log();
    ASSERT_TRUE(support::wait_for(
        [&] {
            auto shot = app.capture("home");
            return shot && support::pixels_of(*shot, support::kInfo) > 2000;
        },
        30s))
        << app.log();

    ASSERT_TRUE(app.press("ctrl+alt+f"));
    auto box_is = [&](const std::string& test) {
        return probe.call(std::string("const b = ") + kBox + "; return !!b && (" + test + ")") == "ok true";
    };
    const std::string resting = "b.classList.contains('solution-panel__content--rest')";
    ASSERT_TRUE(support::wait_for([&] { return box_is(resting); }, 60s)) << app.log();
    ASSERT_TRUE(box_is("b.scrollHeight > b.clientHeight && b.scrollTop === 0 && getComputedStyle(b).overflowY === 'hidden'"));

    // The pointer over the box wakes it; left still there, it rests again.
    ASSERT_TRUE(app.focus());
    app.run({"xdotool", "mousemove", "--window", app.window(), "400", "300"});
    ASSERT_TRUE(support::wait_for([&] { return box_is(resting); }, 20s)) << app.log();

    // A wheel turn with the pointer still: the box scrolls, a scroll box again.
    app.run({"xdotool", "click", "5"});
    EXPECT_TRUE(support::wait_for([&] { return box_is("b.scrollTop > 0"); }, 20s)) << app.log();
}

}  // namespace
