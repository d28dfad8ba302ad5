/*
 * Checks that only "1" and "true" in any letter case switch screenshot mode on, without trimming
 * spaces, and that the first answer holds for the process.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop/screenshot_mode.hpp"

namespace {

TEST(ScreenshotMode, Values) {
    const std::pair<std::optional<std::string_view>, bool> cases[] = {
        {"1", true},      {"true", true},   {"TRUE", true},  {"tRuE", true},   {std::nullopt, false},
        {"", false},      {"0", false},     {"1 ", false},   {" true", false}, {"yes", false},
        {"truee", false}, {"\xff", false},  {"11", false},
    };
    for (auto [value, expected] : cases)
        EXPECT_EQ(desktop::screenshot_mode_value(value), expected) << (value ? *value : "<unset>");
}

TEST(ScreenshotMode, FixedAfterFirstUse) {
    const bool first = desktop::is_screenshot_mode();
    // Set to the opposite of the first answer, so reading the environment again would show.
    setenv("VEXO_SCREENSHOT_MODE", first ? "0" : "1", 1);
    EXPECT_EQ(desktop::is_screenshot_mode(), first);
    unsetenv("VEXO_SCREENSHOT_MODE");
}

}  // namespace
