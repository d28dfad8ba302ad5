/*
 * Checks how a prompt template is read from TOML and rendered, and what the variable builders
 * produce. The reading and rendering tests share one sample document through load(), while
 * malformed documents are given inline. Rendering takes a section's text and a set of variables
 * and answers either the finished text or a PromptError, so both outcomes are compared as strings.
 * The last test covers the builders and the fixed line layout of the level instructions.
 */
#include <gtest/gtest.h>

#include "prompts/template.hpp"

using prompts::PromptError;
using prompts::PromptTemplate;

namespace {

// The raw literal hands TOML a doubled backslash, which TOML reduces to one, so the loaded text
// holds a backslash followed by n and no line break there. The line break right after the opening
// triple quotes is dropped by TOML. The key "unknown" shows that extra keys are tolerated, and
// "level" is both required and defaulted.
const char* kTemplate = R"(# A test template
[meta]
name = "Test"
description = "For tests"
unknown = 1
variables = [
  { name = "language", description = "answer language", required = true },
  { name = "text", description = "user text", required = true },
  { name = "level", description = "level", required = true, default = "Mid" },
  { name = "extra", description = "optional" },
]

[system]
content = """
Answer in {{language}} at {{level}}. Keep {{extra}} and {{Kafka}} and {{ language }} and {{Language}}.
Escaped: "a\\nb"."""

[user]
content = """{{text}}"""
)";

PromptTemplate load() {
    auto t = PromptTemplate::from_toml(kTemplate);
    // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    EXPECT_TRUE(t) << (t ? "" : t.error().display());
    return *t;
}

}  // namespace

TEST(PromptTemplate, ReadsTheTomlForm) {
    PromptTemplate t = load();
    EXPECT_EQ(t.meta.name, "Test");
    // Fatal, since the lines below index into the list.
    ASSERT_EQ(t.meta.variables.size(), 4u);
    EXPECT_TRUE(t.meta.variables[0].required);
    EXPECT_FALSE(t.meta.variables[3].required);
    EXPECT_EQ(t.meta.variables[2].default_value, "Mid");
    ASSERT_TRUE(t.user);
    // The C++ escapes spell one backslash and an n between the quotes, the form left after TOML
    // unescaping.
    EXPECT_NE(t.system.content.find("\"a\\nb\""), std::string::npos);

    // positional records below the document; `required` and `default` may be left off
    auto pos = PromptTemplate::from_toml(
        "[meta]\nname = \"n\"\ndescription = \"d\"\nvariables = [[\"a\", \"b\"], [\"c\", \"d\", true, \"x\"]]\n"
        "[system]\ncontent = \"s\"\n");
    ASSERT_TRUE(pos) << pos.error().display();
    // Without a [user] table the optional stays empty and loading still succeeds.
    EXPECT_FALSE(pos->user);
    EXPECT_EQ(pos->meta.variables[1].default_value, "x");
}

// The last document is broken TOML, so only the fixed prefix is compared and the parser's own
// wording stays free to differ.
TEST(PromptTemplate, ReaderErrors) {
    struct Case {
        const char* toml;
        const char* starts;
    } cases[] = {
        {"[system]\ncontent = \"s\"\n", "Failed to parse prompt: missing field `meta`"},
        {"[meta]\nname = \"n\"\ndescription = \"d\"\nvariables = []\n", "Failed to parse prompt: missing field `system`"},
        {"[meta]\nname = \"n\"\ndescription = \"d\"\nvariables = [[\"a\"]]\n[system]\ncontent = \"s\"\n",
         "Failed to parse prompt: invalid length 1, expected struct VariableDoc with 4 elements"},
        {"[meta\n", "Failed to parse prompt: "},
    };
    for (const auto& c : cases) {
        auto t = PromptTemplate::from_toml(c.toml);
        ASSERT_FALSE(t) << c.toml;
        EXPECT_EQ(t.error().kind, PromptError::Kind::ParseError);
        // rfind with position 0 can match only at the start, which makes this a starts-with test.
        EXPECT_EQ(t.error().display().rfind(c.starts, 0), 0u) << t.error().display();
    }
}

