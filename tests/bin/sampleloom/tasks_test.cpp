#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "answers.hpp"
#include "bin/sampleloom/llm.hpp"
#include "bin/sampleloom/output.hpp"
#include "bin/sampleloom/tasks.hpp"
#include "codec/json.hpp"
#include "generation/prompts.hpp"
#include "support/fake_http.hpp"
#include "support/fake_openai.hpp"
#include "support/files.hpp"

using namespace std::chrono_literals;
using sampleloom_test::kCodingAnswer;
using sampleloom_test::kDesignAnswer;
using support::FakeHttpServer;
using support::FakeReply;

namespace {

using Answer = std::expected<sampleloom::LlmAnswer, std::string>;

class ModelCall : public ::testing::Test {
protected:
    FakeHttpServer server;
    http::Endpoints endpoints = support::endpoints_at(server);

    Answer call(std::string model) {
        return support::run(sampleloom::call_llm(endpoints, "key", std::move(model), "system", "user",
                                                 "coding_solution", codec::Value::object()))
            .value();
    }
    std::string body_text(size_t k, std::string_view pointer_key) {
        auto body = codec::parse_json(server.requests().at(k).body).value();
        const codec::Value* v = body.find(pointer_key);
        return v ? codec::to_text(*v) : "<absent>";
    }
};

sampleloom::CodingProblem two_sum() {
    sampleloom::CodingProblem p;
    p.id = "two-sum";
    p.title = "Two Sum";
    p.description = "  \n Find two numbers.\nReturn their indices.\n\n";
    p.constraints = {"2 <= n"};
    p.examples = {{"[2,7], 9", "[0,1]", std::nullopt}, {"[3,3], 6", "[0,1]", "both"}};
    p.test_cases = {{"[1,2], 3", "[0,1]"}};
    return p;
}

sampleloom::DemoTaskInputs coding_inputs(const http::Endpoints& endpoints, std::filesystem::path dir,
                                         uint64_t delay_ms) {
    sampleloom::DemoTaskInputs in;
    in.extraction = sampleloom::problem_to_extraction(two_sum());
    in.verbosity = "clean";
    in.model = "gpt-5.4";
    in.api_key = "key";
    in.file = "two-sum.clean.json";
    in.output_dir = std::move(dir);
    in.id = "two-sum";
    in.title = "Two Sum";
    in.description = "Find two numbers.";
    in.semaphore = std::make_shared<rt::FairSemaphore>(1);
    in.delay_ms = delay_ms;
    in.endpoints = &endpoints;
    return in;
}

}  // namespace

TEST_F(ModelCall, TakesTheAnthropicPathOnlyForTheExactPrefix) {
    server.set_handler([](const support::RecordedRequest& r) { return sampleloom_test::streamed_answer(r.path, "{}"); });
    struct Case {
        const char* model;
        const char* path;
    } cases[] = {
        {"claude-sonnet-4-5", "/v1/messages"}, {"claude-", "/v1/messages"},
        {"Claude-sonnet", "/v1/chat/completions"}, {"claudesonnet", "/v1/chat/completions"},
        {"claude", "/v1/chat/completions"}, {"gpt-5.4", "/v1/chat/completions"},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        auto answer = call(cases[k].model);
        ASSERT_TRUE(answer) << cases[k].model << ": " << answer.error();
        EXPECT_EQ(server.requests().at(k).path, cases[k].path) << cases[k].model;
    }
    // the schema name goes only to OpenAI
    EXPECT_EQ(body_text(0, "output_config"), R"({"format":{"type":"json_schema","schema":{}}})");
    EXPECT_EQ(body_text(5, "response_format"),
              R"({"type":"json_schema","json_schema":{"name":"coding_solution","schema":{},"strict":true}})");
}

