/*
 * Checks the JSON form of the whole settings record: key order, number formats, defaults, aliases,
 * unknown keys and error texts. Most tests build an input with doc(), which wraps the given
 * section bodies and a minimal hotkeys part into one object, then read it and inspect either the
 * fields or the text written back. Reading checks types and widths only; whether a value makes
 * sense is left to validation. The same record can also be read from a parsed value, where errors
 * carry no position.
 */
#include <gtest/gtest.h>

#include "codec/json.hpp"
#include "models/catalogue.hpp"
#include "settings/describe.hpp"
#include "settings/settings.hpp"

namespace {

using namespace settings;

// A key with its value but without outer braces, so that it can be placed inside a larger object.
// It has just the two hotkeys that are required.
constexpr const char* kHotkeys = R"("hotkeys":{"modeToggle":"Ctrl+Alt+M","info":"Ctrl+Alt+I"})";

// A whole settings object with `ui`, `llm` and `privacy` bodies given.
std::string doc(std::string_view ui, std::string_view llm = "{}", std::string_view privacy = "{}",
                std::string_view extra = "") {
    // Doubled braces stand for literal ones in the format string. `extra` follows the privacy body
    // directly, so it has to bring its own leading comma.
    return fmt::format(R"({{{},"ui":{},"llm":{},"privacy":{}{}}})", kHotkeys, ui, llm, privacy, extra);
}

TEST(SettingsJson, DefaultPrettyForm) {
    std::string s = Settings::defaults().to_pretty_json();
    EXPECT_TRUE(s.starts_with("{\n  \"hotkeys\": {\n    \"captureWindow\": \"Ctrl+Alt+W\",\n"));
    EXPECT_TRUE(s.ends_with("  \"export\": {\n    \"enableRtfExport\": false\n  }\n}"));
    // Each fragment includes the newline, the indent and what follows the value, so spacing is
    // checked too. Whole floats keep a `.0`, and 0.2 appears in its short form without the digits
    // of its binary approximation.
    for (const char* line : {"\n    \"fontScale\": 1.0,\n", "\n    \"windowX\": null,\n", "\n    \"windowY\": null,\n",
                             "\n    \"windowWidth\": null,\n", "\n    \"windowHeight\": null,\n",
                             "\n    \"temperature\": 0.2,\n", "\n    \"maxTokens\": 32123,\n",
                             "\n    \"recordingDetectionMethod\": \"auto\"\n  },\n"})
        EXPECT_NE(s.find(line), std::string::npos) << line;
    // Taken from the catalogue, so the test holds no model name that would have to change with it.
    const std::string model = models::get_models_config().defaults.coding_mode.primary;
    EXPECT_NE(s.find(fmt::format("\n    \"model\": \"{}\",\n", model)), std::string::npos);
}

TEST(SettingsJson, KeyOrderOfEveryPart) {
    std::string c = Settings::defaults().to_compact_json();
    // Searches values as well as separators, so it also relies on no default text containing a
    // space.
    EXPECT_EQ(c.find_first_of(" \n"), std::string::npos);
    // Every search starts where the previous key was found, so a key that comes too early in the
    // text is not found and fails the check. Each call starts again from the beginning.
    auto order = [&](std::initializer_list<const char*> keys) {
        size_t at = 0;
        for (const char* k : keys) {
            size_t found = c.find(fmt::format("\"{}\":", k), at);
            ASSERT_NE(found, std::string::npos) << k;
            at = found;
        }
    };
    order({"hotkeys", "ui", "llm", "privacy", "export"});
    order({"mode", "codingTheme", "designTheme", "fontScale", "transparencyStep", "alwaysOnTop",
           "currentTransparency", "showStatusHUD", "codeTheme", "codeLanguage", "windowX", "windowY", "windowWidth",
           "windowHeight", "useNativeWayland", "matchConsoleToAppTheme", "designCodeTheme",
           "matchDesignConsoleToAppTheme", "showButtonHints"});
    order({"model", "temperature", "maxTokens", "language", "designLevel", "codingVerbosity", "designVerbosity",
           "diagramOrientation"});
    order({"windowsExcludeFromCapture", "autoOverlayOnRecording", "redactToolEnabled", "overlayDefaultEnabled",
           "recordingDetectionMethod", "enableRtfExport"});
    EXPECT_NE(c.find(R"("windowX":null,"windowY":null,"windowWidth":null,"windowHeight":null)"), std::string::npos);
    EXPECT_NE(c.find(R"("fontScale":1.0,)"), std::string::npos);
    EXPECT_NE(c.find(R"("temperature":0.2,)"), std::string::npos);
}

TEST(SettingsJson, ValuesWrittenAsRead) {
    // The integer 1 is accepted for a float and comes back as 1.0, while null for an optional
    // field means unset.
    auto s = Settings::from_json(doc(R"({"fontScale":1,"windowX":-50,"windowHeight":null,"mode":"foo"})",
                                     R"({"temperature":0.7})"));
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->ui.font_scale, 1.0f);
    EXPECT_EQ(s->ui.window_x, -50);
    EXPECT_EQ(s->ui.window_height, std::nullopt);
    EXPECT_EQ(s->ui.mode, "foo");  // not validated on reading
    std::string c = s->to_compact_json();
    EXPECT_NE(c.find(R"("fontScale":1.0,)"), std::string::npos);
    EXPECT_NE(c.find(R"("windowX":-50,)"), std::string::npos);
    EXPECT_NE(c.find(R"("windowHeight":null,)"), std::string::npos);
    EXPECT_NE(c.find(R"("temperature":0.7,)"), std::string::npos);

