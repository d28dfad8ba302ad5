/*
 * Tests the window and platform commands against a fake window, a made-up environment and settings
 * in a temporary home. The commands return either a value or an error text that names the failed
 * step, and the fake records its calls, so both the order of steps and the state left after a
 * failure can be checked. The distribution channel is process-wide state and has to be reset
 * around its test; the other tests build their own objects.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "codec/record.hpp"
#include "lib/distribution.hpp"
#include "lib/fake_window.hpp"
#include "lib/window_commands.hpp"
#include "settings/file.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace settings;

using testing_window::FakeWindow;

// The whole JSON text is compared, so key names, key order and explicit nulls are fixed along with
// the values.
TEST(PlatformCapabilities, Matrix) {
    using O = std::optional<std::string>;
    const std::string workaround_gnome =
        "On GNOME Wayland, use your compositor's window rules to pin the window, or disable 'Use native Wayland' in "
        "settings to use X11 mode.";
    struct Case {
        // std::nullopt is an unset variable, which differs from an empty one: an empty wayland
        // value still yields displayServer "wayland", and an empty display yields "x11". The
        // backend "x11" turns a Wayland session into "xwayland", where staying on top is
        // supported, while "wayland" changes nothing when there is no Wayland display.
        O wayland, display, backend, desktop;
        std::string json;
    } cases[] = {
        {"wayland-0", ":0", "x11", "KDE",
         R"({"supportsAlwaysOnTop":true,"displayServer":"wayland","desktop":"KDE","alwaysOnTopWorkaround":null,"waylandAvailable":true,"currentBackend":"xwayland"})"},
        {"wayland-0", std::nullopt, "x11", std::nullopt,
         R"({"supportsAlwaysOnTop":true,"displayServer":"wayland","desktop":"unknown","alwaysOnTopWorkaround":null,"waylandAvailable":true,"currentBackend":"xwayland"})"},
        {"wayland-0", std::nullopt, std::nullopt, "GNOME",
         R"({"supportsAlwaysOnTop":false,"displayServer":"wayland","desktop":"GNOME","alwaysOnTopWorkaround":")" +
             workaround_gnome + R"(","waylandAvailable":true,"currentBackend":"wayland"})"},
        // "X11" in capitals is not "x11".
        {"", ":0", "X11", "sway",
         R"({"supportsAlwaysOnTop":false,"displayServer":"wayland","desktop":"sway","alwaysOnTopWorkaround":"On sway Wayland, use your compositor's window rules to pin the window, or disable 'Use native Wayland' in settings to use X11 mode.","waylandAvailable":true,"currentBackend":"wayland"})"},
        {std::nullopt, ":0", std::nullopt, std::nullopt,
         R"({"supportsAlwaysOnTop":true,"displayServer":"x11","desktop":"unknown","alwaysOnTopWorkaround":null,"waylandAvailable":false,"currentBackend":"x11"})"},
        {std::nullopt, "", "wayland", "XFCE",
         R"({"supportsAlwaysOnTop":true,"displayServer":"x11","desktop":"XFCE","alwaysOnTopWorkaround":null,"waylandAvailable":false,"currentBackend":"x11"})"},
        {std::nullopt, std::nullopt, "x11", std::nullopt,
         R"({"supportsAlwaysOnTop":true,"displayServer":"unknown","desktop":"unknown","alwaysOnTopWorkaround":null,"waylandAvailable":false,"currentBackend":"x11"})"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         R"({"supportsAlwaysOnTop":false,"displayServer":"unknown","desktop":"unknown","alwaysOnTopWorkaround":"On unknown Wayland, use your compositor's window rules to pin the window, or disable 'Use native Wayland' in settings to use X11 mode.","waylandAvailable":false,"currentBackend":"unknown"})"},
    };
    for (const auto& c : cases) {
        PlatformEnv env{c.wayland, c.display, c.backend, c.desktop};
        EXPECT_EQ(codec::to_json(get_platform_capabilities(env)), c.json)
            << c.wayland.value_or("-") << " " << c.display.value_or("-") << " " << c.backend.value_or("-");
    }
}

// Consuming takes the link out, so a second call finds nothing. The log line is written only when
// there was a link, hence a count of one after two calls.
TEST(PendingDeepLinkTest, ConsumedOnce) {
    support::LogCapture log;
    PendingDeepLink pending;
    pending.link = "tallowmere://auth/callback?code=a";
    EXPECT_EQ(consume_pending_deep_link(pending), "tallowmere://auth/callback?code=a");
    EXPECT_EQ(consume_pending_deep_link(pending), std::nullopt);
    EXPECT_EQ(log.count(logx::Level::Info, "Pending deep link consumed by frontend"), 1u);

    PendingDeepLink none;
    EXPECT_EQ(consume_pending_deep_link(none), std::nullopt);
}

TEST(DistributionChannelCommand, DirectUnlessTheStoreChannelWasSet) {
    // Clears whatever an earlier test in this process may have set, so that the unset default is
    // what gets read.
    DISTRIBUTION_CHANNEL.reset_for_tests();
    EXPECT_EQ(get_distribution_channel(), "direct");
    DISTRIBUTION_CHANNEL.set(DistributionChannel::MicrosoftStore);
    EXPECT_EQ(get_distribution_channel(), "msix-store");
    DISTRIBUTION_CHANNEL.reset_for_tests();
    DISTRIBUTION_CHANNEL.set(DistributionChannel::Direct);
    EXPECT_EQ(get_distribution_channel(), "direct");
}

// The expected values are exact doubles and fit 1 - level * 0.1: level 6 gives 1 -
// 0.6000000000000001 = 0.3999999999999999. Computing level / 10 instead would give 0.4 and fail
// the comparison.
TEST(WindowTransparency, OpacityOfTheLevel) {
    EXPECT_EQ(set_window_transparency(0), 1.0);
    EXPECT_EQ(set_window_transparency(6), 0.3999999999999999);
    EXPECT_EQ(set_window_transparency(9), 0.09999999999999998);
    EXPECT_EQ(set_window_transparency(10), 0.0);
    EXPECT_EQ(set_window_transparency(255), -24.5);
}

TEST(AlwaysOnTop, SetsOrAnswersTheFailure) {
    FakeWindow w;
    EXPECT_TRUE(set_always_on_top(w, true));
    EXPECT_EQ(w.on_top(), true);
    // Keyed by the name of the window call; the value is the error that call then returns, which
    // the command puts behind its own prefix.
    w.failing["set_always_on_top"] = "window is closed";
    auto r = set_always_on_top(w, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to set always on top: window is closed");
}

// The fixture supplies the temporary home that persist_settings writes to and bring_to_focus reads
// from.
class BringToFocus : public support::TempHomeTest {};

TEST_F(BringToFocus, EndsOnTopOnlyWhenTheSettingsSaySo) {
    Settings s = Settings::defaults();
    s.ui.always_on_top = false;
    ASSERT_TRUE(persist_settings(s));
    FakeWindow w;
    ASSERT_TRUE(bring_to_focus(w));
    // The window is pinned first to raise it, and the pin is taken back last, once the settings
    // say it is not wanted.
    EXPECT_EQ(w.calls(), (std::vector<std::string>{"set_always_on_top true", "unminimize", "set_focus",
                                                   "set_always_on_top false"}));
    EXPECT_EQ(w.on_top(), false);

    s.ui.always_on_top = true;
    ASSERT_TRUE(persist_settings(s));
    FakeWindow pinned;
    ASSERT_TRUE(bring_to_focus(pinned));
    EXPECT_EQ(pinned.on_top(), true);

    // Settings that cannot be read leave the window on top.
    std::ofstream(temp_home.config_dir() / "settings.json") << "[";
    // The lone bracket is not valid JSON, so reading the settings fails. The command still
    // succeeds and skips the unpinning.
    FakeWindow unreadable;
    ASSERT_TRUE(bring_to_focus(unreadable));
    EXPECT_EQ(unreadable.on_top(), true);
}

TEST_F(BringToFocus, StopsAtTheFirstFailure) {
    FakeWindow w;
    w.failing["unminimize"] = "no";
    auto r = bring_to_focus(w);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to unminimize: no");
    // The early return comes before the step that would unpin the window, so it stays on top.
    EXPECT_EQ(w.on_top(), true);

    FakeWindow f;
    f.failing["set_focus"] = "no";
    // Inside bring_to_focus a failed pin does not stop the sequence, unlike in set_always_on_top
    // itself: the error reported is the one from set_focus.
    f.failing["set_always_on_top"] = "ignored";
    r = bring_to_focus(f);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to set focus: no");
}

}  // namespace
