/*
 * Checks that a conflict keeps its time as text in whole Unix seconds and serializes to an exact
 * JSON string.
 */
#include <gtest/gtest.h>

#include "hotkeys/conflicts.hpp"

namespace {

using hotkeys::HotkeyConflict;

TEST(HotkeyConflict, TimestampAndJson) {
    using namespace std::chrono;
    // The extra 900 ms is dropped, not rounded up.
    auto at = system_clock::time_point(seconds(1700000000)) + milliseconds(900);
    auto c = HotkeyConflict::at("Ctrl+Alt+K", "scrollUp", at);
    EXPECT_EQ(codec::to_json(c), R"({"hotkey":"Ctrl+Alt+K","action":"scrollUp","timestamp":"1700000000"})");
    // Times before the epoch clamp to zero.
    EXPECT_EQ(HotkeyConflict::at("K", "quit", system_clock::time_point(seconds(-5))).timestamp, "0");
}

}  // namespace
