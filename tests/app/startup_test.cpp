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
    const std::string usable;  // the X display opens
    const std::string unset = "no X display (DISPLAY is not set)";
    const std::string refused = R"(cannot open X display ":0": connection refused or broken)";
    struct Case {
        O wayland, gdk, settings;
        std::string x;  // the X display check's error
        O want;
        bool note = false;  // stays on Wayland for want of an X display
    } cases[] = {
        // No Wayland display: never touched, whatever the settings say.
        {std::nullopt, std::nullopt, std::nullopt, usable, std::nullopt},
        {std::nullopt, std::nullopt, not_native, usable, std::nullopt},
        {std::nullopt, "wayland", not_native, usable, std::nullopt},
        {std::nullopt, std::nullopt, not_native, unset, std::nullopt},
        // Wayland: X11 unless native Wayland is chosen, and never over a set value.
        {"wayland-0", std::nullopt, std::nullopt, usable, "x11"},
        {"wayland-0", "wayland", std::nullopt, usable, std::nullopt},
        {"wayland-0", "", std::nullopt, usable, std::nullopt},
        {"wayland-0", std::nullopt, native, usable, std::nullopt},
        {"wayland-0", std::nullopt, not_native, usable, "x11"},
        {"", std::nullopt, not_native, usable, "x11"},
        // Anything but the boolean true asks for X11.
        {"wayland-0", std::nullopt, R"({"ui": {"useNativeWayland": "true"}})", usable, "x11"},
        {"wayland-0", std::nullopt, R"({"ui": {"useNativeWayland": 1}})", usable, "x11"},
        {"wayland-0", std::nullopt, R"({"ui": {}})", usable, "x11"},
        {"wayland-0", std::nullopt, R"({"ui": true})", usable, "x11"},
        {"wayland-0", std::nullopt, R"([{"ui": {"useNativeWayland": true}}])", usable, "x11"},
        {"wayland-0", std::nullopt, R"({"ui": {"useNativeWayland": true})", usable, "x11"},  // malformed
        {"wayland-0", std::nullopt, "", usable, "x11"},
        // Only the value counts, not the rest of the record.
        {"wayland-0", std::nullopt, R"({"hotkeys": 5, "ui": {"theme": [], "useNativeWayland": true}})", usable,
         std::nullopt},
        // X11 asked for but no X display to use (no XWayland): Wayland, and why.
        {"wayland-0", std::nullopt, std::nullopt, unset, std::nullopt, true},
        {"wayland-0", std::nullopt, not_native, refused, std::nullopt, true},
        {"wayland-0", std::nullopt, R"({"ui": {"useNativeWayland": "true"}})", unset, std::nullopt, true},
        // Nothing to fall back from: native chosen, or a back end already set.
        {"wayland-0", std::nullopt, native, unset, std::nullopt},
        {"wayland-0", "x11", std::nullopt, unset, std::nullopt},
    };
    for (const auto& c : cases) {
        int checks = 0;
        auto choice = app::display_backend_choice(c.wayland, c.gdk, c.settings, [&] {
            ++checks;
            return app::XDisplayCheck{c.x};
        });
        const std::string label = c.wayland.value_or("<unset>") + " / " + c.gdk.value_or("<unset>") + " / " +
                                  c.settings.value_or("<no file>") + " / " + (c.x.empty() ? "X usable" : c.x);
        EXPECT_EQ(choice.gdk_backend, c.want) << label;
        if (c.note) {
            EXPECT_NE(choice.note.find("Starting on Wayland instead of X11: " + c.x + ";"), std::string::npos) << choice.note;
        } else {
            EXPECT_EQ(choice.note, "") << label;
        }
        // The X server is asked only when X11 would be forced.
        EXPECT_EQ(checks, c.want || c.note ? 1 : 0) << label;
    }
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
