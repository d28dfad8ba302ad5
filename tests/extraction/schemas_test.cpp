#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "codec/json.hpp"
#include "extraction/schemas.hpp"
#include "extraction/user_text.hpp"
#include "support/schema_checks.hpp"

using namespace extraction;
using support::expect_closed;
using support::keys;
using support::kClosedObjectKeys;
using support::strings;

namespace {

// Counts object keys and objects in a whole tree.
void count(const codec::Value& v, size_t& keys, size_t& objects) {
    if (v.is_object()) {
        ++objects;
        keys += v.members.size();
        for (const auto& m : v.members) count(m.value, keys, objects);
    }
    for (const auto& i : v.items) count(i, keys, objects);
}

const codec::Value& at(const codec::Value& v, std::initializer_list<std::string_view> path) {
    const codec::Value* cur = &v;
    for (auto k : path) {
        cur = cur->find(k);
        if (!cur) throw std::runtime_error("no key " + std::string(k));
    }
    return *cur;
}

const std::vector<std::string> kNullable{"string", "null"};
}  // namespace

TEST(ExtractionSchemas, CopiesAreIndependent) {
    for (auto get : {get_problem_extraction_schema, get_debug_extraction_schema,
                     get_design_enhance_extraction_schema}) {
        codec::Value a = get();
        codec::Value b = get();
        std::string text = codec::to_text(a);
        EXPECT_EQ(text, codec::to_text(b));
        a.set("type", codec::Value::from_string("changed"));
        a.members[1].value.members.clear();
        EXPECT_EQ(codec::to_text(b), text);
        EXPECT_EQ(codec::to_text(get()), text);
        expect_closed(b);
    }
}

