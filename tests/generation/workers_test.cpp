#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/json.hpp"
#include "generation/prompts.hpp"
#include "generation/schemas.hpp"
#include "generation/workers.hpp"
#include "support/fake_http.hpp"
#include "support/provider_streams.hpp"
#include "support/recording_emitter.hpp"
#include "util/text.hpp"

using namespace std::chrono_literals;
using generation::Pass;
using generation::SolutionSchema;
using generation::WorkerResult;
using support::EmittedEvent;
using support::FakeHttpServer;
using support::FakeReply;
using support::RecordingEmitter;

namespace {

const std::string kKey = "sk-ant-test-key";
const std::string kSystem = "You write code.";
const std::string kUser = "## Problem: Two Sum";
constexpr auto kClaude = models::Provider::Anthropic;
constexpr auto kOpenAI = models::Provider::OpenAI;

EmittedEvent chunk(std::string_view event, std::string_view content) {
    return {std::string(event), generation::chunk_payload(content)};
}

class ClaudeWorker : public ::testing::Test {
protected:
    FakeHttpServer server;
    http::Endpoints endpoints{server.url(), server.url(), server.url()};
    RecordingEmitter emitter;

    std::optional<WorkerResult> generate(std::string model = "claude-sonnet-4-5") {
        return support::run(generation::stream_pass(Pass::Generate, kClaude, emitter, endpoints, kKey, model, kSystem,
                                                    kUser, {"", generation::get_coding_solution_schema()}));
    }
};

}  // namespace

TEST(ChunkPayload, HoldsOnlyTheContentKey) {
    EXPECT_EQ(generation::chunk_payload("{\"co"), R"({"content":"{\"co"})");
    EXPECT_EQ(generation::chunk_payload(""), R"({"content":""})");
    EXPECT_EQ(generation::chunk_payload("a\nb\u00e9"), "{\"content\":\"a\\nb\u00e9\"}");
}

TEST(EmitChunks, StreamsAtMostTheLongestTextToThePageCutWhereACharacterBegins) {
    RecordingEmitter emitter;
    auto emit = generation::emit_chunks(emitter, "generate:chunk");
    const std::string most(generation::kLongestStreamed - 1, 'x');
    emit(most);
    emit("\u00e9\u00e9");  // one byte left: the first two-byte character does not fit
    emit("more");
    const auto events = emitter.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], chunk("generate:chunk", most));
    EXPECT_EQ(events[1], chunk("generate:chunk", ""));

    // Each pass's callback counts on its own.
    RecordingEmitter again;
    generation::emit_chunks(again, "generate:chunk")("ab");
    EXPECT_EQ(again.events(), (std::vector<EmittedEvent>{chunk("generate:chunk", "ab")}));
}

// Each piece is emitted before the next one is even sent: the fake lets a
// piece go only after the previous one has reached the emitter.
TEST_F(ClaudeWorker, EmitsEachPieceAsItArrivesAndAnswersTheirConcatenation) {
    const std::vector<std::string> pieces = {"{", "\"code\"", ": \"x\"}"};
    server.enqueue(support::claude_reply(pieces).gated());
    emitter.on_emit = [&](const EmittedEvent&) { server.release(); };

    auto result = generate();
    ASSERT_TRUE(result) << "the worker waited for a piece that is sent only after the previous one is emitted";
    ASSERT_TRUE(*result) << result->error();
    EXPECT_EQ(**result, "{\"code\": \"x\"}");
    EXPECT_EQ(emitter.events(), (std::vector<EmittedEvent>{chunk("generate:chunk", "{"),
                                                          chunk("generate:chunk", "\"code\""),
                                                          chunk("generate:chunk", ": \"x\"}")}));
}