// Required variables are enforced only where the rendered text uses them. The first case supplies
// just "language", yet the system text renders although "text" is required and has no default.
// With nothing supplied, the same text fails on "language".
TEST(PromptTemplate, Rendering) {
    PromptTemplate t = load();
    struct Case {
        const char* name;
        prompts::Vars vars;
        std::string expected;  // or the error display
    } cases[] = {
        {"defaults fill and unknown placeholders pass through",
         {{"language", "English"}},
         "Answer in English at Mid. Keep {{extra}} and {{Kafka}} and {{ language }} and {{Language}}.\nEscaped: \"a\\nb\"."},
        {"supplied beats default; empty value removes; undeclared still replaces",
         {{"language", ""}, {"level", "Staff"}, {"extra", "E"}, {"Kafka", "K"}},
         "Answer in  at Staff. Keep E and K and {{ language }} and {{Language}}.\nEscaped: \"a\\nb\"."},
        {"a required variable without default and not supplied",
         {},
         "Missing required variable: language"},
        {"a placeholder arriving inside a supplied value is inserted as written",
         {{"language", "{{text}} {{level}} {{extra}}"}},
         "Answer in {{text}} {{level}} {{extra}} at Mid. Keep {{extra}} and {{Kafka}} and {{ language }} and {{Language}}.\nEscaped: \"a\\nb\"."},
    };
    for (const auto& c : cases) {
        auto r = t.render_template(t.system.content, c.vars);
        // Success and failure fold into one string, so a case that should fail states the error
        // display as its expectation.
        EXPECT_EQ(r ? *r : r.error().display(), c.expected) << c.name;
    }
    // The user text is only {{text}}, so supplying "language" does not help and the error names
    // "text".
    auto user = t.render_template(t.user->content, {{"language", "x"}});
    ASSERT_FALSE(user);
    EXPECT_EQ(user.error().debug(), "MissingVariable(\"text\")");
    // an inserted value is not rescanned for its own key
    auto self = t.render_template("{{zz}}", {{"zz", "{{zz}}!"}});
    // A second pass over the output would have given "{{zz}}!!".
    ASSERT_TRUE(self);
    EXPECT_EQ(*self, "{{zz}}!");
}

TEST(PromptVars, BuildersAndLevels) {
    auto e = prompts::create_extraction_vars("English", "");
    // An empty schema stays in the set as an entry with an empty value; it is not left out.
    EXPECT_EQ(e, (prompts::Vars{{"language", "English"}, {"schema", ""}}));
    auto g = prompts::create_generation_vars("German", "rust");
    EXPECT_EQ(g, (prompts::Vars{{"language", "German"}, {"programming_language", "rust"}}));

    struct Case {
        const char* level;
        const char* heading;
    } cases[] = {
        {"Junior", "Junior (L3): A working system, simply explained.\n"},
        {"Mid", "Mid (L4): A production-ready system with explicit trade-offs.\n"},
        {"Senior", "Senior (L5): Deep bottleneck ownership; proactively names failure modes before being asked.\n"},
        {"Staff", "Staff (L6+): System evolution, cost awareness, and org-scale design.\n"},
        {"staff", "Mid (L4)"},
        {"", "Mid (L4)"},
        {"SENIOR", "Mid (L4)"},
    };
    // Level names match by exact case. "staff" falls back to the Mid instructions, while the
    // "level" entry keeps the string as it was passed.
    for (const auto& c : cases) {
        auto v = prompts::create_design_generation_vars("English", c.level);
        ASSERT_EQ(v.size(), 3u);
        EXPECT_EQ(v["level"], c.level);
        EXPECT_EQ(v["level_instructions"].rfind(c.heading, 0), 0u) << c.level;
    }
    // The order matters: entry k is expected on line k + 1 of the instructions, after the heading.
    const char* sections[] = {"functional_requirements", "non_functional_requirements", "out_of_scope",
                              "capacity_estimation", "data_model", "api_design", "architecture_walkthrough",
                              "deep_dives", "reliability_operations", "evolution_scaling", "high_level_diagram",
                              "detailed_diagram"};
    for (const char* level : {"Junior", "Mid", "Senior", "Staff"}) {
        std::string text(prompts::level_instructions(level));
        std::vector<std::string> lines;
        size_t start = 0;
        // Collects the text before each line break. Afterwards start is one past the last break,
        // so it equals text.size() only when nothing follows that break.
        for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(text.substr(start, nl - start));
        ASSERT_EQ(start, text.size()) << "every line ends in a line break";
        // One heading, twelve section lines, a blank line and a closing sentence make 15.
        ASSERT_EQ(lines.size(), 15u) << level;
        for (size_t k = 0; k < 12; ++k)
            EXPECT_EQ(lines[k + 1].rfind(std::string("- ") + sections[k] + ": ", 0), 0u) << level << " " << k;
        // Index 11 is section 10 of the zero-based list plus the heading. This line and the last
        // two read the same at each of the four levels.
        EXPECT_EQ(lines[11], "- high_level_diagram: 5-8 nodes — service boundaries and external actors only. No infrastructure.");
        EXPECT_EQ(lines[13], "");
        EXPECT_EQ(lines[14], "The verbosity mode controls density and phrasing. These level instructions control depth and complexity.");
    }
    EXPECT_NE(prompts::level_instructions("Mid").find("- deep_dives: bottlenecks unique to this system; at least one dive presents two options with an explicit trade-off (backstop: 2)\n"), std::string::npos);
}
