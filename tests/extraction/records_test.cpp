#include <gtest/gtest.h>

#include <string>

#include "extraction/records.hpp"
#include "support/codec_errors.hpp"

using namespace extraction;
using support::json_error;

namespace {

template <class T>
std::string roundtrip(std::string_view text) {
    auto r = codec::from_json<T>(text);
    return r ? codec::to_json(*r) : "error: " + r.error().display();
}

struct Case {
    const char* text;
    const char* expected;  // compact JSON written back, or the error text
};

}  // namespace

TEST(ProblemExtraction, ReadsAndWritesBack) {
    const Case cases[] = {
        // a null explanation reads as absent and is left out when written
        {R"({"problem_found":true,"title":"Two Sum","description":"d","examples":[{"input":"1","output":"2","explanation":null},{"input":"3","output":"4","explanation":"e"}]})",
         R"({"problem_found":true,"title":"Two Sum","description":"d","constraints":[],"examples":[{"input":"1","output":"2"},{"input":"3","output":"4","explanation":"e"}],"test_cases":[],"missing_info":[],"inferred_parts":[]})"},
        // missing flag reads false, missing lists empty, unknown keys dropped, empty title fine
        {" {\"difficulty\":{\"a\":[1,{\"b\":null}]},\"title\":\"\",\"description\":\"\",\"id\":7} \n",
         R"({"problem_found":false,"title":"","description":"","constraints":[],"examples":[],"test_cases":[],"missing_info":[],"inferred_parts":[]})"},
        // non-ASCII raw, quotes, backslashes and control characters escaped
        {R"({"title":"caf\u00e9 \"q\" \\ \u0001","description":"line\nnext","test_cases":[{"input":"[1]","expected_output":"x"}],"constraints":["n < 10"]})",
         "{\"problem_found\":false,\"title\":\"caf\xC3\xA9 \\\"q\\\" \\\\ \\u0001\",\"description\":\"line\\nnext\",\"constraints\":[\"n < 10\"],\"examples\":[],\"test_cases\":[{\"input\":\"[1]\",\"expected_output\":\"x\"}],\"missing_info\":[],\"inferred_parts\":[]}"},
        // positional form: defaults may be left off the end; an explanation position is needed
        {R"([true,"T","D"])",
         R"({"problem_found":true,"title":"T","description":"D","constraints":[],"examples":[],"test_cases":[],"missing_info":[],"inferred_parts":[]})"},
        {R"([false,"T","D",["c"],[["i","o",null]],[["a","b"]],["m"],["p"]])",
         R"({"problem_found":false,"title":"T","description":"D","constraints":["c"],"examples":[{"input":"i","output":"o"}],"test_cases":[{"input":"a","expected_output":"b"}],"missing_info":["m"],"inferred_parts":["p"]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(roundtrip<ProblemExtraction>(c.text), c.expected) << c.text;
}