TEST_F(ClaudeWorker, SendsTheStreamedRequest) {
    server.enqueue(support::claude_reply({"{}"}));
    ASSERT_TRUE(generate("claude-haiku-4-5").value());
    server.enqueue(support::claude_reply({"{}"}));
    ASSERT_TRUE(generate("claude-not-in-catalogue").value());

    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, "/v1/messages");
    EXPECT_EQ(reqs[0].header("x-api-key"), kKey);
    auto body = codec::parse_json(reqs[0].body).value();
    std::vector<std::string> keys;
    for (const auto& m : body.members) keys.push_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"model", "max_tokens", "temperature", "system", "messages", "stream",
                                              "output_config"}));
    EXPECT_EQ(body.find("model")->text, "claude-haiku-4-5");
    EXPECT_EQ(codec::to_text(*body.find("max_tokens")), "16000");
    EXPECT_EQ(codec::to_text(*body.find("temperature")), "0.7");
    EXPECT_EQ(body.find("system")->text, kSystem);
    EXPECT_EQ(codec::to_text(*body.find("messages")),
              codec::to_text(codec::parse_json(R"([{"role":"user","content":[{"type":"text","text":")" + kUser +
                                               R"("}]}])")
                                 .value()));
    EXPECT_EQ(codec::to_text(*body.find("stream")), "true");
    EXPECT_EQ(codec::to_text(*body.find("output_config")),
              R"({"format":{"type":"json_schema","schema":)" +
                  codec::to_text(generation::get_coding_solution_schema()) + "}}");

    // a model the catalogue does not know asks for the default budget
    auto second = codec::parse_json(reqs[1].body).value();
    EXPECT_EQ(codec::to_text(*second.find("max_tokens")), "32123");
}

TEST_F(ClaudeWorker, EmitsAnEmptyPiece) {
    server.enqueue(support::claude_reply({"{\"a\":", "", "1}"}));
    auto result = generate().value();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, "{\"a\":1}");
    auto events = emitter.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1], chunk("generate:chunk", ""));
}

TEST_F(ClaudeWorker, StreamsFencesButAnswersTheJsonInside) {
    server.enqueue(support::claude_reply({"```json\n", "{\"code\": \"x\"}", "\n```"}));
    auto result = generate().value();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, "{\"code\": \"x\"}");
    EXPECT_EQ(emitter.events().front(), chunk("generate:chunk", "```json\n"));
    EXPECT_EQ(emitter.events().back(), chunk("generate:chunk", "\n```"));
}

TEST_F(ClaudeWorker, EmptyStreamFailsWithTheExtractionError) {
    server.enqueue(support::claude_reply({}));
    auto result = generate().value();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Could not extract valid JSON from response. Content preview: ");
    EXPECT_TRUE(emitter.events().empty());
}

TEST_F(ClaudeWorker, ErrorEventAfterPiecesFailsAndKeepsTheEmittedPieces) {
    auto reply = support::claude_reply({"{\"co", "de\""});
    reply.body.back().bytes = support::claude_delta("de\"") + support::claude_error("Overloaded");
    server.enqueue(reply);
    auto result = generate().value();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Claude streaming error: Overloaded");
    EXPECT_EQ(emitter.events(), (std::vector<EmittedEvent>{chunk("generate:chunk", "{\"co"),
                                                          chunk("generate:chunk", "de\"")}));
}

TEST_F(ClaudeWorker, FailedEmitDoesNotStopTheStream) {
    emitter.fail_when = [](size_t) { return true; };
    server.enqueue(support::claude_reply({"{", "\"a\":1", "}"}));
    auto result = generate().value();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, "{\"a\":1}");
    EXPECT_EQ(emitter.size(), 3u);
}

TEST_F(ClaudeWorker, FailuresBeforeAndDuringTheStream) {
    // a status outside 2xx: the client's text
    server.enqueue(FakeReply::json(529, R"({"type":"error","error":{"type":"overloaded_error"}})"));
    auto status = generate().value();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(),
              R"(Claude API error (529 <unknown status code>): {"type":"error","error":{"type":"overloaded_error"}})");

    // the body breaks off after a piece
    auto cut = support::claude_reply({"{\"a\":"});
    cut.body.back().bytes = support::claude_head() + support::claude_delta("{\"a\":");
    cut.ending = FakeReply::Ending::Cut;
    server.enqueue(cut);
    auto broken = generate().value();
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("Streaming error: Stream error: ")) << broken.error();

    // a key that cannot be sent: nothing reaches the server
    const size_t before = server.request_count();
    auto bad_key = support::run(generation::stream_pass(Pass::Generate, kClaude, emitter, endpoints, "sk-ant-\n",
                                                        "claude-x", kSystem, kUser, {"", codec::Value{}}))
                       .value();
    ASSERT_FALSE(bad_key);
    EXPECT_EQ(bad_key.error(), "Invalid Claude API key format");
    EXPECT_EQ(server.request_count(), before);
}

