#include <gtest/gtest.h>

#include <fstream>

#include "settings/file.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"
#include "window/commands.hpp"
#include "window/fake_window.hpp"

namespace {

using namespace settings;
using namespace window;

using testing_window::FakeWindow;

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
    w.failing["set_always_on_top"] = "window is closed";
    auto r = set_always_on_top(w, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to set always on top: window is closed");
}

class BringToFocus : public support::TempHomeTest {};

TEST_F(BringToFocus, EndsOnTopOnlyWhenTheSettingsSaySo) {
    Settings s = Settings::defaults();
    s.ui.always_on_top = false;
    ASSERT_TRUE(persist_settings(s));
    FakeWindow w;
    ASSERT_TRUE(bring_to_focus(w));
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
    EXPECT_EQ(w.on_top(), true);

    FakeWindow f;
    f.failing["set_focus"] = "no";
    f.failing["set_always_on_top"] = "ignored";
    r = bring_to_focus(f);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to set focus: no");
}

}  // namespace