TEST(ProblemExtraction, RefusesWithExactMessages) {
    const Case cases[] = {
        {R"({})", "missing field `title` at line 1 column 2"},
        {R"({"title":"t"})", "missing field `description` at line 1 column 13"},
        {R"({"Title":"t","description":"d"})", "missing field `title` at line 1 column 31"},
        {R"({"problem_found":"true","title":"t","description":"d"})",
         "invalid type: string \"true\", expected a boolean at line 1 column 23"},
        {R"({"problem_found":1,"title":"t","description":"d"})",
         "invalid type: integer `1`, expected a boolean at line 1 column 18"},
        {R"({"title":null,"description":"d"})", "invalid type: null, expected a string at line 1 column 13"},
        {R"({"title":"t","description":"d","constraints":null})",
         "invalid type: null, expected a sequence at line 1 column 49"},
        {R"({"title":"t","description":"d","constraints":[1]})",
         "invalid type: integer `1`, expected a string at line 1 column 47"},
        {R"({"title":"t","title":"u","description":"d"})", "duplicate field `title` at line 1 column 20"},
        {R"({"title":"t","description":"d","examples":[{"input":"i"}]})",
         "missing field `output` at line 1 column 56"},
        {R"({"title":"t","description":"d","examples":[{"input":"i","input":"j","output":"o"}]})",
         "duplicate field `input` at line 1 column 63"},
        {R"({"title":"t","description":"d","examples":["x"]})",
         "invalid type: string \"x\", expected struct Example at line 1 column 46"},
        {R"({"title":"t","description":"d","test_cases":[{"input":"i"}]})",
         "missing field `expected_output` at line 1 column 58"},
        {R"({"title":"t","description":"d"}{"title":"u","description":"e"})", "trailing characters at line 1 column 32"},
        {R"({"title":"t","description":"d"} and more)", "trailing characters at line 1 column 33"},
        {R"("a string")", "invalid type: string \"a string\", expected struct ProblemExtraction at line 1 column 10"},
        {R"(null)", "invalid type: null, expected struct ProblemExtraction at line 1 column 4"},
        {R"([])", "invalid length 1, expected struct ProblemExtraction with 8 elements at line 1 column 2"},
        {R"([true,"t"])", "invalid length 2, expected struct ProblemExtraction with 8 elements at line 1 column 10"},
        {R"([true,"t","d",[],[],[],[],[],"extra"])", "trailing characters at line 1 column 30"},
        {R"({"title":"t","description":"d","examples":[["i","o"]]})",
         "invalid length 2, expected struct Example with 3 elements at line 1 column 52"},
        {R"({"title":"t","description":"d","test_cases":[["i"]]})",
         "invalid length 1, expected struct TestCase with 2 elements at line 1 column 50"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_error<ProblemExtraction>(c.text), c.expected) << c.text;
}

TEST(ProblemExtraction, NestingDeeperThan128IsRefusedWithoutOverflow) {
    auto nested = [](int depth) {
        return R"({"title":"t","description":"d","x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
               "}";
    };
    EXPECT_EQ(json_error<ProblemExtraction>(nested(128)), "<ok>");
    EXPECT_EQ(json_error<ProblemExtraction>(nested(129)), "recursion limit exceeded at line 1 column 163");
    // far deeper input fails just the same, without exhausting the stack
    EXPECT_TRUE(json_error<ProblemExtraction>(std::string(1'000'000, '[')).starts_with("recursion limit exceeded"));
}

TEST(ProblemExtraction, FromValueHasNoPositionsAndLastKeyWins) {
    auto v = codec::parse_json(R"({"title":"a","title":"b","description":"d","Title":"x"})");
    ASSERT_TRUE(v);
    auto r = codec::from_value<ProblemExtraction>(*v);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->title, "b");

    auto bad = codec::parse_json(R"({"title":"t","description":"d","problem_found":null})");
    ASSERT_TRUE(bad);
    auto e = codec::from_value<ProblemExtraction>(*bad);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().display(), "invalid type: null, expected a boolean");
}