// The debug and enhance passes differ only in their event name and in the
// schema their mode picks.
TEST_F(ClaudeWorker, DebugAndEnhanceUseTheirEventAndTheModeSchema) {
    struct Case {
        bool debug;
        generation::Mode mode;
        std::string_view event;
        codec::Value schema;
    } cases[] = {
        {true, generation::Mode::Coding, "debug:chunk", generation::get_coding_solution_schema()},
        {true, generation::Mode::SystemDesign, "debug:chunk", generation::get_system_design_schema()},
        {false, generation::Mode::SystemDesign, "enhance:chunk", generation::get_system_design_schema()},
        {false, generation::Mode::Coding, "enhance:chunk", generation::get_coding_solution_schema()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.event, c.mode.text()));
        RecordingEmitter e;
        server.enqueue(support::claude_reply({"{}"}));
        auto task =
            generation::stream_pass(c.debug ? Pass::Debug : Pass::Enhance, kClaude, e, endpoints, kKey,
                                    "claude-sonnet-4-5", kSystem, kUser, generation::full_solution_schema(c.mode));
        auto result = support::run(std::move(task)).value();
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(e.events(), (std::vector<EmittedEvent>{chunk(c.event, "{}")}));
        auto body = codec::parse_json(server.requests().back().body).value();
        EXPECT_EQ(codec::to_text(*body.find("output_config")->find("format")->find("schema")),
                  codec::to_text(c.schema));
    }
}

// The core takes any callback: the demo generator passes its own.
TEST_F(ClaudeWorker, CoreCallsTheCallbackAfterAppendingAndSendsNoSchemaWhenNoneIsGiven) {
    server.enqueue(support::claude_reply({"{\"a\"", ":1}"}));
    std::vector<std::string> seen;
    auto result = support::run(generation::generate_with_claude_core_inner(
                                    endpoints, kKey, "claude-x", kSystem, kUser, std::nullopt,
                                    [&](std::string_view piece) { seen.emplace_back(piece); }))
                      .value();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(seen, (std::vector<std::string>{"{\"a\"", ":1}"}));
    EXPECT_EQ(codec::parse_json(server.requests().back().body).value().find("output_config"), nullptr);
}

// ---------------------------------------------------------------- OpenAI

namespace {

class OpenAIWorker : public ::testing::Test {
protected:
    FakeHttpServer server;
    http::Endpoints endpoints{server.url(), server.url(), server.url()};
    RecordingEmitter emitter;

    std::optional<WorkerResult> generate(std::string model = "gpt-5.4") {
        return support::run(generation::stream_pass(Pass::Generate, kOpenAI, emitter, endpoints,
                                                    "sk-openai-test-key-000000", model, kSystem, kUser,
                                                    {"coding_solution", generation::get_coding_solution_schema()}));
    }
};

}  // namespace

TEST_F(OpenAIWorker, EmitsEachPieceAsItArrivesAndAnswersTheReplyAsStreamed) {
    // fences and all: no extraction on this path
    const std::vector<std::string> pieces = {"```json\n{", "\"code\"", ": \"x\"}\n```"};
    server.enqueue(support::openai_reply(pieces).gated());
    emitter.on_emit = [&](const EmittedEvent&) { server.release(); };
    server.release();  // the first gated piece follows the role-only chunk, which emits nothing

    auto result = generate();
    ASSERT_TRUE(result) << "the worker waited for a piece that is sent only after the previous one is emitted";
    ASSERT_TRUE(*result) << result->error();
    EXPECT_EQ(**result, "```json\n{\"code\": \"x\"}\n```");
    EXPECT_EQ(emitter.events(), (std::vector<EmittedEvent>{chunk("generate:chunk", pieces[0]),
                                                          chunk("generate:chunk", pieces[1]),
                                                          chunk("generate:chunk", pieces[2])}));
}