    Settings odd = Settings::defaults();
    // JSON has no way to write NaN, so it becomes null.
    odd.ui.font_scale = std::numeric_limits<float>::quiet_NaN();
    odd.ui.code_language = "\"quoted\"\n\x01 é";
    c = odd.to_compact_json();
    EXPECT_NE(c.find(R"("fontScale":null,)"), std::string::npos);
    EXPECT_NE(c.find(R"("codeLanguage":"\"quoted\"\n\u0001 é",)"), std::string::npos);
}

TEST(SettingsJson, MissingKeysTakeDefaults) {
    // Only the two required hotkeys are given; the `export` section is missing altogether and is
    // filled in as well.
    auto s = Settings::from_json(doc("{}"));
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(*s, Settings::defaults());
    EXPECT_TRUE(s->ui.always_on_top);
    EXPECT_TRUE(s->ui.show_button_hints);
    EXPECT_FALSE(s->export_.enable_rtf_export);
    EXPECT_EQ(s->llm.model, models::get_models_config().defaults.coding_mode.primary);
}

TEST(SettingsJson, AliasesBesideTheirNewNames) {
    auto s = Settings::from_json(doc(R"({"theme":"Nord"})", R"({"diagramDirection":"LR"})"));
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->ui.coding_theme, "Nord");
    EXPECT_EQ(s->llm.diagram_orientation, "LR");
    std::string c = s->to_compact_json();
    EXPECT_NE(c.find(R"("codingTheme":"Nord")"), std::string::npos);
    EXPECT_NE(c.find(R"("diagramOrientation":"LR")"), std::string::npos);
    EXPECT_EQ(c.find(R"("theme")"), std::string::npos);
    EXPECT_EQ(c.find("diagramDirection"), std::string::npos);
}

TEST(SettingsJson, UnknownKeysAreDropped) {
    // Puts unknown keys at the top level and inside `ui`, one of them with a nested value, to show
    // that a whole value is skipped and not just a plain one.
    auto s = Settings::from_json(fmt::format(R"({{"zzz":[1,{{}}],{},"ui":{{"nope":null}},"llm":{{}},"privacy":{{}}}})",
                                             kHotkeys));
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->to_compact_json(), Settings::defaults().to_compact_json());
}

struct FailCase {
    std::string json;
    std::string error;
};

TEST(SettingsJson, ReadFailures) {
    const std::string h = kHotkeys;
    // When several required keys are missing, the first in field order is named: the second case
    // lacks both `hotkeys` and `ui`. The integer cases lie just outside the type: 2147483648 is
    // one above the largest i32 and 4294967296 one above the largest u32. In array form, three
    // entries are too few because `privacy` is required, while a sixth one is reported as trailing
    // text. substr(10) cuts off the ten characters of `"hotkeys":` and leaves the bare object.
    const FailCase cases[] = {
        {fmt::format(R"({{{},"ui":{{}},"llm":{{}}}})", h), "missing field `privacy`"},
        {R"({"llm":{},"privacy":{}})", "missing field `hotkeys`"},
        {doc(R"({"theme":"Nord","codingTheme":"Nord"})"), "duplicate field `codingTheme`"},
        {doc("{}", R"({"diagramOrientation":"LR","diagramDirection":"TB"})"), "duplicate field `diagramOrientation`"},
        {doc(R"({"mode":"a","mode":"b"})"), "duplicate field `mode`"},
        {doc("{}", "{}", "{}", R"(,"ui":{})"), "duplicate field `ui`"},
        {doc("{}", "{}", R"({"recordingDetectionMethod":"Process"})"),
         "unknown variant `Process`, expected one of `auto`, `process`, `disabled`"},
        {doc(R"({"currentTransparency":300})"), "invalid value: integer `300`, expected u8"},
        {doc(R"({"currentTransparency":-1})"), "invalid value: integer `-1`, expected u8"},
        {doc(R"({"windowWidth":-1})"), "invalid value: integer `-1`, expected u32"},
        {doc(R"({"windowX":2147483648})"), "invalid value: integer `2147483648`, expected i32"},
        {doc(R"({"windowX":1.5})"), "invalid type: floating point `1.5`, expected i32"},
        {doc("{}", R"({"maxTokens":4294967296})"), "invalid value: integer `4294967296`, expected u32"},
        {doc(R"({"mode":null})"), "invalid type: null, expected a string"},
        {doc(R"({"alwaysOnTop":null})"), "invalid type: null, expected a boolean"},
        {doc(R"({"alwaysOnTop":1})"), "invalid type: integer `1`, expected a boolean"},
        {doc(R"({"fontScale":"1"})"), "invalid type: string \"1\", expected f32"},
        {doc(R"("dark")"), "invalid type: string \"dark\", expected struct UiSettings"},
        {R"("settings")", "invalid type: string \"settings\", expected struct Settings"},
        {fmt::format(R"([{},{{}},{{}}])", h.substr(10)), "invalid length 3, expected struct Settings with 5 elements"},
        {fmt::format(R"([{},{{}},{{}},{{}},{{}},{{}}])", h.substr(10)), "trailing characters"},
        {doc("{}") + "x", "trailing characters"},
    };
    for (const auto& c : cases) {
        auto s = Settings::from_json(c.json);
        ASSERT_FALSE(s) << c.json;
        // Compares only the start, because the position follows; the next check asks for a
        // position without fixing the column.
        EXPECT_TRUE(s.error().starts_with(c.error)) << c.json << "\n  got: " << s.error();
        EXPECT_NE(s.error().find(" at line 1 column "), std::string::npos) << s.error();
    }
}

