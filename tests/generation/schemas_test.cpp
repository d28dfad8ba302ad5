/*
 * Checks the JSON schemas that describe a solution reply, from the stored files through the
 * getters to the choice by mode and verbosity. The files must have exact sizes and parse to the
 * same content as the getters return. Each getter hands out a value the caller may change, and
 * threads may call it at the same time. The last test runs sample records through the schema
 * checker in the support code, fixing how it words and orders its faults.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "codec/json.hpp"
#include "generation/prompts.hpp"
#include "generation/schemas.hpp"
#include "support/schema_checks.hpp"
#include "util/file.hpp"

using namespace generation;
using support::expect_closed;
using support::keys;
using support::kClosedObjectKeys;

TEST(SolutionSchemas, StoredTextsParseWithTheirSizesAndShape) {
    // One row per schema: its file, its getter, the exact file size and the property names in
    // order. Any edit to a schema file, even to white space, changes the size and needs a new
    // number here.
    struct Case {
        const char* file;
        codec::Value (*get)();
        size_t bytes;
        std::vector<std::string> properties;
    } cases[] = {
        {"coding_solution.json", get_coding_solution_schema, 1747,
         {"code", "complexity", "explanation", "edge_cases", "assumptions"}},
        {"coding_solution_clean.json", get_coding_solution_clean_schema, 1084, {"code", "complexity"}},
        {"system_design_solution.json", get_system_design_schema, 5888,
         {"id", "title", "problem_statement", "functional_requirements", "non_functional_requirements",
          "out_of_scope", "capacity_estimation", "assumptions", "data_model", "api_design", "high_level_diagram",
          "architecture_walkthrough", "deep_dives", "detailed_diagram", "reliability_operations",
          "evolution_scaling"}},
    };
    for (const auto& c : cases) {
        // Read from the source tree at run time, so the test needs that directory to be present
        // where it runs.
        auto text = util::read_file(std::string(TALLOWMERE_SOURCE_DIR) + "/schemas/" + c.file);
        ASSERT_TRUE(text) << c.file;
        EXPECT_EQ(text->size(), c.bytes) << c.file;
        // Requires a final line break directly after the last brace, so neither a missing one nor
        // an extra blank line passes.
        EXPECT_TRUE(text->ends_with("}\n")) << c.file;
        auto parsed = codec::parse_json(*text);
        ASSERT_TRUE(parsed) << c.file << ": " << parsed.error().display();

        codec::Value v = c.get();
        // Both sides are written out by the same writer, so layout differences in the file do not
        // matter, only content.
        EXPECT_EQ(codec::to_text(v), codec::to_text(*parsed)) << c.file;
        EXPECT_EQ(keys(v), kClosedObjectKeys) << c.file;
        // A vector comparison, so the order counts too. In the full coding schema explanation
        // comes before edge_cases, unlike in the written record, where it comes last.
        EXPECT_EQ(keys(*v.find("properties")), c.properties) << c.file;
        expect_closed(v, c.file);
    }
}

// Fixes a few descriptions word for word and checks that the clean schema shares its complexity
// part with the full one.
TEST(SolutionSchemas, DetailsThatShapeTheReply) {
    codec::Value coding = get_coding_solution_schema();
    // A reference taken from coding, so coding must stay a named local for as long as props is
    // used.
    const codec::Value& props = *coding.find("properties");
    EXPECT_EQ(codec::to_text(*props.find("explanation")),
              R"({"type":"array","items":{"type":"string"},"description":"Concise bullet points summarizing key aspects. Use markdown for emphasis."})");
    EXPECT_EQ(keys(*props.find("complexity")), kClosedObjectKeys);  // no description of its own
    codec::Value clean = get_coding_solution_clean_schema();
    EXPECT_EQ(codec::to_text(*clean.find("properties")->find("complexity")), codec::to_text(*props.find("complexity")));
    EXPECT_EQ(clean.find("properties")->find("code")->find("description")->text,
              "Complete, runnable solution code with no inline comments or docstrings");

    codec::Value design = get_system_design_schema();
    const codec::Value& rel = *design.find("properties")->find("reliability_operations")->find("items");
    // The three escaped bytes are the UTF-8 form of the em dash. The space after them also ends
    // the last hex escape, which would otherwise take in following hex digits.
    EXPECT_EQ(rel.find("properties")->find("sli")->find("description")->text,
              "Service Level Indicator \xE2\x80\x94 the metric being measured");
    const codec::Value& dd = *design.find("properties")->find("deep_dives")->find("items");
    EXPECT_EQ(keys(*dd.find("properties")),
              (std::vector<std::string>{"title", "bottleneck", "options", "chosen", "residual_risk"}));
}

TEST(SolutionSchemas, CopiesAreIndependentAndSafeToTakeConcurrently) {
    // Sized before any thread starts and never resized, so each thread can write its own slot
    // without a lock.
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    // k is captured by value, because the loop changes it while earlier threads may still be
    // running.
    for (size_t k = 0; k < seen.size(); ++k)
        threads.emplace_back([&, k] { seen[k] = codec::to_text(get_system_design_schema()); });
    // All threads are joined before seen is read; reading earlier would race with the writes.
    for (auto& t : threads) t.join();
    for (const auto& s : seen) EXPECT_EQ(s, seen[0]);

    codec::Value a = get_coding_solution_schema();
    std::string before = codec::to_text(a);
    // Emptying one copy must not reach the value that later calls hand out.
    a.members.clear();
    EXPECT_EQ(codec::to_text(get_coding_solution_schema()), before);
}

// Only the exact text "clean" in coding mode picks the two-property schema. "Clean" with a capital
// falls to the full one with five, and system design ignores the verbosity.
TEST(SolutionSchemas, ChoiceByModeAndVerbosity) {
    struct Case {
        Mode mode;
        const char* verbosity;
        std::string_view name;
        size_t properties;
    } cases[] = {
        {Mode::Coding, "clean", "coding_solution_clean", 2},
        {Mode::Coding, "Clean", "coding_solution", 5},
        {Mode::Coding, "normal", "coding_solution", 5},
        {Mode::Coding, "explanatory", "coding_solution", 5},
        {Mode::SystemDesign, "clean", "system_design_solution", 16},
        {Mode::SystemDesign, "concise", "system_design_solution", 16},
    };
    for (const auto& c : cases) {
        auto s = solution_schema_for(c.mode, c.verbosity);
        EXPECT_EQ(s.name, c.name) << c.verbosity;
        EXPECT_EQ(s.schema.find("properties")->members.size(), c.properties) << c.verbosity;
    }
}

// Paths start at $ for the record itself, add .name for a property and [n] for an element counted
// from zero, so the 3 in ["a",3] is at $.explanation[1]. An empty fault list means that the record
// conforms.
TEST(SolutionSchemas, ViolationsNameTheFaultAndItsPath) {
    const std::string complexity = R"j("complexity":{"time":"O(n)","time_explanation":"a","space":"O(1)","space_explanation":"b"})j";
    struct Case {
        codec::Value (*schema)();
        std::string record;
        std::vector<std::string> faults;
    } cases[] = {
        {get_coding_solution_clean_schema, R"j({"code":"x",)j" + complexity + "}", {}},
        {get_coding_solution_clean_schema, R"j({"code":"x",)j" + complexity + R"j(,"explanation":[]})j",
         {"$: property not allowed: explanation"}},
        {get_coding_solution_schema, R"j({"code":"x",)j" + complexity + R"j(,"explanation":["a",3],"edge_cases":[]})j",
         {"$: missing required assumptions", "$.explanation[1]: expected string, found integer `3`"}},
        {get_coding_solution_schema, R"j({"code":null,"complexity":{"time":"O(n)"},"explanation":[],"edge_cases":[],"assumptions":[]})j",
         {"$.code: expected string, found null", "$.complexity: missing required time_explanation",
          "$.complexity: missing required space", "$.complexity: missing required space_explanation"}},
        {get_system_design_schema, "[]", {"$: expected object, found sequence"}},
    };
    for (const auto& c : cases) {
        auto record = codec::parse_json(c.record);
        ASSERT_TRUE(record) << c.record;
        // The order of faults is part of the check: an object's missing properties come before
        // faults inside its properties, and checking goes on after the first fault.
        EXPECT_EQ(support::schema_violations(c.schema(), *record), c.faults) << c.record;
    }
    // The text "x" would satisfy a minimum length of 1, yet a fault is expected: a keyword the
    // checker does not know is reported, so a schema cannot pass with a rule that was never
    // applied.
    codec::Value odd = codec::Value::object();
    odd.set("type", codec::Value::from_string("string"));
    odd.set("minLength", codec::Value::from_uint(1));
    EXPECT_EQ(support::schema_violations(odd, codec::Value::from_string("x")),
              std::vector<std::string>{"$: unsupported keyword minLength"});
}
