#include <string>

#include <gtest/gtest.h>

#include "bin/sampleloom/problems.hpp"

using sampleloom::parse_demo_manifest;

namespace {

std::string error_of(std::string_view text) {
    auto m = parse_demo_manifest(text);
    return m ? "<ok>" : m.error();
}

}  // namespace

TEST(DemoProblemList, ReadsBothListsWithEveryFieldAsText) {
    auto m = parse_demo_manifest(R"(# demo problems
system_design:
  - {id: url-shortener, title: URL Shortener, description: "  Design it.\n"}
coding:
  - id: 42
    title: true
    description: ~
    constraints:
      - 1 <= n
      -
    examples:
      - input: "[1, 2]"
        output: 3
        explanation: null
      - input: a
        output: b
        explanation: 'null'
      - input: c
        output: d
        explanation:
      - input: e
        output: f
        explanation: !!str ~
      - input: g
        output: h
    test_cases:
      - {input: x, expected_output: y}
    version: 2
    Coding: ignored
  - id: plain
    title: Only three
    description: |
      First line
      second
)");
    ASSERT_TRUE(m) << m.error();
    ASSERT_EQ(m->coding.size(), 2u);
    const auto& c = m->coding[0];
    EXPECT_EQ(c.id, "42");
    EXPECT_EQ(c.title, "true");
    EXPECT_EQ(c.description, "~");
    EXPECT_EQ(c.constraints, (std::vector<std::string>{"1 <= n", ""}));
    ASSERT_EQ(c.examples.size(), 5u);
    EXPECT_EQ(c.examples[0].input, "[1, 2]");
    EXPECT_EQ(c.examples[0].output, "3");
    EXPECT_EQ(c.examples[0].explanation, std::nullopt);
    EXPECT_EQ(c.examples[1].explanation, "null");
    EXPECT_EQ(c.examples[2].explanation, std::nullopt);
    EXPECT_EQ(c.examples[3].explanation, "~");
    EXPECT_EQ(c.examples[4].explanation, std::nullopt);
    ASSERT_EQ(c.test_cases.size(), 1u);
    EXPECT_EQ(c.test_cases[0].expected_output, "y");
    const auto& p = m->coding[1];
    EXPECT_TRUE(p.constraints.empty() && p.examples.empty() && p.test_cases.empty());
    EXPECT_EQ(p.description, "First line\nsecond\n");
    ASSERT_EQ(m->system_design.size(), 1u);
    EXPECT_EQ(m->system_design[0].description, "  Design it.\n");
}

TEST(DemoProblemList, EmptyListsAndAliases) {
    for (std::string_view text : {"coding: []\nsystem_design: []\n", "coding:\nsystem_design:\n",
                                  "---\nsystem_design: []\ncoding: []\nextra: 1\nextra: 2\n"}) {
        auto m = parse_demo_manifest(text);
        ASSERT_TRUE(m) << text << ": " << m.error();
        EXPECT_TRUE(m->coding.empty() && m->system_design.empty());
    }
    auto a = parse_demo_manifest(R"(
defs:
  - &shared {id: s, title: Shared, description: D}
  - &word title
coding: []
system_design:
  - *shared
  - id: t
    *word : Aliased key
    description: D
)");
    ASSERT_TRUE(a) << a.error();
    ASSERT_EQ(a->system_design.size(), 2u);
    EXPECT_EQ(a->system_design[0].title, "Shared");
    EXPECT_EQ(a->system_design[1].title, "Aliased key");
}

// Each fault with the error it gives: the record-level message, the path
// from the root and the position.
TEST(DemoProblemList, Faults) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "missing field `coding` at line 1 column 1"},
        {"# nothing here\n", "missing field `coding` at line 1 column 1"},
        {"other: 1\n", "missing field `coding` at line 1 column 1"},
        {"coding: []\n", "missing field `system_design` at line 1 column 1"},
        {"coding: []\nsystem_design: []\ncoding: []\n", "duplicate field `coding` at line 1 column 1"},
        {"coding: ~\nsystem_design: []\n", "coding: invalid type: unit value, expected a sequence at line 1 column 9"},
        {"- coding: []\n- system_design: []\n", "invalid type: sequence, expected struct DemoManifest at line 1 column 1"},
        {"just text\n", "invalid type: string \"just text\", expected struct DemoManifest at line 1 column 1"},
        {"coding: []\nsystem_design: []\n---\ncoding: []\nsystem_design: []\n",
         "deserializing from YAML containing more than one document is not supported"},
        {"coding: []\nsystem_design: []\n---\n",
         "deserializing from YAML containing more than one document is not supported"},
        {"coding: [\n", "end of sequence flow not found at line 2 column 1"},
        {"coding:\n  -\nsystem_design: []\n", "coding[0]: missing field `id` at line 3 column 1"},
        {"coding:\n  - title: a\n    title: b\nsystem_design: []\n",
         "coding[0]: duplicate field `title` at line 2 column 5"},
        {"coding:\n  - title: a\nsystem_design: []\n", "coding[0]: missing field `id` at line 2 column 5"},
        {"coding:\n  - {id: a, title: b, description: c, constraints: one}\nsystem_design: []\n",
         "coding[0].constraints: invalid type: string \"one\", expected a sequence at line 2 column 52"},
        {"coding:\n  - {id: [a], title: b, description: c}\nsystem_design: []\n",
         "coding[0].id: invalid type: sequence, expected a string at line 2 column 10"},
        {"coding:\n  - {id: a, title: b, description: c, examples: [{input: x, output: y, explanation: ~, "
         "explanation: z}]}\nsystem_design: []\n",
         "coding[0].examples[0]: duplicate field `explanation` at line 2 column 50"},
        {"coding:\n  - {id: a, title: b, description: c, examples: [{input: x, output: y, explanation: !!null "
         "nope}]}\nsystem_design: []\n",
         "coding[0].examples[0].explanation: invalid value: string \"nope\", expected null at line 2 column 85"},
        {"coding:\n  - {id: a, title: b, description: c, examples: [[x, y]]}\nsystem_design: []\n",
         "coding[0].examples[0]: invalid type: sequence, expected struct DemoExample at line 2 column 50"},
        {"coding:\n  - {id: a, title: b, description: c, test_cases: [{input: x}]}\nsystem_design: []\n",
         "coding[0].test_cases[0]: missing field `expected_output` at line 2 column 52"},
        {"coding:\n  - {id: a, title: b, description: c, test_cases: [{Input: x, expected_output: y}]}\n"
         "system_design: []\n",
         "coding[0].test_cases[0]: missing field `input` at line 2 column 52"},
        {"coding: []\nsystem_design:\n  - id: only\n", "system_design[0]: missing field `title` at line 3 column 5"},
        {"coding: []\nsystem_design:\n  - ~\n",
         "system_design[0]: invalid type: unit value, expected struct DesignProblem at line 3 column 5"},
        {"coding: []\nsystem_design:\n  - ''\n",
         "system_design[0]: invalid type: string \"\", expected struct DesignProblem at line 3 column 5"},
        {"coding: []\nsystem_design:\n  - {[a]: 1, id: x}\n",
         "system_design[0]: invalid type: sequence, expected field identifier at line 3 column 6"},
        {"base: &b {title: T, description: D}\ncoding: []\nsystem_design:\n  - id: x\n    <<: *b\n",
         "system_design[0]: missing field `title` at line 4 column 5"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}