TEST(SettingsJson, AcceptedValueForms) {
    // Out-of-range values for validation (12), but within the width of the field.
    auto s = Settings::from_json(doc(R"({"currentTransparency":12,"windowWidth":4294967295,"windowY":-2147483648})",
                                     R"({"temperature":-3,"maxTokens":0})",
                                     R"({"recordingDetectionMethod":{"process":null}})"));
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->ui.current_transparency, 12);
    EXPECT_EQ(s->ui.window_width, 4294967295u);
    EXPECT_EQ(s->ui.window_y, -2147483648);
    EXPECT_EQ(s->llm.temperature, -3.0f);
    EXPECT_EQ(s->privacy.recording_detection_method, RecordingDetectionMethod::Process);
    for (auto [text, method] : {std::pair{"auto", RecordingDetectionMethod::Auto},
                                std::pair{"disabled", RecordingDetectionMethod::Disabled}}) {
        auto r = Settings::from_json(doc("{}", "{}", fmt::format(R"({{"recordingDetectionMethod":"{}"}})", text)));
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->privacy.recording_detection_method, method);
    }
}

TEST(SettingsJson, PositionalForm) {
    std::string hk = std::string(kHotkeys).substr(10);  // the hotkeys object
    // Entries are matched by position. `ui` gives just its first two fields, `privacy` its first,
    // and the fifth section, `export`, is left off; everything not given takes its default, such
    // as `Paper` below.
    auto s = Settings::from_json(fmt::format(R"([{},["coding","Nord"],{{}},[true]])", hk));
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->ui.coding_theme, "Nord");
    EXPECT_EQ(s->ui.design_theme, "Paper");
    EXPECT_TRUE(s->privacy.windows_exclude_from_capture);
    EXPECT_FALSE(s->export_.enable_rtf_export);
}

TEST(SettingsJson, ValueReaderHasNoPositions) {
    // Reads in two steps. The parsed value no longer knows where in the text anything stood, so
    // the same error comes without line and column.
    auto v = codec::parse_json(doc(R"({"mode":null})"));
    ASSERT_TRUE(v);
    auto s = Settings::from_value(*v);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "invalid type: null, expected a string");

    // The UI drops the window keys when the display back end changes.
    v = codec::parse_json(doc(R"({"mode":"system-design"})"));
    ASSERT_TRUE(v);
    s = Settings::from_value(*v);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->ui.window_x, std::nullopt);
    EXPECT_NE(s->to_compact_json().find(R"("windowX":null)"), std::string::npos);

    // To the parser these are two different keys, so parsing succeeds; the clash appears only when
    // both are mapped to the same field.
    v = codec::parse_json(doc(R"({"theme":"Nord","codingTheme":"Dracula"})"));
    ASSERT_TRUE(v);
    s = Settings::from_value(*v);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "duplicate field `codingTheme`");
}

TEST(SettingsJson, RoundTrip) {
    Settings s = Settings::defaults();
    s.ui.window_x = -50;
    s.ui.window_width = 800;
    // Neither 1.1 nor 0.3 has an exact binary form. The short text written for each must still
    // read back to the very same float, or the comparison of whole records below would fail.
    s.ui.font_scale = 1.1f;
    s.llm.temperature = 0.3f;
    s.privacy.recording_detection_method = RecordingDetectionMethod::Disabled;
    // An empty hotkey must survive as it is: reading the record from text neither repairs it nor
    // puts the default in its place.
    s.hotkeys.info = "";
    s.export_.enable_rtf_export = true;
    auto back = Settings::from_json(s.to_pretty_json());
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, s);
    EXPECT_NE(s.to_compact_json().find(R"("fontScale":1.1,)"), std::string::npos);
    EXPECT_NE(s.to_compact_json().find(R"("temperature":0.3,)"), std::string::npos);
}

}  // namespace