TEST_F(OpenAIWorker, SendsTheStreamedRequest) {
    server.enqueue(support::openai_reply({"{}"}));
    ASSERT_TRUE(generate("gpt-4.1-nano").value());
    auto req = server.requests().back();
    EXPECT_EQ(req.path, "/v1/chat/completions");
    EXPECT_EQ(req.header("authorization"), "Bearer sk-openai-test-key-000000");
    auto body = codec::parse_json(req.body).value();
    EXPECT_EQ(body.find("model")->text, "gpt-4.1-nano");
    EXPECT_EQ(codec::to_text(*body.find("messages")),
              codec::to_text(codec::parse_json(R"([{"role":"system","content":")" + kSystem +
                                               R"("},{"role":"user","content":")" + kUser + R"("}])")
                                 .value()));
    EXPECT_EQ(codec::to_text(*body.find("stream")), "true");
    EXPECT_EQ(codec::to_text(*body.find("temperature")), "0.7");
    EXPECT_EQ(codec::to_text(*body.find("max_tokens")), "16000");
    EXPECT_EQ(codec::to_text(*body.find("response_format")),
              R"({"type":"json_schema","json_schema":{"name":"coding_solution","schema":)" +
                  codec::to_text(generation::get_coding_solution_schema()) + R"(,"strict":true}})");

    // a model without a custom temperature gets the budget as max_completion_tokens only
    server.enqueue(support::openai_reply({"{}"}));
    ASSERT_TRUE(generate("o3-unknown").value());
    body = codec::parse_json(server.requests().back().body).value();
    EXPECT_EQ(body.find("temperature"), nullptr);
    EXPECT_EQ(codec::to_text(*body.find("max_completion_tokens")), "32123");
}

TEST_F(OpenAIWorker, ReadsOnlyTheFirstChoiceAndEmitsEmptyContent) {
    auto reply = support::openai_reply({"{\"a\":"});
    reply.body.push_back({support::openai_raw_chunk(
        R"([{"index":0,"delta":{"content":""}},{"index":1,"delta":{"content":"IGNORED"}}])")});
    reply.body.push_back({support::openai_raw_chunk("[]")});
    reply.body.push_back({support::openai_raw_chunk(
        R"([{"index":0,"delta":{"content":"1}"}},{"index":1,"delta":{"content":"IGNORED"}}])")});
    server.enqueue(reply);
    auto result = generate().value();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, "{\"a\":1}");
    EXPECT_EQ(emitter.events(), (std::vector<EmittedEvent>{chunk("generate:chunk", "{\"a\":"),
                                                          chunk("generate:chunk", ""),
                                                          chunk("generate:chunk", "1}")}));
}

TEST_F(OpenAIWorker, EmptyStreamAnswersEmptyText) {
    server.enqueue(FakeReply::stream({support::openai_raw_chunk(R"([{"index":0,"delta":{"role":"assistant"}}])"),
                                      support::openai_raw_chunk(R"([{"index":0,"delta":{},"finish_reason":"stop"}])"),
                                      "data: [DONE]\n\n"}));
    auto result = generate().value();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, "");
    EXPECT_TRUE(emitter.events().empty());
}

TEST_F(OpenAIWorker, FailedEmitDoesNotStopTheStream) {
    emitter.fail_when = [](size_t n) { return n == 0; };
    server.enqueue(support::openai_reply({"{", "\"a\":1", "}"}));
    auto result = generate().value();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, "{\"a\":1}");
    EXPECT_EQ(emitter.size(), 3u);
}

TEST_F(OpenAIWorker, Failures) {
    // an unreadable chunk after a piece: the piece stays emitted
    auto bad = support::openai_reply({"{"});
    bad.body.push_back({"data: {not json}\n\n"});
    server.enqueue(bad);
    auto broken = generate().value();
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("Streaming error: JSON serialization error: ")) << broken.error();
    EXPECT_EQ(emitter.size(), 1u);

    // a status that is not retried
    server.enqueue(FakeReply::json(400, R"({"error":"bad"})"));
    auto refused = generate().value();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), R"(OpenAI API error: API error: 400 Bad Request - {"error":"bad"})");

    // a retried status: the first attempt and two retries, no more
    const size_t before = server.request_count();
    for (int k = 0; k < 4; ++k) server.enqueue(FakeReply::json(503, "busy"));
    auto busy = generate().value();
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(), "OpenAI API error: API error: 503 Service Unavailable - busy");
    EXPECT_EQ(server.request_count() - before, 3u);

    // a key that cannot go into a header
    auto key = support::run(generation::stream_pass(Pass::Generate, kOpenAI, emitter, endpoints, "sk-\x01", "gpt-5.4",
                                                    kSystem, kUser, {"coding_solution", codec::Value{}}))
                   .value();
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error(), "API error: 0 - Invalid API key format");
}

