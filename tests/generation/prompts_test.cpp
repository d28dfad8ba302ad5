/*
 * Pins the text of the prompts built from an extracted problem, alone or together with an earlier
 * solution, and the choice and rendering of system prompts by Mode. The user prompts are mostly
 * compared as whole strings, so a changed heading, blank line or mark fails a test. The debug and
 * enhance prompts embed the same problem block that the user prompt test covers, which is why a
 * change to build_user_prompt shows up in all three.
 */
#include <gtest/gtest.h>

#include <string>

#include "generation/prompts.hpp"

using namespace generation;
using extraction::ProblemExtraction;

namespace {

// Everything but title and description keeps its default, so a prompt built from the result has
// none of the optional sections.
ProblemExtraction bare(std::string title, std::string description) {
    ProblemExtraction p;
    p.title = std::move(title);
    p.description = std::move(description);
    return p;
}

// Fills the optional sections, and also missing_info and inferred_parts, whose texts would break
// the whole-string comparison if the prompt ever printed them.
ProblemExtraction full() {
    ProblemExtraction p = bare("Two Sum", "Find two numbers.\nReturn indices.");
    p.problem_found = true;
    p.constraints = {"2 <= n", "- already dashed"};
    // The second example has no explanation and the third an empty one: the absent one prints no
    // line, while the empty one still prints "Explanation: " with nothing after it.
    p.examples = {{"[2,7], 9", "[0,1]", "2 + 7 = 9"}, {"[3,3], 6", "[0,1]", std::nullopt}, {"x", "y", ""}};
    p.test_cases = {{"[1]", "[]"}};
    p.missing_info = {"never shown"};
    p.inferred_parts = {"never shown either"};
    return p;
}

}  // namespace

TEST(UserPrompt, OnlySectionsWithItems) {
    EXPECT_EQ(build_user_prompt(bare("T", "D")), "## Problem: T\n\nD\n");
    // The title and description are printed even when empty, which leaves the heading, the blank
    // line and the newline that ends the description.
    EXPECT_EQ(build_user_prompt(bare("", "")), "## Problem: \n\n\n");
    // Constraints are prefixed as they are, without the stripping that format_bullet_list does, so
    // "- already dashed" comes out with two dashes.
    EXPECT_EQ(build_user_prompt(full()),
              "## Problem: Two Sum\n\nFind two numbers.\nReturn indices.\n"
              "\n## Constraints:\n- 2 <= n\n- - already dashed\n"
              "\n## Examples:\n"
              "\n### Example 1:\nInput: [2,7], 9\nOutput: [0,1]\nExplanation: 2 + 7 = 9\n"
              "\n### Example 2:\nInput: [3,3], 6\nOutput: [0,1]\n"
              "\n### Example 3:\nInput: x\nOutput: y\nExplanation: \n"
              "\n## Test Cases:\n"
              "\n### Test 1:\nInput: [1]\nExpected: []\n");
    ProblemExtraction tests_only = bare("T", "D");
    tests_only.test_cases = {{"a", "b"}, {"c", "d"}};
    EXPECT_EQ(build_user_prompt(tests_only),
              "## Problem: T\n\nD\n\n## Test Cases:\n\n### Test 1:\nInput: a\nExpected: b\n"
              "\n### Test 2:\nInput: c\nExpected: d\n");
}

// A mark counts only at the very start of an item and only with its space, so "-x" and " - y" stay
// whole behind the new dash. Repeated marks of one kind all go: "- - twice" loses both pairs and
// gets one back. Items are joined by newlines with none at the end; an empty item still gives "-
// ", but an empty list gives an empty string.
TEST(BulletList, StripsLeadingMarksHyphenPassFirst) {
    struct Case {
        std::vector<std::string> items;
        std::string out;
    } cases[] = {
        {{}, ""},
        {{"- a", "\xE2\x80\xA2 b", "c"}, "- a\n- b\n- c"},
        {{"- - twice"}, "- twice"},
        {{"\xE2\x80\xA2 \xE2\x80\xA2 x"}, "- x"},
        {{"\xE2\x80\xA2 - word"}, "- - word"},  // the hyphen pair was not leading when looked for
        {{"-x", " - y", "\xE2\x80\xA2z", ""}, "- -x\n-  - y\n- \xE2\x80\xA2z\n- "},
    };
    for (const auto& c : cases) EXPECT_EQ(format_bullet_list(c.items), c.out);
}