// The first delta (even an empty one) stops the first-token clock; the
// rest of the answer arrives only after a pause the total covers.
TEST_F(ModelCall, TimesTheFirstDeltaAndTheWholeCall) {
    for (std::string model : {"claude-sonnet-4-5", "gpt-5.4"}) {
        const bool claude = model.starts_with("claude-");
        FakeReply reply = claude ? support::claude_reply({"", "{\"a\":1}"}) : support::openai_reply({"", "{\"a\":1}"});
        if (!claude) {
            // the role-only chunk first counts for nothing: let it ride with the empty delta
            reply.body[0].bytes += reply.body[1].bytes;
            reply.body.erase(reply.body.begin() + 1);
        }
        server.enqueue(std::move(reply.gated()));
        const size_t before = server.request_count();
        std::thread releaser([&] {
            server.wait_for_requests(before + 1);
            std::this_thread::sleep_for(300ms);
            server.release();
        });
        auto answer = call(model);
        releaser.join();
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->text, "{\"a\":1}");
        EXPECT_GT(answer->timing.ttft, 0ns) << model;
        EXPECT_GE(answer->timing.total, answer->timing.ttft + 200ms) << model;
    }
}

TEST_F(ModelCall, PassesAnswersAndErrorsThroughAsTheProviderPathGivesThem) {
    // a text delta as the service writes it, escapes and all
    auto split_delta = [](std::string_view json_text) {
        return "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":"
               "{\"type\":\"text_delta\",\"text\":\"" +
               std::string(json_text) + "\"}}\n\n";
    };
    struct Case {
        const char* model;
        FakeReply reply;
        std::string expected;  // "=answer" or "!error"
    } cases[] = {
        {"gpt-5.4", support::openai_reply({}), "="},
        {"claude-x", support::claude_reply({}), "!Could not extract valid JSON from response. Content preview: "},
        {"gpt-5.4", support::openai_reply({"```json\n{\"a\":1}\n```"}), "=```json\n{\"a\":1}\n```"},
        {"claude-x", support::claude_reply({"```json\n{\"a\":1}\n```"}), "={\"a\":1}"},
        {"claude-x",
         FakeReply::stream({support::claude_head() + support::claude_delta("{\"a\":") + support::claude_error("Overloaded")}),
         "!Claude streaming error: Overloaded"},
        {"gpt-5.4", FakeReply::text(400, "bad request"), "!OpenAI API error: API error: 400 Bad Request - bad request"},
        // a character split between two deltas comes whole
        {"claude-x",
         FakeReply::stream({support::claude_head() + split_delta(R"({\"a\":\"\ud83d)") + split_delta(R"(\ude00\"})") +
                            support::claude_tail()}),
         "={\"a\":\"\xF0\x9F\x98\x80\"}"},
        {"gpt-5.4",
         FakeReply::stream(
             {support::openai_raw_chunk(R"([{"index":0,"delta":{"content":"{\"a\":\"\ud83d"}}])") +
              support::openai_raw_chunk(R"([{"index":0,"delta":{"content":"\ude00\"}"},"finish_reason":"stop"}])")}),
         "={\"a\":\"\xF0\x9F\x98\x80\"}"},
    };
    for (auto& c : cases) {
        server.enqueue(std::move(c.reply));
        auto answer = call(c.model);
        std::string got = answer ? "=" + answer->text : "!" + answer.error();
        EXPECT_EQ(got, c.expected) << c.model;
        if (answer && answer->text.empty()) {
            EXPECT_EQ(answer->timing.ttft, 0ns);
        }
    }
}

// The demo generator reads the same streams: a cut or limited answer fails
// with the generation command's texts.
TEST_F(ModelCall, AnAnswerThatEndsShortFailsAsInTheApp) {
    struct Case {
        const char* model;
        FakeReply reply;
        std::string error;
    } cases[] = {
        {"claude-x", FakeReply::stream({support::claude_head() + support::claude_delta("{\"code\":")}),
         "Streaming error: The connection ended before the answer was complete"},
        {"gpt-5.4",
         FakeReply::stream({support::openai_chunk("{\"code\":") +
                            support::openai_raw_chunk(R"([{"index":0,"delta":{},"finish_reason":"length"}])")}),
         "Streaming error: The answer was cut off at the output limit of gpt-5.4 (finish_reason: length)"},
        {"claude-x",
         FakeReply::stream({support::claude_head() + support::claude_delta("{\"code\":") +
                            "event: message_delta\ndata: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":"
                            "\"model_context_window_exceeded\"}}\n\nevent: message_stop\ndata: {}\n\n"}),
         "Streaming error: The answer of claude-x was cut off: the model's context window was exceeded "
         "(stop_reason: model_context_window_exceeded)"},
        {"gpt-5.4",
         FakeReply::stream({support::openai_chunk("{\"code\":") +
                            support::openai_raw_chunk(R"([{"index":0,"delta":{},"finish_reason":"content_filter"}])")}),
         "Streaming error: The answer of gpt-5.4 was stopped by the provider's content filter "
         "(finish_reason: content_filter)"},
    };
    for (auto& c : cases) {
        server.enqueue(std::move(c.reply));
        auto answer = call(c.model);
        ASSERT_FALSE(answer) << c.model;
        EXPECT_EQ(answer.error(), c.error);
    }
}

