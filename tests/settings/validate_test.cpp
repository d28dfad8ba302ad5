/*
 * Exercises the validation of a settings object by changing fields and comparing the returned
 * messages. Every case starts from the defaults, which the first test shows to give no messages,
 * so whatever comes back stems from the changed fields. Some tests compare the complete list of
 * messages, which pins wording and order together, while the boundary checks compare only how many
 * there are.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "models/catalogue.hpp"
#include "settings/settings.hpp"

namespace {

using namespace settings;

// Spells the wording out here instead of asking the validator for it, so a change to the message
// text makes the tests fail. The rejected value is quoted exactly as it was entered.
std::string hotkey_error(std::string_view action, std::string_view value) {
    return fmt::format("Invalid hotkey format for {}: '{}'. Must contain modifiers (Ctrl, Alt, Shift, Meta) and a key",
                       action, value);
}

TEST(SettingsValidate, DefaultsPass) { EXPECT_EQ(Settings::defaults().validate(), std::vector<std::string>{}); }

TEST(SettingsValidate, HotkeyFormat) {
    struct Case {
        const char* text;
        bool ok;
    };
    // The last part is the key and the parts before it must be known modifier names, in any letter
    // case. Nothing is trimmed: "Ctrl+ " passes because a single space counts as a key, while
    // "Ctrl +K" fails because "Ctrl " is not a modifier. An empty part fails wherever it stands,
    // as in "Ctrl++K" and "Ctrl+Alt+".
    const Case cases[] = {
        {"Ctrl+Alt+K", true},      {"ctrl+alt+k", true},     {"CMD+K", true},       {"Super+K", true},
        {"Ctrl+Alt+1", true},      {"Ctrl+ ", true},         {"Win+Option+F13", true},
        {"Meta+Command+Control+Shift+x", true},
        {"Ctrl+Alt+Nonsense", true},  // the key is only checked when registering
        {"K", false},              {"Ctrl+Alt+", false},     {"Ctrl+Alt", false},   {"Ctrl++K", false},
        {"Hyper+K", false},        {" Ctrl+K", false},       {"Ctrl +K", false},    {"", false},
        {"   ", false},            {"+", false},             {"Ctrl+Alt+K+", false},
    };
    for (const auto& c : cases) {
        Settings s = Settings::defaults();
        s.hotkeys.scroll_up = c.text;
        auto errors = s.validate();
        if (c.ok) {
            EXPECT_TRUE(errors.empty()) << "'" << c.text << "': " << (errors.empty() ? "" : errors[0]);
        } else {
            EXPECT_EQ(errors, std::vector<std::string>{hotkey_error("scrollUp", c.text)}) << "'" << c.text << "'";
        }
    }
}

// Malformed, empty and duplicate values all pass for these actions, the three "x" entries being
// equal to each other.
TEST(SettingsValidate, UncheckedHotkeys) {
    Settings s = Settings::defaults();
    s.hotkeys.quit = "bad";
    s.hotkeys.move_window_up = "";
    s.hotkeys.move_window_left = "x";
    s.hotkeys.move_window_right = "x";
    s.hotkeys.move_window_down = "x";
    EXPECT_TRUE(s.validate().empty());
}

TEST(SettingsValidate, HotkeysInTheirOrder) {
    Settings s = Settings::defaults();
    // Setting an action that has no format check adds no message, so the expected list holds only
    // the checked ones, in reporting order.
    for (auto name : Hotkeys::action_names()) *s.hotkeys.field(name) = "bad";
    std::vector<std::string> expected;
    for (const char* a : {"captureWindow", "captureFull", "captureClipboard", "modeToggle", "debug", "enhance",
                          "reset", "fontUp", "fontDown", "transparencyUp", "transparencyDown", "privacyToggle",
                          "info", "scrollUp", "scrollDown", "scrollLeft", "scrollRight",
                          "diagramOrientationToggle"})
        expected.push_back(hotkey_error(a, "bad"));
    EXPECT_EQ(s.validate(), expected);
}

// Breaks one field per rule at once, which shows that validation collects every failure instead of
// stopping at the first. Several values are near misses: "nord" and "senior" differ from accepted
// names only in case, and "clean" is a coding verbosity but not a design one.
TEST(SettingsValidate, EveryRuleInOrder) {
    Settings s = Settings::defaults();
    s.hotkeys.info = "I";
    s.ui.mode = "system_design";
    s.ui.coding_theme = "nord";
    s.ui.design_theme = "";
    s.ui.font_scale = 2.5f;
    s.ui.transparency_step = 10;
    s.ui.current_transparency = 12;
    s.llm.model = "gpt-4o";
    s.llm.temperature = -0.1f;
    s.llm.max_tokens = 32124;
    s.llm.design_level = "senior";
    s.llm.coding_verbosity = "verbose";
    s.llm.design_verbosity = "clean";
    s.llm.diagram_orientation = "BT";

    // Both theme fields share this list. The compiler joins the adjacent literals, so the space
    // ending each piece is part of the compared text.
    const std::string themes =
        R"(["GruvboxSoft", "MonokaiPro", "Dracula", "OneDarkPro", "Nord", "GitHubDark", "TokyoNight", )"
        R"("NativeDark", "Catppuccin", "SolarizedLight", "GruvboxLight", "GitHubLight", "OneLight", "NordLight", )"
        R"("MacOSLight", "FluentLight", "Paper", "QuietLight", "HighContrastDark", "HighContrastLight", )"
        R"("HighContrastYellow", "Grayscale"])";
    // Built from the catalogue, so adding a model needs no edit here. The size is 1 while only the
    // bracket is present, so the first id gets no comma: ids a and b give ["a", "b"].
    std::string model_list = "[";
    for (const auto& m : models::get_models_config().models)
        model_list += (model_list.size() > 1 ? ", \"" : "\"") + m.id + "\"";
    model_list += "]";

    const std::vector<std::string> expected = {
        hotkey_error("info", "I"),
        R"(Invalid mode: 'system_design'. Must be one of: ["coding", "system-design"])",
        "Invalid codingTheme: 'nord'. Must be one of: " + themes,
        "Invalid designTheme: ''. Must be one of: " + themes,
        "Invalid fontScale: 2.5. Must be between 0.5 and 2",
        "Invalid transparencyStep: 10. Must be between 0 and 9",
        "Invalid currentTransparency: 12. Must be between 0 and 9",
        "Invalid model: 'gpt-4o'. Must be one of: " + model_list,
        "Invalid temperature: -0.1. Must be between 0 and 2",
        "Invalid maxTokens: 32124. Must be between 100 and 32123",
        R"(Invalid design level: 'senior'. Must be one of: ["Junior", "Mid", "Senior", "Staff"])",
        R"(Invalid coding verbosity: 'verbose'. Must be one of: ["clean", "normal", "explanatory"])",
        R"(Invalid design verbosity: 'clean'. Must be one of: ["concise", "normal", "explanatory"])",
        R"(Invalid diagram orientation: 'BT'. Must be one of: ["LR", "TB"])",
    };
    EXPECT_EQ(s.validate(), expected);
}

TEST(SettingsValidate, Bounds) {
    // Gives each change its own fresh defaults, so no case can affect the next.
    auto errors_with = [](auto change) {
        Settings s = Settings::defaults();
        change(s);
        return s.validate().size();
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float ok : {0.5f, 2.0f, 1.25f}) EXPECT_EQ(errors_with([&](Settings& s) { s.ui.font_scale = ok; }), 0u) << ok;
    // NaN compares false with everything, so a check written as "below 0.5 or above 2" would let
    // it through; it has to be rejected too.
    for (float bad : {0.49f, 2.01f, nan, inf})
        EXPECT_EQ(errors_with([&](Settings& s) { s.ui.font_scale = bad; }), 1u) << bad;
    // Negative zero compares equal to zero, so it lies within the range.
    for (float ok : {0.0f, -0.0f, 2.0f}) EXPECT_EQ(errors_with([&](Settings& s) { s.llm.temperature = ok; }), 0u) << ok;
    for (float bad : {-0.1f, 2.01f, nan, -inf})
        EXPECT_EQ(errors_with([&](Settings& s) { s.llm.temperature = bad; }), 1u) << bad;
    for (uint32_t ok : {100u, 32123u}) EXPECT_EQ(errors_with([&](Settings& s) { s.llm.max_tokens = ok; }), 0u);
    for (uint32_t bad : {99u, 32124u, 0u}) EXPECT_EQ(errors_with([&](Settings& s) { s.llm.max_tokens = bad; }), 1u);
    EXPECT_EQ(errors_with([](Settings& s) { s.ui.current_transparency = 9; }), 0u);
    EXPECT_EQ(errors_with([](Settings& s) { s.ui.current_transparency = 10; }), 1u);
    EXPECT_EQ(errors_with([](Settings& s) { s.ui.transparency_step = 0; }), 0u);
    EXPECT_EQ(errors_with([](Settings& s) { s.ui.mode = "system-design"; }), 0u);
    EXPECT_EQ(errors_with([](Settings& s) { s.ui.mode = "Coding"; }), 1u);
    // Fields without a rule.
    EXPECT_EQ(errors_with([](Settings& s) {
                  s.ui.code_theme = "?";
                  s.ui.code_language = "";
                  s.llm.language = "Klingon";
                  s.ui.window_x = -99999;
              }),
              0u);
}

// Floats appear in messages with the fewest digits that identify them, without an exponent or a
// trailing ".0": 1e20f prints as 1 and twenty zeros, though the stored float is slightly larger.
TEST(SettingsValidate, NumberTexts) {
    Settings s = Settings::defaults();
    s.ui.font_scale = std::numeric_limits<float>::quiet_NaN();
    s.llm.temperature = 1e20f;
    auto errors = s.validate();
    // Stops the test on a wrong count, since the lines below index both elements.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Invalid fontScale: NaN. Must be between 0.5 and 2");
    EXPECT_EQ(errors[1], "Invalid temperature: 100000000000000000000. Must be between 0 and 2");
    s = Settings::defaults();
    s.ui.font_scale = 0.49f;
    s.llm.temperature = 3.0f;
    errors = s.validate();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Invalid fontScale: 0.49. Must be between 0.5 and 2");
    EXPECT_EQ(errors[1], "Invalid temperature: 3. Must be between 0 and 2");
    s = Settings::defaults();
    s.ui.font_scale = 12.75f;
    // Even a value this close to zero is refused, as the lower bound has no tolerance.
    s.llm.temperature = -1.5e-7f;
    errors = s.validate();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Invalid fontScale: 12.75. Must be between 0.5 and 2");
    EXPECT_EQ(errors[1], "Invalid temperature: -0.00000015. Must be between 0 and 2");
}

}  // namespace