TEST_F(OpenAIWorker, DebugAndEnhanceUseTheirEventAndFixedSchema) {
    struct Case {
        bool debug;
        std::string_view event;
        std::string_view schema_name;
        codec::Value schema;
    } cases[] = {
        {true, "debug:chunk", "coding_solution", generation::get_coding_solution_schema()},
        {false, "enhance:chunk", "system_design_solution", generation::get_system_design_schema()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        RecordingEmitter e;
        server.enqueue(support::openai_reply({"{}"}));
        // each pass asks for the full schema of its own mode
        auto task = generation::stream_pass(
            c.debug ? Pass::Debug : Pass::Enhance, kOpenAI, e, endpoints, "sk-openai-test-key-000000", "gpt-5.4",
            kSystem, kUser,
            generation::full_solution_schema(c.debug ? generation::Mode::Coding : generation::Mode::SystemDesign));
        auto result = support::run(std::move(task)).value();
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(e.events(), (std::vector<EmittedEvent>{chunk(c.event, "{}")}));
        const auto body = codec::parse_json(server.requests().back().body).value();
        const codec::Value* format = body.find("response_format");
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->find("json_schema")->find("name")->text, c.schema_name);
        EXPECT_EQ(codec::to_text(*format->find("json_schema")->find("schema")), codec::to_text(c.schema));
    }
}

// ---------------------------------------------------------------- both providers

// A character that the service splits between two deltas (the halves of an
// escaped surrogate pair) reaches the page whole: each chunk event is JSON
// of valid UTF-8, as the page parses it, and the answer holds the character.
TEST(StreamPass, ACharacterSplitBetweenDeltasReachesThePageWhole) {
    const std::string answer = "{\"mood\":\"\xF0\x9F\x98\x80\"}";
    auto claude_delta = [](std::string_view json_text) {
        return R"(event: content_block_delta
data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" +
               std::string(json_text) + "\"}}\n\n";
    };
    const std::string claude_body = support::claude_head() + claude_delta(R"({\"mood\":\"\ud83d)") +
                                    claude_delta(R"(\ude00\"})") + support::claude_tail();
    const std::string openai_body =
        support::openai_raw_chunk(R"([{"index":0,"delta":{"content":"{\"mood\":\"\ud83d"},"finish_reason":null}])") +
        support::openai_raw_chunk(R"([{"index":0,"delta":{"content":"\ude00\"}"},"finish_reason":null}])") +
        support::openai_raw_chunk(R"([{"index":0,"delta":{},"finish_reason":"stop"}])") + "data: [DONE]\n\n";
    for (const auto provider : {kClaude, kOpenAI}) {
        const bool claude = provider == kClaude;
        SCOPED_TRACE(claude ? "Anthropic" : "OpenAI");
        FakeHttpServer server;
        http::Endpoints endpoints{server.url(), server.url(), server.url()};
        RecordingEmitter emitter;
        server.enqueue(FakeReply::stream({claude ? claude_body : openai_body}));
        auto result =
            support::run(generation::stream_pass(Pass::Generate, provider, emitter, endpoints,
                                                 claude ? kKey : "sk-openai-test-key-000000",
                                                 claude ? "claude-sonnet-4-5" : "gpt-5.4", kSystem, kUser,
                                                 {"coding_solution", generation::get_coding_solution_schema()}))
                .value();
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, answer);
        std::string streamed;
        for (const auto& e : emitter.events()) {
            EXPECT_TRUE(util::utf8_valid(e.payload)) << e.payload;
            auto payload = codec::parse_json(e.payload);
            ASSERT_TRUE(payload) << payload.error().display();
            streamed += payload->find("content")->text;
        }
        EXPECT_EQ(streamed, answer);
    }
}
