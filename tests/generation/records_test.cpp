/*
 * Pins the JSON form of the generated solution records: which replies are read, the exact text
 * written back, and the wording and position of each refusal. Reading skips unknown keys and fills
 * absent lists with empty ones, but refuses absent texts, null in a known field and repeated keys.
 * A record that was read or built by hand is wrapped in GeneratedSolution, whose writer puts a
 * type key first and whose reader uses that key to pick the record. Columns in the expected
 * messages count from 1 over the whole reply, so editing an input text usually moves them.
 */
#include <gtest/gtest.h>

#include <string>

#include "generation/records.hpp"
#include "support/codec_errors.hpp"

using namespace generation;
using support::json_error;
using support::value_error;

namespace {

// The j delimiter is needed because "O(n)" holds a parenthesis followed by a quote, which would
// end a plain raw string. The text is 95 characters long, and several expected columns below
// depend on that length.
constexpr const char* kComplexity =
    R"j({"time":"O(n)","time_explanation":"one pass","space":"O(1)","space_explanation":"two pointers"})j";

// Splices extra between the code and complexity keys, so extra must be empty or end with its own
// comma. The part before it is 16 characters long; with an empty extra the reply is 16 + 13 + 95 +
// 1 = 125 characters.
std::string coding_reply(std::string_view extra) {
    return std::string(R"({"code":"x = 1",)") + std::string(extra) + R"("complexity":)" + kComplexity + "}";
}

// Leaves six of the lists unset, so the writer also has to show that empty lists appear as []
// instead of being dropped.
SystemDesignSolution sample_design() {
    SystemDesignSolution d;
    d.id = "url-shortener";
    d.title = "URL Shortener";
    d.problem_statement = "Design a URL shortener";
    d.functional_requirements = {"Shorten", "Redirect"};
    d.data_model = "urls(id, long)";
    d.api_design = "POST /urls";
    // The real line break must come out as the two characters \n in the JSON text, and come back
    // as a line break when read.
    d.high_level_diagram = "flowchart LR\n  A-->B";
    d.deep_dives = {DeepDive{"Hot keys", "Skewed reads", {{"Cache", "LRU in front", "staleness"}}, "Cache", "cold start"}};
    d.detailed_diagram = "flowchart TB";
    d.reliability_operations = {ReliabilityOp{"API", "p99 latency", "< 100 ms", "shed load"}};
    return d;
}

}  // namespace

// The type and notes keys are not fields of CodingSolution, and both are skipped, even though
// notes holds a nested list with a null. The type key in the output therefore comes from the
// GeneratedSolution wrapper and not from the reply.
TEST(CodingSolution, CleanReplyGetsThreeEmptyListsAndTypeFirst) {
    // the clean verbosity's reply, with a tag and an unknown key beside it
    auto r = codec::from_json<CodingSolution>(
        R"({"type":"coding","notes":{"deep":[1,null]},"complexity":)" + std::string(kComplexity) +
        R"(,"code":"def f():\n\treturn \"é\" \u0001 \\"})");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_TRUE(r->edge_cases.empty() && r->assumptions.empty() && r->explanation.empty());
    GeneratedSolution g{*r};
    EXPECT_EQ(codec::to_json(g),
              "{\"type\":\"coding\",\"code\":\"def f():\\n\\treturn \\\"\xC3\xA9\\\" \\u0001 \\\\\","
              "\"complexity\":{\"time\":\"O(n)\",\"time_explanation\":\"one pass\",\"space\":\"O(1)\","
              "\"space_explanation\":\"two pointers\"},\"edge_cases\":[],\"assumptions\":[],\"explanation\":[]}");
    // The pretty style indents by two spaces per level and puts one space after the colon, yet
    // keeps an empty list on one line as []. There is no line break after the last brace.
    EXPECT_EQ(codec::to_json(g, codec::Style::Pretty),
              "{\n"
              "  \"type\": \"coding\",\n"
              "  \"code\": \"def f():\\n\\treturn \\\"\xC3\xA9\\\" \\u0001 \\\\\",\n"
              "  \"complexity\": {\n"
              "    \"time\": \"O(n)\",\n"
              "    \"time_explanation\": \"one pass\",\n"
              "    \"space\": \"O(1)\",\n"
              "    \"space_explanation\": \"two pointers\"\n"
              "  },\n"
              "  \"edge_cases\": [],\n"
              "  \"assumptions\": [],\n"
              "  \"explanation\": []\n"
              "}");
}