TEST(ExtractionSchemas, ProblemSchema) {
    codec::Value s = get_problem_extraction_schema();
    EXPECT_EQ(keys(s), kClosedObjectKeys);
    const std::vector<std::string> fields{"problem_found", "title",      "description",  "constraints",
                                          "examples",      "test_cases", "missing_info", "inferred_parts"};
    EXPECT_EQ(keys(at(s, {"properties"})), fields);
    EXPECT_EQ(at(s, {"properties", "problem_found", "description"}).text.size(), 318u);
    EXPECT_TRUE(at(s, {"properties", "problem_found", "description"}).text.find("'System Design', 'Coding', 'Architecture'") !=
                std::string::npos);
    const auto& example = at(s, {"properties", "examples", "items"});
    EXPECT_EQ(strings(at(example, {"properties", "explanation", "type"})), kNullable);
    EXPECT_EQ(strings(at(example, {"required"})), (std::vector<std::string>{"input", "output", "explanation"}));
    for (auto list : {"constraints", "missing_info", "inferred_parts"})
        EXPECT_EQ(codec::to_text(at(s, {"properties", list, "items"})), R"({"type":"string"})") << list;
    EXPECT_EQ(keys(at(s, {"properties", "examples"})), (std::vector<std::string>{"type", "description", "items"}));
    std::string text = codec::to_text(s);
    EXPECT_TRUE(text.starts_with(
        R"({"type":"object","properties":{"problem_found":{"type":"boolean","description":"True if a SPECIFIC coding)"));
    EXPECT_TRUE(text.ends_with(
        R"("required":["problem_found","title","description","constraints","examples","test_cases","missing_info","inferred_parts"],"additionalProperties":false})"));
    EXPECT_EQ(text.size(), 1868u);
}

TEST(ExtractionSchemas, DebugSchema) {
    codec::Value s = get_debug_extraction_schema();
    std::string text = codec::to_text(s);
    EXPECT_EQ(text.size(), 2544u);
    size_t key_count = 0, objects = 0;
    count(s, key_count, objects);
    EXPECT_EQ(key_count, 95u);
    const std::vector<std::string> fields{"title",         "description",   "constraints",  "examples",
                                          "test_cases",    "user_code",     "language",     "error_messages",
                                          "failing_tests", "stack_trace",   "context_notes", "missing_info",
                                          "inferred_parts"};
    EXPECT_EQ(keys(at(s, {"properties"})), fields);
    EXPECT_EQ(strings(at(s, {"required"})), fields);
    for (auto f : {"title", "description", "user_code", "language", "stack_trace"})
        EXPECT_EQ(strings(at(s, {"properties", f, "type"})), kNullable) << f;
    for (auto f : {"constraints", "error_messages", "context_notes", "missing_info", "inferred_parts"})
        EXPECT_EQ(codec::to_text(at(s, {"properties", f, "items"})), R"({"type":"string"})") << f;
    const auto& failing = at(s, {"properties", "failing_tests", "items", "properties"});
    EXPECT_EQ(strings(at(failing, {"explanation", "type"})), kNullable);
    EXPECT_EQ(at(failing, {"expected", "type"}).text, "string");
    EXPECT_EQ(at(failing, {"actual", "description"}).text, "Actual output from user's code");
    // identical to the problem schema's test-case object
    EXPECT_EQ(codec::to_text(at(s, {"properties", "test_cases", "items"})),
              codec::to_text(at(get_problem_extraction_schema(), {"properties", "test_cases", "items"})));
}

TEST(ExtractionSchemas, DesignEnhanceSchema) {
    codec::Value s = get_design_enhance_extraction_schema();
    EXPECT_EQ(codec::to_text(s).size(), 2116u);
    size_t key_count = 0, objects = 0;
    count(s, key_count, objects);
    EXPECT_EQ(key_count, 71u);
    EXPECT_EQ(objects, 27u);
    const std::vector<std::string> fields{
        "title",          "description",      "constraints",      "current_diagram",
        "diagram_format", "visible_components", "interviewer_feedback", "unmet_requirements",
        "discussion_notes", "new_requirements", "missing_info",     "inferred_parts"};
    EXPECT_EQ(keys(at(s, {"properties"})), fields);
    for (auto f : {"title", "description", "current_diagram", "diagram_format"})
        EXPECT_EQ(strings(at(s, {"properties", f, "type"})), kNullable) << f;
    const auto& unmet = at(s, {"properties", "unmet_requirements", "items"});
    EXPECT_EQ(strings(at(unmet, {"properties", "suggested_fix", "type"})), kNullable);
    EXPECT_EQ(strings(at(unmet, {"required"})),
              (std::vector<std::string>{"requirement", "current_state", "expected_state", "suggested_fix"}));
    for (const auto& m : at(s, {"properties"}).members) {
        if (m.value.find("items")) {
            EXPECT_EQ(keys(m.value), (std::vector<std::string>{"type", "description", "items"})) << m.key;
        }
    }
}

TEST(ExtractionSchemas, RecordSketches) {
    EXPECT_EQ(kDebugRecordSketch.size(), 480u);
    EXPECT_TRUE(kDebugRecordSketch.starts_with(R"({"title": string?, "description": string?, )"));
    EXPECT_TRUE(kDebugRecordSketch.ends_with(R"("missing_info": string[], "inferred_parts": string[]})"));
    EXPECT_EQ(kDesignEnhanceRecordSketch.size(), 428u);
    EXPECT_TRUE(kDesignEnhanceRecordSketch.starts_with(R"({"title": string?, "description": string?, )"));
    EXPECT_TRUE(kDesignEnhanceRecordSketch.ends_with(R"("inferred_parts": string[]})"));
}

TEST(DefaultUserText, RenderedTextWinsEvenWhenEmpty) {
    using models::Provider;
    struct Case {
        ExtractionKind kind;
        Provider provider;
        std::string_view text;
        size_t bytes;
    } cases[] = {
        {ExtractionKind::Problem, Provider::Anthropic,
         "Extract the coding problem from this screenshot. Respond ONLY with valid JSON.", 78},
        {ExtractionKind::Problem, Provider::OpenAI, "Extract the coding problem from this screenshot.", 48},
        {ExtractionKind::Debug, Provider::Anthropic,
         "Extract the debug context from this screenshot. Respond ONLY with valid JSON.", 77},
        {ExtractionKind::Debug, Provider::OpenAI, "Extract the debug context from this screenshot.", 47},
        {ExtractionKind::DesignEnhance, Provider::Anthropic,
         "Extract the enhancement context from this screenshot. Respond ONLY with valid JSON.", 83},
        {ExtractionKind::DesignEnhance, Provider::OpenAI, "Extract the enhancement context from this screenshot.", 53},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(default_user_text(c.kind, c.provider, std::nullopt), c.text);
        EXPECT_EQ(c.text.size(), c.bytes);
        EXPECT_EQ(default_user_text(c.kind, c.provider, std::string()), "");
        EXPECT_EQ(default_user_text(c.kind, c.provider, "mine"), "mine");
    }
    EXPECT_EQ(default_user_text(ExtractionKind::Debug, Provider::OpenAI, std::nullopt, Source::Text),
              "Extract the debug context from this text.");
    EXPECT_EQ(default_user_text(ExtractionKind::DesignEnhance, Provider::Anthropic, std::nullopt, Source::Text),
              "Extract the enhancement context from this text. Respond ONLY with valid JSON.");
}