TEST(DebugPrompt, CodeAndBigOFiguresOnly) {
    CodingSolution s;
    s.code = "def f():\n    return 1";
    s.complexity = {"O(n)", "ignored", "O(1)", "ignored too"};
    s.edge_cases = {"ignored"};
    const std::string expected =
        "## Previous Solution to Debug/Improve:\n\n"
        "### Code:\n```\ndef f():\n    return 1\n```\n\n"
        "### Complexity:\n- Time: O(n)\n- Space: O(1)\n\n"
        "## New Problem Context from Latest Capture:\n\n"
        "## Problem: T\n\nD\n"
        "\n## Instructions:\n"
        "Review the previous solution in light of the new problem context. "
        "Identify any bugs, missing edge cases, or areas for improvement. "
        "Provide an updated solution with clear explanation of changes.\n";
    EXPECT_EQ(build_debug_user_prompt(s, bare("T", "D")), expected);

    // Changes only fields the debug prompt leaves out, so the text must stay identical to the one
    // above.
    CodingSolution other = s;
    other.complexity.time_explanation = "different";
    other.assumptions = {"x"};
    other.explanation = {"y"};
    EXPECT_EQ(build_debug_user_prompt(other, bare("T", "D")), expected);

    // Empty code keeps its fence, with a blank line between the two marks.
    CodingSolution empty;
    EXPECT_NE(build_debug_user_prompt(empty, bare("T", "D")).find("### Code:\n```\n\n```\n\n"), std::string::npos);
}

TEST(EnhancePrompt, SectionsInOrderWithExactPunctuation) {
    SystemDesignSolution d;
    d.id = "never-sent";
    d.title = "Chat";
    d.problem_statement = "Design chat";
    d.functional_requirements = {"- Send", "Receive"};
    d.non_functional_requirements = {"\xE2\x80\xA2 Fast"};
    d.capacity_estimation = {"1M users"};
    d.assumptions = {"never sent either"};
    d.data_model = "messages";
    d.api_design = "POST /m";
    d.high_level_diagram = "flowchart LR\n  A-->B";
    d.architecture_walkthrough = {"Gateway"};
    // The deep dive's title goes into bold text without stripping, hence "**- Hot keys**" in the
    // result. Its options and the last two texts must not appear.
    d.deep_dives = {{"- Hot keys", "Skewed reads", {{"o", "d", "t"}}, "hidden choice", "hidden risk"}};
    d.detailed_diagram = "flowchart TB";
    d.reliability_operations = {{"API", "p99", "< 100 ms", "shed load"}};
    d.evolution_scaling = {{"10x users", "one DB", "shard"}};
    // The design sets nothing for Out of Scope, so that heading stands over an empty body. The
    // detailed diagram comes before the deep dives in the prompt.
    EXPECT_EQ(build_enhance_user_prompt(d, bare("T", "D")),
              "## Previous System Design to Enhance:\n\n"
              "### Title: Chat\n\n"
              "### Problem Statement:\nDesign chat\n\n"
              "### Functional Requirements:\n- Send\n- Receive\n\n"
              "### Non-Functional Requirements:\n- Fast\n\n"
              "### Out of Scope:\n\n\n"
              "### Capacity Estimation:\n- 1M users\n\n"
              "### Data Model:\nmessages\n\n"
              "### API Design:\nPOST /m\n\n"
              "### High-Level Architecture Diagram:\nflowchart LR\n  A-->B\n\n"
              "### Architecture Walkthrough:\n- Gateway\n\n"
              "### Detailed Architecture Diagram:\nflowchart TB\n\n"
              "### Deep Dives:\n- **- Hot keys**: Skewed reads\n\n"
              "### Reliability & Operations:\n- API: p99 (SLO: < 100 ms) \xE2\x80\x94 shed load\n\n"
              "### Evolution & Scaling:\n- 10x users: one DB \xE2\x86\x92 shard\n\n"
              "## New Requirements/Context from Latest Capture:\n\n"
              "## Problem: T\n\nD\n"
              "\n## Instructions:\n"
              "Review the previous system design in light of the new requirements. "
              "Identify areas for improvement, scalability enhancements, or new components needed. "
              "Provide an enhanced design with clear indication of what changed.\n");

    // With an empty design the headings up to the detailed diagram stay, each with an empty body,
    // while Deep Dives, Reliability & Operations and Evolution & Scaling disappear along with
    // their headings.
    SystemDesignSolution empty;
    EXPECT_EQ(build_enhance_user_prompt(empty, bare("T", "D")),
              "## Previous System Design to Enhance:\n\n### Title: \n\n### Problem Statement:\n\n\n"
              "### Functional Requirements:\n\n\n### Non-Functional Requirements:\n\n\n### Out of Scope:\n\n\n"
              "### Capacity Estimation:\n\n\n### Data Model:\n\n\n### API Design:\n\n\n"
              "### High-Level Architecture Diagram:\n\n\n### Architecture Walkthrough:\n\n\n"
              "### Detailed Architecture Diagram:\n\n\n"
              "## New Requirements/Context from Latest Capture:\n\n## Problem: T\n\nD\n"
              "\n## Instructions:\n"
              "Review the previous system design in light of the new requirements. "
              "Identify areas for improvement, scalability enhancements, or new components needed. "
              "Provide an enhanced design with clear indication of what changed.\n");
}