TEST(ProblemToExtraction, TrimsTheDescriptionAndCopiesTheLists) {
    auto e = sampleloom::problem_to_extraction(two_sum());
    EXPECT_TRUE(e.problem_found);
    EXPECT_EQ(e.title, "Two Sum");
    EXPECT_EQ(e.description, "Find two numbers.\nReturn their indices.");
    EXPECT_EQ(e.constraints, std::vector<std::string>{"2 <= n"});
    ASSERT_EQ(e.examples.size(), 2u);
    EXPECT_FALSE(e.examples[0].explanation);
    EXPECT_EQ(e.examples[1].explanation, "both");
    EXPECT_EQ(e.test_cases.at(0).expected_output, "[0,1]");
    EXPECT_TRUE(e.missing_info.empty() && e.inferred_parts.empty());
    EXPECT_EQ(generation::build_user_prompt(e),
              "## Problem: Two Sum\n\nFind two numbers.\nReturn their indices.\n\n## Constraints:\n- 2 <= n\n\n"
              "## Examples:\n\n### Example 1:\nInput: [2,7], 9\nOutput: [0,1]\n\n### Example 2:\nInput: [3,3], 6\n"
              "Output: [0,1]\nExplanation: both\n\n## Test Cases:\n\n### Test 1:\nInput: [1,2], 3\nExpected: [0,1]\n");

    auto d = sampleloom::design_problem_to_extraction({"url", "URL Shortener", "\tShorten URLs. \n"});
    EXPECT_EQ(generation::build_user_prompt(d), "## Problem: URL Shortener\n\nShorten URLs.\n");
}

TEST_F(ModelCall, CodingDemosPickTheSchemaByVerbosityAndReadTheAnswer) {
    server.set_handler([](const support::RecordedRequest& r) { return sampleloom_test::streamed_answer(r.path, kCodingAnswer); });
    const auto extraction = sampleloom::problem_to_extraction(two_sum());
    std::vector<std::string> names;
    for (std::string verbosity : {"clean", "normal", "explanatory", "Clean"}) {
        auto r = support::run(sampleloom::generate_coding_demo_from_extraction(endpoints, extraction, verbosity,
                                                                               "gpt-5.4", "key"))
                     .value();
        ASSERT_TRUE(r) << r.error();
        const auto& solution = std::get<generation::CodingSolution>(r->first.solution);
        EXPECT_EQ(solution.code, "print(1)");
        EXPECT_TRUE(solution.edge_cases.empty() && solution.assumptions.empty() && solution.explanation.empty());
        auto body = codec::parse_json(server.requests().back().body).value();
        names.push_back(body.find("response_format")->find("json_schema")->find("name")->text);
        const auto system = generation::Mode(generation::Mode::Coding).system_prompt("English", "Python", "", verbosity);
        EXPECT_EQ(body.find("messages")->items.at(0).find("content")->text, system.value());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"coding_solution_clean", "coding_solution", "coding_solution",
                                               "coding_solution"}));

    server.set_handler([](const support::RecordedRequest& r) {
        return sampleloom_test::streamed_answer(r.path, R"({"explanation":[]})");
    });
    auto bad = support::run(sampleloom::generate_coding_demo_from_extraction(endpoints, extraction, "normal",
                                                                             "claude-sonnet-4-5", "key"))
                   .value();
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "Failed to parse coding solution for Two Sum/normal: missing field `code` at line 1 column 18");
}

