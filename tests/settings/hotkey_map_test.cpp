/*
 * Checks how the hotkey record is read from JSON, written back and looked up by action name. A
 * table pairs input texts with the exact error expected, including its position, or with none. The
 * other tests cover defaults for absent keys, aliases that are read but not written, and the order
 * of the output, which follows action_names().
 */
#include <gtest/gtest.h>

#include "settings/describe.hpp"
#include "settings/hotkey_map.hpp"

namespace {

using namespace settings;

struct ReadCase {
    const char* json;
    const char* error;  // nullptr: reads
};

TEST(Hotkeys, ReadingTable) {
    // An alias and its new name fill the same field, so using both is a duplicate, reported under
    // the new name. The column is where the second key ends: in the `help` case, `info` closes at
    // 35, before its value is read. In array form a missing optional entry takes its default, so
    // three entries fail at the fourth, `modeToggle`, while thirteen are enough.
    const ReadCase cases[] = {
        {R"({"modeToggle":"Ctrl+Alt+X","info":"Ctrl+Alt+Y"})", nullptr},
        {R"({})", "missing field `modeToggle` at line 1 column 2"},
        {R"({"modeToggle":"M"})", "missing field `info` at line 1 column 18"},
        {R"({"modeToggle":"M","help":"H","info":"I"})", "duplicate field `info` at line 1 column 35"},
        {R"({"modeToggle":"M","info":"I","capturePicker":"P","captureWindow":"W"})",
         "duplicate field `captureWindow` at line 1 column 64"},
        {R"({"modeToggle":"M","info":"I","debug":"A","debug":"B"})", "duplicate field `debug` at line 1 column 48"},
        {R"({"modeToggle":"M","info":"I","debug":5})", "invalid type: integer `5`, expected a string at line 1 column 38"},
        {R"({"modeToggle":"M","info":null})", "invalid type: null, expected a string at line 1 column 29"},
        {R"({"modeToggle":"M","info":"I","scrolUp":5})", nullptr},  // unknown key skipped, whatever its value
        // The first required entry left off is named by its position (info, the thirteenth).
        {R"(["W","F","C","M"])", "invalid length 12, expected struct Hotkeys with 23 elements at line 1 column 17"},
        {R"(["W","F","C"])", "invalid length 3, expected struct Hotkeys with 23 elements at line 1 column 13"},
        {"[\"W\",\"F\",\"C\",\"M\",\"D\",\"E\",\"R\",\"+\",\"-\",\"[\",\"]\",\"P\",\"I\"]", nullptr},
    };
    for (const auto& c : cases) {
        auto r = codec::from_json<Hotkeys>(c.json);
        if (c.error) {
            ASSERT_FALSE(r) << c.json;
            EXPECT_EQ(r.error().display(), c.error) << c.json;
        } else {
            // The message operands are evaluated only when the check fails, so error() is not
            // called on a good result.
            EXPECT_TRUE(r) << c.json << ": " << r.error().display();
        }
    }
}

TEST(Hotkeys, OnlyRequiredKeysGiveTheDefaultMap) {
    // The misspelt `scrolUp` is skipped like any unknown key, so the real scroll_up keeps its
    // default.
    auto r = codec::from_json<Hotkeys>(R"({"modeToggle":"Ctrl+Alt+X","info":"Ctrl+Alt+Y","scrolUp":"z"})");
    ASSERT_TRUE(r);
    Hotkeys expected;
    expected.mode_toggle = "Ctrl+Alt+X";
    expected.info = "Ctrl+Alt+Y";
    EXPECT_EQ(*r, expected);
    EXPECT_EQ(r->scroll_up, "Ctrl+Alt+K");
}

TEST(Hotkeys, AliasesReadIntoTheirFieldsAndAreNeverWritten) {
    auto r = codec::from_json<Hotkeys>(R"({"modeToggle":"M","help":" h ","capturePicker":""})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->info, " h ");  // stored as read
    EXPECT_EQ(r->capture_window, "");
    std::string out = codec::to_json(*r);
    EXPECT_NE(out.find(R"("captureWindow":"")"), std::string::npos);
    EXPECT_NE(out.find(R"("info":" h ")"), std::string::npos);
    EXPECT_EQ(out.find("help"), std::string::npos);
    EXPECT_EQ(out.find("capturePicker"), std::string::npos);
}

TEST(Hotkeys, DefaultRecordWritesAllKeysInOrder) {
    std::string expected = "{";
    for (auto name : Hotkeys::action_names()) {
        // A length above 1 means that something already follows the opening brace, so a comma is
        // due.
        if (expected.size() > 1) expected += ",";
        expected += fmt::format(R"("{}":"{}")", name, *Hotkeys{}.get_value(name));
    }
    expected += "}";
    EXPECT_EQ(codec::to_json(Hotkeys{}), expected);
    // The expected text is built from action_names(), so it would follow a reordering there; these
    // literal ends pin the order itself.
    EXPECT_TRUE(expected.starts_with(R"({"captureWindow":"Ctrl+Alt+W","captureFull":"Ctrl+Alt+F")"));
    EXPECT_TRUE(expected.ends_with(R"("quit":"Ctrl+Alt+Q","diagramOrientationToggle":"Ctrl+Alt+O"})"));
    EXPECT_NE(expected.find(R"("modeToggle":"Ctrl+Alt+M")"), std::string::npos);
    EXPECT_NE(expected.find(R"("info":"Ctrl+Alt+I")"), std::string::npos);
}

TEST(Hotkeys, GetValue) {
    Hotkeys h;
    h.diagram_orientation_toggle = "Ctrl+Shift+O";
    EXPECT_EQ(h.get_value("diagramOrientationToggle"), "Ctrl+Shift+O");
    EXPECT_EQ(h.get_value("info"), "Ctrl+Alt+I");
    // Only the exact written names are found: aliases, another case and the C++ field name all
    // miss.
    for (const char* miss : {"help", "capturePicker", "Info", "", "diagram_orientation_toggle"})
        EXPECT_EQ(h.get_value(miss), std::nullopt) << miss;
    ASSERT_EQ(Hotkeys::action_names().size(), 23u);
    for (auto name : Hotkeys::action_names()) EXPECT_TRUE(h.get_value(name)) << name;
}

}  // namespace