TEST(ModeText, ReadsOnlyTheTwoExactForms) {
    struct Case {
        const char* json;
        const char* result;  // the mode's text, or the error
    } cases[] = {
        {R"("coding")", "coding"},
        {R"("system-design")", "system-design"},
        {R"("system_design")", "unknown variant `system_design`, expected `coding` or `system-design`"},
        {R"("Coding")", "unknown variant `Coding`, expected `coding` or `system-design`"},
        {R"(1)", "invalid type: integer `1`, expected enum Mode"},
    };
    for (const auto& c : cases) {
        auto v = codec::parse_json(c.json);
        // Each sample is valid JSON, even the number, so the errors compared below come from
        // from_value and not from the parser.
        ASSERT_TRUE(v);
        auto m = codec::from_value<Mode>(*v);
        EXPECT_EQ(m ? std::string(m->text()) : m.error().display(), c.result) << c.json;
    }
    EXPECT_EQ(codec::to_json(Mode(Mode::SystemDesign)), R"("system-design")");
}

// Verbosity is matched exactly and separately for each mode. "Clean" with a capital falls back to
// the default coding template, "clean" has its own template only for coding and "concise" only for
// system design; an empty verbosity gives the default too.
TEST(SystemPrompt, TemplateByModeAndExactVerbosity) {
    struct Case {
        Mode mode;
        const char* verbosity;
        const prompts::LazyTemplate* tpl;
    } cases[] = {
        {Mode::Coding, "explanatory", &prompts::CODING_GENERATE_EXPLANATORY},
        {Mode::Coding, "clean", &prompts::CODING_GENERATE_CLEAN},
        {Mode::Coding, "Clean", &prompts::CODING_GENERATE},
        {Mode::Coding, "normal", &prompts::CODING_GENERATE},
        {Mode::Coding, "concise", &prompts::CODING_GENERATE},
        {Mode::SystemDesign, "concise", &prompts::DESIGN_GENERATE_CONCISE},
        {Mode::SystemDesign, "explanatory", &prompts::DESIGN_GENERATE_EXPLANATORY},
        {Mode::SystemDesign, "clean", &prompts::DESIGN_GENERATE},
        {Mode::SystemDesign, "", &prompts::DESIGN_GENERATE},
    };
    for (const auto& c : cases) {
        // Comparing addresses shows which template object was picked, even if two templates held
        // equal text.
        EXPECT_EQ(&generate_template(c.mode, c.verbosity), c.tpl) << c.mode.text() << " " << c.verbosity;
        auto text = c.mode.system_prompt("German", "Rust", "Senior", c.verbosity);
        ASSERT_TRUE(text) << text.error();
        // The four placeholders are searched for in both modes, so a template that uses a variable
        // its mode does not supply is caught here.
        for (auto var : {"{{language}}", "{{programming_language}}", "{{level}}", "{{level_instructions}}"})
            EXPECT_EQ(text->find(var), std::string::npos) << c.tpl->path() << " " << var;
        EXPECT_NE(text->find("German"), std::string::npos) << c.tpl->path();
    }
}

TEST(SystemPrompt, EachModeReadsOnlyItsOwnVariables) {
    Mode coding = Mode::Coding;
    auto rust = coding.system_prompt("English", "Rust", "Junior", "normal");
    ASSERT_TRUE(rust) << rust.error();
    EXPECT_NE(rust->find("Use Rust with standard library only"), std::string::npos);
    // Only the level differs, and coding must ignore it. The next check changes the programming
    // language and expects another text, so the equality can't come from ignoring all arguments.
    EXPECT_EQ(rust, coding.system_prompt("English", "Rust", "Staff", "normal"));
    EXPECT_NE(rust, coding.system_prompt("English", "Go", "Junior", "normal"));
    // the template's system text, rendered with the coding variables
    const auto& tpl = *prompts::CODING_GENERATE;
    EXPECT_EQ(*rust, tpl.render_template(tpl.system.content, prompts::create_generation_vars("English", "Rust")).value());

    Mode design = Mode::SystemDesign;
    auto senior = design.system_prompt("English", "Rust", "Senior", "normal");
    ASSERT_TRUE(senior) << senior.error();
    // The instructions for the level must appear word for word in the rendered prompt.
    EXPECT_NE(senior->find(prompts::level_instructions("Senior")), std::string::npos);
    // The reverse of the coding case: a design prompt ignores the programming language and changes
    // with the level.
    EXPECT_EQ(senior, design.system_prompt("English", "Python", "Senior", "normal"));
    EXPECT_NE(senior, design.system_prompt("English", "Rust", "Junior", "normal"));
}
