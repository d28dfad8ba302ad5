#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <system_error>

#include "app/deep_link.hpp"
#include "app/other_instance.hpp"
#include "app/startup.hpp"
#include "runtime/async.hpp"
#include "shell/plugins.hpp"

namespace {

using O = std::optional<std::string>;

TEST(DisplayBackend, Matrix) {
    const O native = R"({"ui": {"useNativeWayland": true}})";
    const O not_native = R"({"ui": {"useNativeWayland": false}})";
    struct Case {
        O wayland, gdk, settings, want;
    } cases[] = {
        // No Wayland display: never touched, whatever the settings say.
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, not_native, std::nullopt},
        {std::nullopt, "wayland", not_native, std::nullopt},
        // Wayland: X11 unless native Wayland is chosen, and never over a set value.
        {"wayland-0", std::nullopt, std::nullopt, "x11"},
        {"wayland-0", "wayland", std::nullopt, std::nullopt},
        {"wayland-0", "", std::nullopt, std::nullopt},
        {"wayland-0", std::nullopt, native, std::nullopt},
        {"wayland-0", std::nullopt, not_native, "x11"},
        {"", std::nullopt, not_native, "x11"},
        // Anything but the boolean true asks for X11.
        {"wayland-0", std::nullopt, R"({"ui": {"useNativeWayland": "true"}})", "x11"},
        {"wayland-0", std::nullopt, R"({"ui": {"useNativeWayland": 1}})", "x11"},
        {"wayland-0", std::nullopt, R"({"ui": {}})", "x11"},
        {"wayland-0", std::nullopt, R"({"ui": true})", "x11"},
        {"wayland-0", std::nullopt, R"([{"ui": {"useNativeWayland": true}}])", "x11"},
        {"wayland-0", std::nullopt, R"({"ui": {"useNativeWayland": true})", "x11"},  // malformed
        {"wayland-0", std::nullopt, "", "x11"},
        // Only the value counts, not the rest of the record.
        {"wayland-0", std::nullopt, R"({"hotkeys": 5, "ui": {"theme": [], "useNativeWayland": true}})", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::display_backend_override(c.wayland, c.gdk, c.settings), c.want)
            << c.wayland.value_or("<unset>") << " / " << c.gdk.value_or("<unset>") << " / "
            << c.settings.value_or("<no file>");
}

TEST(ColdLaunchDeepLink, FirstMatchingArgument) {
    using V = std::vector<std::string>;
    EXPECT_EQ(app::find_deep_link(V{"prog", "--x", "tallowmere://auth/callback?code=a", "tallowmere://second"}),
              "tallowmere://auth/callback?code=a");
    EXPECT_EQ(app::find_deep_link(V{"tallowmere://as-program"}), "tallowmere://as-program");
    EXPECT_EQ(app::find_deep_link(V{"prog", "TALLOWMERE://x", "tallowmere:/x", " tallowmere://x"}), std::nullopt);
    EXPECT_EQ(app::find_deep_link(V{}), std::nullopt);
    // An argument that is not text is passed over, not a failure.
    EXPECT_EQ(app::find_deep_link(V{"tallowmere://\xff\xfe", "tallowmere://ok"}), "tallowmere://ok");
}

TEST(ColdLaunchDeepLink, LoggedWithoutQueryOrFragment) {
    EXPECT_EQ(app::link_for_log("tallowmere://auth/callback?code=secret&state=s"), "tallowmere://auth/callback");
    EXPECT_EQ(app::link_for_log("tallowmere://auth/callback#code=secret"), "tallowmere://auth/callback");
    EXPECT_EQ(app::link_for_log("tallowmere://open"), "tallowmere://open");
}

TEST(OtherInstance, AgeTexts) {
    const std::pair<int64_t, std::string_view> cases[] = {
        {0, "0s"},         {-5, "0s"},         {59, "59s"},        {60, "1m0s"},     {61, "1m1s"},
        {3599, "59m59s"},  {3600, "1h0m"},     {86399, "23h59m"},  {86400, "1d0h"},  {90060, "1d1h"},
        {10 * 86400 + 23 * 3600 + 3599, "10d23h"},
    };
    for (auto [seconds, text] : cases) EXPECT_EQ(app::instance_age_text(seconds), text) << seconds;
}

TEST(OtherInstance, MatchesByExecutableElseByName) {
    using app::ProcessInfo;
    const int64_t now = 1'000'000;
    std::vector<ProcessInfo> ps = {
        {100, "tallowmere-app", std::string("tallowmere-app"), now - 5},  // this process
        {200, "bash", std::string("bash"), now - 50},
        {300, "tallowmere-app", std::string("other-name"), now - 60},  // renamed copy of another program
        {400, "tallowmere-app", std::nullopt, now + 30},               // executable unreadable, clock skew
        {500, "x", std::string("tallowmere-app"), now - 61},
    };
    auto hit = app::find_other_instance(100, "tallowmere-app", ps, now);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->pid, 400);
    EXPECT_EQ(hit->age_seconds, 0);

    ps.erase(ps.begin() + 3);
    hit = app::find_other_instance(100, "tallowmere-app", ps, now);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->pid, 500);
    EXPECT_EQ(hit->age_seconds, 61);

    EXPECT_FALSE(app::find_other_instance(100, "tallowmere-app", {ps[0], ps[1]}, now));
}

TEST(OtherInstance, SnapshotHoldsThisProcess) {
    auto ps = app::process_snapshot();
    auto self = std::find_if(ps.begin(), ps.end(), [](const auto& p) { return p.pid == getpid(); });
    ASSERT_NE(self, ps.end());
    std::string exe = shell::current_executable();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(self->exe_name, std::filesystem::path(exe).filename().string());
    const int64_t now = std::time(nullptr);
    EXPECT_LE(self->start_time, now);
    EXPECT_GT(self->start_time, now - 3600) << "started within the last hour";
}

}  // namespace

// When the run time's threads cannot start, start-up stops before anything
// else: the error is logged and the process ends with status 101.
[[noreturn]] void run_without_threads() {
    rt::detail::set_thread_starter([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    char name[] = "tallowmere-app";
    char* argv[] = {name, nullptr};
    app::run(1, argv);
}

TEST(RunDeathTest, AFailedRunTimeIsLoggedAndEndsStartUp) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_without_threads(), testing::ExitedWithCode(101),
                "error +tallowmere::app: Failed building the Runtime: Resource temporarily unavailable");
}