TEST(CodingSolution, WrittenInDeclaredOrderWhateverTheReplyOrder) {
    auto r = codec::from_json<CodingSolution>(
        coding_reply(R"("explanation":["b\b f\f r\r \u001f"],"assumptions":[],"edge_cases":["empty"],)"));
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(codec::to_json(GeneratedSolution{*r}, codec::Style::Pretty),
              "{\n"
              "  \"type\": \"coding\",\n"
              "  \"code\": \"x = 1\",\n"
              "  \"complexity\": {\n"
              "    \"time\": \"O(n)\",\n"
              "    \"time_explanation\": \"one pass\",\n"
              "    \"space\": \"O(1)\",\n"
              "    \"space_explanation\": \"two pointers\"\n"
              "  },\n"
              "  \"edge_cases\": [\n"
              "    \"empty\"\n"
              "  ],\n"
              "  \"assumptions\": [],\n"
              "  \"explanation\": [\n"
              "    \"b\\b f\\f r\\r \\u001f\"\n"
              "  ]\n"
              "}");
}

// A wrong type is reported at the last character of the offending value, and a missing field at
// the closing brace of its own object. In {"code":null} the null fills columns 9 to 12, hence
// column 12. A repeated key is caught at the end of the second key, before its value is read. Key
// names are case-sensitive, so "Code" counts as unknown and code is then missing.
TEST(CodingSolution, RefusesWithExactMessages) {
    struct Case {
        std::string text;
        // Compared as a whole string, so the wording, the quoting and the column are all fixed. In
        // the positional cases, a sixth element is refused as trailing characters at its first
        // character: column 35 is the opening bracket of the last list.
        std::string error;
    } cases[] = {
        {coding_reply(R"("explanation":null,)"), "invalid type: null, expected a sequence at line 1 column 34"},
        {coding_reply(R"("explanation":["a",null],)"), "invalid type: null, expected a string at line 1 column 39"},
        {R"({"code":null})", "invalid type: null, expected a string at line 1 column 12"},
        {R"({"code":3})", "invalid type: integer `3`, expected a string at line 1 column 9"},
        {R"({"code":"c","complexity":null})", "invalid type: null, expected struct ComplexityAnalysis at line 1 column 29"},
        {R"({"code":"c","complexity":{"time":"a","time_explanation":"b","space":"c"}})",
         "missing field `space_explanation` at line 1 column 72"},
        {R"({"notes":"only"})", "missing field `code` at line 1 column 16"},
        {R"({"code":"a","code":"b"})", "duplicate field `code` at line 1 column 18"},
        {std::string(R"({"Code":"a","complexity":)") + kComplexity + "}", "missing field `code` at line 1 column 121"},
        {R"("{\"code\":\"x\"}")", "invalid type: string \"{\\\"code\\\":\\\"x\\\"}\", expected struct CodingSolution at line 1 column 18"},
        {R"(["c"])", "invalid length 1, expected struct CodingSolution with 5 elements at line 1 column 5"},
        {R"(["c",["t","te","s"]])", "invalid length 3, expected struct ComplexityAnalysis with 4 elements at line 1 column 19"},
        {R"(["c",["t","te","s","se"],[],[],[],[]])", "trailing characters at line 1 column 35"},
        {coding_reply("") + " {}", "trailing characters at line 1 column 127"},
    };
    // Uses EXPECT and prints the input, so one wrong message does not hide the results of the
    // remaining cases.
    for (const auto& c : cases) EXPECT_EQ(json_error<CodingSolution>(c.text), c.error) << c.text;

    // the same failures from a parsed value carry no position
    EXPECT_EQ(value_error<CodingSolution>(R"({"code":null})"), "invalid type: null, expected a string");
    EXPECT_EQ(value_error<CodingSolution>(R"({"notes":"only"})"), "missing field `code`");
    // One element fills code only. Complexity is required and has no default, so the count stops
    // at 1.
    EXPECT_EQ(value_error<CodingSolution>(R"(["c"])"),
              "invalid length 1, expected struct CodingSolution with 5 elements");
    // a positional reply with every position reads
    auto r = codec::from_json<CodingSolution>(R"(["c",["t","te","s","se"],["e"]])");
    ASSERT_TRUE(r) << r.error().display();
    // Positions follow the written order, so the third element is edge_cases. The two lists after
    // it are absent from the reply, and the read still succeeds.
    EXPECT_EQ(r->edge_cases, std::vector<std::string>{"e"});
    EXPECT_EQ(r->complexity.space_explanation, "se");
}