TEST_F(ModelCall, DesignDemosUseTheDesignSchemaAndNameTheLevelAsWritten) {
    server.set_handler([](const support::RecordedRequest& r) { return sampleloom_test::streamed_answer(r.path, kDesignAnswer); });
    const auto extraction = sampleloom::design_problem_to_extraction({"url", "URL Shortener", "Shorten."});
    auto r = support::run(sampleloom::generate_design_demo_from_extraction(endpoints, extraction, "concise", "Mid",
                                                                           "gpt-5.4", "key"))
                 .value();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(std::get<generation::SystemDesignSolution>(r->first.solution).functional_requirements,
              std::vector<std::string>{"r1"});
    auto body = codec::parse_json(server.requests().back().body).value();
    EXPECT_EQ(body.find("response_format")->find("json_schema")->find("name")->text, "system_design_solution");
    const auto system =
        generation::Mode(generation::Mode::SystemDesign).system_prompt("English", "", "Mid", "concise");
    EXPECT_EQ(body.find("messages")->items.at(0).find("content")->text, system.value());

    server.set_handler([](const support::RecordedRequest& r) { return sampleloom_test::streamed_answer(r.path, "{}"); });
    auto bad = support::run(sampleloom::generate_design_demo_from_extraction(endpoints, extraction, "concise", "Mid",
                                                                             "claude-opus-4-6", "key"))
                   .value();
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "Failed to parse design solution for URL Shortener/concise/Mid: missing field `id` at line 1 column 2");
}

// The task waits its delay before it asks, even with the permit free; then
// it reports on one line and writes its file.
TEST_F(ModelCall, ADemoTaskWaitsItsDelayReportsAndWrites) {
    support::TempDir tmp;
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point asked;
    server.set_handler([&](const support::RecordedRequest& r) {
        asked = std::chrono::steady_clock::now();
        return sampleloom_test::streamed_answer(r.path, kCodingAnswer);
    });
    auto result = support::run(sampleloom::coding_demo_task(coding_inputs(endpoints, tmp.path, 300))).value();
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_GE(asked - start, 300ms);
    EXPECT_TRUE(printed.starts_with("  coding/two-sum.clean.json OK  (TTFT 0.")) << printed;
    EXPECT_TRUE(printed.ends_with("s)\n")) << printed;
    EXPECT_FALSE(result.error) << *result.error;
    ASSERT_TRUE(result.timing && result.solution);
    EXPECT_EQ(result.file, "two-sum.clean.json");
    EXPECT_EQ(result.description, "Find two numbers.");
    EXPECT_FALSE(result.level);
    EXPECT_EQ(support::slurp(tmp.path / "two-sum.clean.json"), sampleloom::demo_file_text(*result.solution));
}

TEST_F(ModelCall, ADemoTaskReportsFailuresInItsResult) {
    support::TempDir tmp;
    server.set_handler([](const support::RecordedRequest& r) { return sampleloom_test::streamed_answer(r.path, kCodingAnswer); });

    // generated, but its folder is missing: the OK line, then the write error
    testing::internal::CaptureStderr();
    auto unwritten = support::run(sampleloom::coding_demo_task(coding_inputs(endpoints, tmp.path / "gone", 0))).value();
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find(" OK  (TTFT "), std::string::npos);
    EXPECT_EQ(printed.find("FAILED"), std::string::npos);
    EXPECT_TRUE(unwritten.timing && unwritten.solution);
    EXPECT_EQ(unwritten.error, "Failed to write " + (tmp.path / "gone" / "two-sum.clean.json").string() +
                                   ": No such file or directory (os error 2)");

    // the call fails: a FAILED line and nothing generated
    server.set_handler([](const support::RecordedRequest&) { return FakeReply::text(400, "no"); });
    auto in = coding_inputs(endpoints, tmp.path, 0);
    in.extraction = sampleloom::design_problem_to_extraction({"url", "URL", "d"});
    in.verbosity = "concise";
    in.level = "Mid";
    in.file = "url.concise.mid.json";
    testing::internal::CaptureStderr();
    auto failed = support::run(sampleloom::design_demo_task(std::move(in))).value();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "  system-design/url.concise.mid.json FAILED: OpenAI API error: API error: 400 Bad Request - no\n");
    EXPECT_FALSE(failed.timing || failed.solution);
    EXPECT_EQ(failed.error, "OpenAI API error: API error: 400 Bad Request - no");
    EXPECT_EQ(failed.level, "Mid");
    EXPECT_FALSE(std::filesystem::exists(tmp.path / "url.concise.mid.json"));
}