TEST(DebugExtraction, ReadsAndWritesBack) {
    const Case cases[] = {
        {R"({})",
         R"({"title":null,"description":null,"constraints":[],"examples":[],"test_cases":[],"user_code":null,"language":null,"error_messages":[],"failing_tests":[],"stack_trace":null,"context_notes":[],"missing_info":[],"inferred_parts":[]})"},
        {R"({"problem_found":true,"title":null,"user_code":"","failing_tests":[{"input":"1","expected":"2","actual":"3","explanation":null},{"input":"4","expected":"5","actual":"6","explanation":"off by one"}]})",
         R"({"title":null,"description":null,"constraints":[],"examples":[],"test_cases":[],"user_code":"","language":null,"error_messages":[],"failing_tests":[{"input":"1","expected":"2","actual":"3"},{"input":"4","expected":"5","actual":"6","explanation":"off by one"}],"stack_trace":null,"context_notes":[],"missing_info":[],"inferred_parts":[]})"},
        // positional: ten values, the last three lists left off
        {R"(["T",null,[],[],[],"code","py",[],[],null])",
         R"({"title":"T","description":null,"constraints":[],"examples":[],"test_cases":[],"user_code":"code","language":"py","error_messages":[],"failing_tests":[],"stack_trace":null,"context_notes":[],"missing_info":[],"inferred_parts":[]})"},
        {R"([null,null,[],[],[],null,null,[],[["i","e","a",null]],null])",
         R"({"title":null,"description":null,"constraints":[],"examples":[],"test_cases":[],"user_code":null,"language":null,"error_messages":[],"failing_tests":[{"input":"i","expected":"e","actual":"a"}],"stack_trace":null,"context_notes":[],"missing_info":[],"inferred_parts":[]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(roundtrip<DebugExtraction>(c.text), c.expected) << c.text;
}

TEST(DebugExtraction, RefusesWithExactMessages) {
    const Case cases[] = {
        {R"({"constraints":null})", "invalid type: null, expected a sequence at line 1 column 19"},
        {R"({"title":null,"title":"t"})", "duplicate field `title` at line 1 column 21"},
        {R"({"failing_tests":[{"input":"i","expected":"e"}]})", "missing field `actual` at line 1 column 46"},
        {R"({"failing_tests":[{"explanation":"x"}]})", "missing field `input` at line 1 column 37"},
        {R"({"failing_tests":[7]})", "invalid type: integer `7`, expected struct FailingTest at line 1 column 19"},
        {R"({"failing_tests":[["i","e","a"]]})",
         "invalid length 3, expected struct FailingTest with 4 elements at line 1 column 31"},
        {R"({"user_code":5})", "invalid type: integer `5`, expected a string at line 1 column 14"},
        {R"(["T",null,[],[],[],"code"])", "invalid length 6, expected struct DebugExtraction with 13 elements at line 1 column 26"},
        {R"([])", "invalid length 5, expected struct DebugExtraction with 13 elements at line 1 column 2"},
        {R"(["T",null,[],[],[],"c","l",[],[]])",
         "invalid length 9, expected struct DebugExtraction with 13 elements at line 1 column 33"},
        {R"([null,null,[],[],[],null,null,[],[],null,[],[],[],null])", "trailing characters at line 1 column 51"},
        {R"({} trailing prose)", "trailing characters at line 1 column 4"},
        {"```json\n{}\n```", "expected value at line 1 column 1"},
        {R"(true)", "invalid type: boolean `true`, expected struct DebugExtraction at line 1 column 4"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_error<DebugExtraction>(c.text), c.expected) << c.text;
}

TEST(DesignEnhanceExtraction, ReadsAndWritesBack) {
    const Case cases[] = {
        {R"({})",
         R"({"title":null,"description":null,"constraints":[],"current_diagram":null,"diagram_format":null,"visible_components":[],"interviewer_feedback":[],"unmet_requirements":[],"discussion_notes":[],"new_requirements":[],"missing_info":[],"inferred_parts":[]})"},
        {" {\"title\":\"\",\"problem_found\":true,\"unmet_requirements\":[{\"requirement\":\"r\",\"current_state\":\"c\",\"expected_state\":\"e\",\"suggested_fix\":null},{\"requirement\":\"r2\",\"current_state\":\"c2\",\"expected_state\":\"e2\",\"suggested_fix\":\"f\"}]}\n\n",
         R"({"title":"","description":null,"constraints":[],"current_diagram":null,"diagram_format":null,"visible_components":[],"interviewer_feedback":[],"unmet_requirements":[{"requirement":"r","current_state":"c","expected_state":"e"},{"requirement":"r2","current_state":"c2","expected_state":"e2","suggested_fix":"f"}],"discussion_notes":[],"new_requirements":[],"missing_info":[],"inferred_parts":[]})"},
        {R"(["T",null,[],"A -> B","ascii"])",
         R"({"title":"T","description":null,"constraints":[],"current_diagram":"A -> B","diagram_format":"ascii","visible_components":[],"interviewer_feedback":[],"unmet_requirements":[],"discussion_notes":[],"new_requirements":[],"missing_info":[],"inferred_parts":[]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(roundtrip<DesignEnhanceExtraction>(c.text), c.expected) << c.text;
}

TEST(DesignEnhanceExtraction, RefusesWithExactMessages) {
    const Case cases[] = {
        {R"({"constraints":null})", "invalid type: null, expected a sequence at line 1 column 19"},
        {R"({"diagram_format":"a","diagram_format":"a"})", "duplicate field `diagram_format` at line 1 column 38"},
        {R"({"unmet_requirements":[{"requirement":"r","current_state":"c"}]})",
         "missing field `expected_state` at line 1 column 62"},
        {R"({"unmet_requirements":[{"requirement":null,"current_state":"c","expected_state":"e"}]})",
         "invalid type: null, expected a string at line 1 column 42"},
        {R"({"unmet_requirements":["r"]})",
         "invalid type: string \"r\", expected struct UnmetRequirement at line 1 column 26"},
        {R"({"unmet_requirements":[["r","c","e"]]})",
         "invalid length 3, expected struct UnmetRequirement with 4 elements at line 1 column 36"},
        {R"(["T",null,[],"A -> B"])",
         "invalid length 4, expected struct DesignEnhanceExtraction with 12 elements at line 1 column 22"},
        {R"([])", "invalid length 3, expected struct DesignEnhanceExtraction with 12 elements at line 1 column 2"},
        {R"({"title":"t"} done)", "trailing characters at line 1 column 15"},
        {"Here it is: {}", "expected value at line 1 column 1"},
        {R"(42)", "invalid type: integer `42`, expected struct DesignEnhanceExtraction at line 1 column 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_error<DesignEnhanceExtraction>(c.text), c.expected) << c.text;
}
