/*
 * Checks how the configuration directory and the home directory are worked out from HOME and
 * XDG_CONFIG_HOME. The TempHomeTest fixture supplies a temporary home, and its temp_home changes
 * these settings between lookups. The directory is kept after the first successful lookup, so
 * order matters: a variable set directly afterwards has no effect.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "paths/paths.hpp"
#include "support/temp_home.hpp"

namespace {

using support::TempHomeTest;

TEST_F(TempHomeTest, ConfigDirUnderHomeDotConfig) {
    auto dir = paths::get_config_dir();
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, temp_home.home() / ".config" / "tallowmere-ai");
    // Neither created nor checked.
    EXPECT_FALSE(std::filesystem::exists(*dir));
    EXPECT_EQ(paths::home_dir(), temp_home.home());
}

TEST_F(TempHomeTest, AbsoluteXdgConfigHomeWins) {
    auto xdg = temp_home.home() / "xdg";
    temp_home.set_xdg_config_home(xdg.string());
    auto dir = paths::get_config_dir();
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, xdg / "tallowmere-ai");
}

TEST_F(TempHomeTest, RelativeOrEmptyXdgConfigHomeIsIgnored) {
    // Both values must lead to the same default under home, as if the variable were not set.
    for (const char* value : {"relative/xdg", ""}) {
        temp_home.set_xdg_config_home(value);
        auto dir = paths::get_config_dir();
        ASSERT_TRUE(dir) << dir.error();
        EXPECT_EQ(*dir, temp_home.home() / ".config" / "tallowmere-ai") << value;
    }
}

TEST_F(TempHomeTest, KeptOnceWorkedOut) {
    auto first = paths::get_config_dir();
    ASSERT_TRUE(first);
    ::setenv("XDG_CONFIG_HOME", (temp_home.home() / "later").c_str(), 1);
    // The variable now names another absolute directory, which would win in a fresh lookup; equal
    // results show the kept one is returned.
    EXPECT_EQ(paths::get_config_dir(), first);
}

TEST_F(TempHomeTest, NoHomeFails) {
    temp_home.remove_home();
    EXPECT_EQ(paths::home_dir(), std::nullopt);
    auto dir = paths::get_config_dir();
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error(), "Failed to determine config directory");
    // XDG_CONFIG_HOME alone does not make up for a missing home.
    temp_home.set_xdg_config_home((temp_home.home() / "xdg").string());
    EXPECT_FALSE(paths::get_config_dir());
}

TEST_F(TempHomeTest, EmptyHomeFallsBackToAccount) {
    ::setenv("HOME", "", 1);
    // HOME was set directly, so any result kept from before must be dropped for the change to
    // count.
    paths::reset_for_tests();
    auto home = paths::home_dir();
    ASSERT_TRUE(home);  // the passwd entry of the account running the test
    EXPECT_FALSE(home->empty());
    auto dir = paths::get_config_dir();
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, *home / ".config" / "tallowmere-ai");
}

}  // namespace