// Absent lists read as empty at both levels: reliability_operations on the record itself, and
// options inside a deep dive. An absent text is refused at either level.
TEST(SystemDesignSolution, ListsMayBeMissingTextsMayNot) {
    // Left without its closing brace so that each case can append more keys. It is 104 characters
    // long, which is why closing it at once reports column 105. It holds every required text
    // except detailed_diagram.
    const std::string base =
        R"({"id":"a","title":"b","problem_statement":"c","data_model":"d","api_design":"e","high_level_diagram":"f")";
    auto r = codec::from_json<SystemDesignSolution>(base + R"(,"detailed_diagram":"g","deep_dives":[{"title":"t","bottleneck":"b","chosen":"c","residual_risk":"r"}]})");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_TRUE(r->reliability_operations.empty() && r->evolution_scaling.empty());
    // Must be an ASSERT, because the next line indexes the first element.
    ASSERT_EQ(r->deep_dives.size(), 1u);
    EXPECT_TRUE(r->deep_dives[0].options.empty());

    // The position belongs to the innermost record at fault: the missing tradeoff is reported at
    // the brace closing that option, not at the end of the reply. For ["a","b","c"] the length is
    // 8 and not 3, because the five lists after problem_statement default to empty, and
    // data_model, the ninth position, is the first that cannot.
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {base + "}", "missing field `detailed_diagram` at line 1 column 105"},
        {base + R"(,"detailed_diagram":"g","deep_dives":[{"title":"t","bottleneck":"b","options":[{"name":"n","description":"d"}],"chosen":"c","residual_risk":"r"}]})",
         "missing field `tradeoff` at line 1 column 213"},
        {base + R"(,"detailed_diagram":"g","reliability_operations":[{"component":"c","sli":"s","slo":"o"}]})",
         "missing field `mitigation` at line 1 column 191"},
        {base + R"(,"detailed_diagram":"g","evolution_scaling":[["i","c"]]})",
         "invalid length 2, expected struct EvolutionStep with 3 elements at line 1 column 158"},
        {R"(["a","b","c"])", "invalid length 8, expected struct SystemDesignSolution with 16 elements at line 1 column 13"},
        {R"({"deep_dives":[7]})", "invalid type: integer `7`, expected struct DeepDive at line 1 column 16"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_error<SystemDesignSolution>(c.text), c.error) << c.text;
}

// Spells out the compact text in full, then checks only fragments of the pretty text where the
// nesting is deepest.
TEST(SystemDesignSolution, WrittenWithTheTagThenSixteenKeysInOrder) {
    GeneratedSolution g{sample_design()};
    EXPECT_EQ(g.type(), "system_design");
    // The data_model line uses the j delimiter because "urls(id, long)" ends in a parenthesis and
    // a quote.
    EXPECT_EQ(codec::to_json(g),
              R"({"type":"system_design","id":"url-shortener","title":"URL Shortener",)"
              R"("problem_statement":"Design a URL shortener","functional_requirements":["Shorten","Redirect"],)"
              R"("non_functional_requirements":[],"out_of_scope":[],"capacity_estimation":[],"assumptions":[],)"
              R"j("data_model":"urls(id, long)","api_design":"POST /urls","high_level_diagram":"flowchart LR\n  A-->B",)j"
              R"("architecture_walkthrough":[],"deep_dives":[{"title":"Hot keys","bottleneck":"Skewed reads",)"
              R"("options":[{"name":"Cache","description":"LRU in front","tradeoff":"staleness"}],"chosen":"Cache",)"
              R"("residual_risk":"cold start"}],"detailed_diagram":"flowchart TB","reliability_operations":)"
              R"([{"component":"API","sli":"p99 latency","slo":"< 100 ms","mitigation":"shed load"}],)"
              R"("evolution_scaling":[]})");
    std::string pretty = codec::to_json(g, codec::Style::Pretty);
    EXPECT_TRUE(pretty.starts_with("{\n  \"type\": \"system_design\",\n  \"id\": \"url-shortener\",\n"));
    // These fragments fix the indentation of nested records: keys of a deep dive sit at six
    // spaces, its options open their brace at eight, and the keys of an option sit at ten.
    EXPECT_NE(pretty.find("  \"deep_dives\": [\n    {\n      \"title\": \"Hot keys\",\n"), std::string::npos);
    EXPECT_NE(pretty.find("\n      \"options\": [\n        {\n          \"name\": \"Cache\",\n"), std::string::npos);
    EXPECT_TRUE(pretty.ends_with("\n  \"evolution_scaling\": []\n}"));
}

// Writing and reading back must give an equal record, and the pretty form must be readable as well
// as the compact one.
TEST(GeneratedSolution, ReadsBackByItsTag) {
    GeneratedSolution g{sample_design()};
    auto back = codec::from_json<GeneratedSolution>(codec::to_json(g, codec::Style::Pretty));
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(*back, g);
    // Without a tag there is no way to choose a record, so the fault is the missing type, even
    // though code is present.
    EXPECT_EQ(json_error<GeneratedSolution>(R"({"code":"c"})"), "missing field `type` at line 1 column 12");
    // An unknown tag is reported at the closing quote of its value, column 23. With a known tag
    // the fields of the chosen record are then checked, so {"type":"coding"} fails on code.
    EXPECT_EQ(json_error<GeneratedSolution>(R"({"type":"system-design"})"),
              "unknown variant `system-design`, expected `coding` or `system_design` at line 1 column 23");
    EXPECT_EQ(json_error<GeneratedSolution>(R"({"type":"coding"})"), "missing field `code` at line 1 column 17");
}
