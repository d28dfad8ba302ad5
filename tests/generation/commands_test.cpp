#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/args.hpp"
#include "codec/json.hpp"
#include "generation/commands.hpp"
#include "generation/schemas.hpp"
#include "models/selection.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_http.hpp"
#include "support/log_capture.hpp"
#include "support/provider_streams.hpp"
#include "support/recording_emitter.hpp"
#include "support/secrets.hpp"
#include "util/text.hpp"

using namespace std::chrono_literals;
using generation::CommandResult;
using generation::GeneratedSolution;
using generation::Mode;
using support::EmittedEvent;
using support::FakeHttpServer;
using support::FakeReply;
using support::RecordingEmitter;

namespace {

// Keys the installed resolvers answer; nothing: no key for that provider.
std::optional<std::string> g_claude_key;
std::optional<std::string> g_openai_key;

std::expected<std::string, std::string> claude_key() {
    if (g_claude_key) return *g_claude_key;
    return std::unexpected(std::string("No Claude API key found. Add one in Settings."));
}
std::expected<std::string, std::string> openai_key() {
    if (g_openai_key) return *g_openai_key;
    return std::unexpected(std::string("No OpenAI API key found. Add one in Settings."));
}

const std::string kCodingReply =
    R"j({"code":"def two_sum(): pass","complexity":{"time":"O(n)","time_explanation":"one pass","space":"O(n)","space_explanation":"a map"},"edge_cases":["empty"],"assumptions":["ints"],"explanation":["hash it"]})j";
const std::string kCleanReply =
    R"j({"code":"x = 1","complexity":{"time":"O(1)","time_explanation":"t","space":"O(1)","space_explanation":"s"}})j";
const std::string kDesignReply =
    R"j({"id":"url-shortener","title":"URL Shortener","problem_statement":"Shorten URLs","data_model":"urls(id, long)","api_design":"POST /urls","high_level_diagram":"graph LR; A-->B","detailed_diagram":"graph TD; A-->B","deep_dives":[{"title":"IDs","bottleneck":"collisions","options":[],"chosen":"base62","residual_risk":"low"}]})j";

extraction::ProblemExtraction two_sum() {
    extraction::ProblemExtraction p;
    p.problem_found = true;
    p.title = "Two Sum";
    p.description = "Find two numbers that add up to a target.";
    p.constraints = {"2 <= n"};
    return p;
}

// Every reply piece-split in three, so chunk events can be counted.
std::vector<std::string> thirds(const std::string& s) {
    const size_t a = s.size() / 3, b = 2 * s.size() / 3;
    return {s.substr(0, a), s.substr(a, b - a), s.substr(b)};
}

class Commands : public ::testing::Test {
protected:
    Commands() {
        // more than the window since any request of an earlier test
        clock.advance(3s);
        g_claude_key = "sk-ant-claude-key";
        g_openai_key = "sk-openai-key-0123456789";
        models::set_key_resolvers({&claude_key, &openai_key});
    }
    ~Commands() override { models::set_key_resolvers({}); }

    test_support::FakeClock clock;
    FakeHttpServer anthropic;
    FakeHttpServer openai;
    http::Endpoints endpoints{anthropic.url(), openai.url(), "http://127.0.0.1:9"};
    RecordingEmitter emitter;

    generation::GenerateSolutionArgs generate_args(std::string model, Mode mode = Mode::Coding,
                                                   std::string verbosity = "normal") {
        return {two_sum(), mode, std::move(model), "English", "python", "Mid", std::move(verbosity)};
    }
    CommandResult generate(generation::GenerateSolutionArgs args) {
        return support::run(generation::generate_solution(std::move(args), endpoints, emitter)).value();
    }
    CommandResult debug(std::string model) {
        generation::DebugSolutionArgs a{codec::from_json<generation::CodingSolution>(kCodingReply).value(),
                                        two_sum(), std::move(model), "English", "python"};
        return support::run(generation::debug_solution(std::move(a), endpoints, emitter)).value();
    }
    CommandResult enhance(std::string model) {
        generation::EnhanceSolutionArgs a{codec::from_json<generation::SystemDesignSolution>(kDesignReply).value(),
                                          two_sum(), std::move(model), "English", "Senior"};
        return support::run(generation::enhance_solution(std::move(a), endpoints, emitter)).value();
    }
};

}  // namespace

// ---------------------------------------------------------------- the happy road

TEST_F(Commands, GenerateStreamsAndAnswersTheSolutionOfTheMode) {
    anthropic.enqueue(support::claude_reply(thirds(kCodingReply)));
    auto coding = generate(generate_args("claude-sonnet-4-5"));
    ASSERT_TRUE(coding) << coding.error();
    EXPECT_EQ(codec::to_json(*coding), R"({"type":"coding",)" + kCodingReply.substr(1));
    EXPECT_EQ(emitter.named("generate:chunk").size(), 3u);
    auto body = codec::parse_json(anthropic.requests().back().body).value();
    EXPECT_EQ(body.find("messages")->items[0].find("content")->items[0].find("text")->text,
              generation::build_user_prompt(two_sum()));
    EXPECT_EQ(body.find("system")->text,
              Mode(Mode::Coding).system_prompt("English", "python", "Mid", "normal").value());

    clock.advance(2s);
    anthropic.enqueue(support::claude_reply({"```json\n" + kDesignReply + "\n```"}));
    auto design = generate(generate_args("claude-sonnet-4-5", Mode::SystemDesign));
    ASSERT_TRUE(design) << design.error();
    ASSERT_FALSE(design->is_coding());
    EXPECT_EQ(std::get<generation::SystemDesignSolution>(design->solution).deep_dives.size(), 1u);
    EXPECT_TRUE(codec::to_json(*design).starts_with(R"({"type":"system_design","id":"url-shortener",)"));
    body = codec::parse_json(anthropic.requests().back().body).value();
    EXPECT_EQ(codec::to_text(*body.find("output_config")->find("format")->find("schema")),
              codec::to_text(generation::get_system_design_schema()));
}

// From the page's argument object to the chunk events and the answer, for
// both providers and both modes.
TEST_F(Commands, ArgumentsToAnswerForEachProviderAndMode) {
    struct Case {
        std::string model;
        std::string mode;
        std::string reply;
        std::string type;
    } cases[] = {
        {"claude-sonnet-4-5", "coding", kCodingReply, "coding"},
        {"claude-sonnet-4-5", "system-design", kDesignReply, "system_design"},
        {"gpt-5.4", "coding", kCodingReply, "coding"},
        {"gpt-5.4", "system-design", kDesignReply, "system_design"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model + " " + c.mode);
        clock.advance(2s);
        RecordingEmitter events;
        const bool claude = c.model.starts_with("claude-");
        (claude ? anthropic : openai)
            .enqueue(claude ? support::claude_reply(thirds(c.reply)) : support::openai_reply(thirds(c.reply)));
        auto args = codec::read_args<generation::GenerateSolutionArgs>(
            codec::parse_json(R"({"problem":{"problem_found":true,"title":"Two Sum","description":"D"},"mode":")" +
                              c.mode + R"(","model":")" + c.model +
                              R"(","language":"English","programmingLanguage":"python","designLevel":"Mid","verbosity":"normal"})")
                .value(),
            "generate_solution");
        ASSERT_TRUE(args) << args.error();
        auto r = support::run(generation::generate_solution(std::move(*args), endpoints, events)).value();
        ASSERT_TRUE(r) << r.error();
        EXPECT_TRUE(codec::to_json(*r).starts_with(R"({"type":")" + c.type + "\",")) << codec::to_json(*r);
        if (c.type == "coding") {
            EXPECT_EQ(*r, GeneratedSolution{codec::from_json<generation::CodingSolution>(c.reply).value()});
        } else {
            EXPECT_EQ(*r, GeneratedSolution{codec::from_json<generation::SystemDesignSolution>(c.reply).value()});
        }
        std::string streamed;
        for (const auto& e : events.events()) {
            ASSERT_EQ(e.name, "generate:chunk");
            streamed += codec::parse_json(e.payload).value().find("content")->text;
        }
        EXPECT_EQ(events.size(), 3u);
        EXPECT_EQ(streamed, c.reply);
    }
}

TEST_F(Commands, CleanVerbosityAsksForTheShortSchemaAndAnswersEmptyLists) {
    anthropic.enqueue(support::claude_reply({kCleanReply}));
    auto r = generate(generate_args("claude-sonnet-4-5", Mode::Coding, "clean"));
    ASSERT_TRUE(r) << r.error();
    const auto& s = std::get<generation::CodingSolution>(r->solution);
    EXPECT_EQ(s.code, "x = 1");
    EXPECT_TRUE(s.edge_cases.empty() && s.assumptions.empty() && s.explanation.empty());
    auto body = codec::parse_json(anthropic.requests().back().body).value();
    EXPECT_EQ(codec::to_text(*body.find("output_config")->find("format")->find("schema")),
              codec::to_text(generation::get_coding_solution_clean_schema()));
}

TEST_F(Commands, DebugAndEnhanceStreamUnderTheirOwnEvents) {
    anthropic.enqueue(support::claude_reply(thirds(kCodingReply)));
    auto d = debug("claude-sonnet-4-5");
    ASSERT_TRUE(d) << d.error();
    EXPECT_TRUE(d->is_coding());
    EXPECT_EQ(emitter.named("debug:chunk").size(), 3u);
    auto body = codec::parse_json(anthropic.requests().back().body).value();
    EXPECT_EQ(body.find("system")->text,
              prompts::CODING_DEBUG->render_template(prompts::CODING_DEBUG->system.content,
                                                     prompts::create_generation_vars("English", "python"))
                  .value());
    EXPECT_TRUE(body.find("messages")->items[0].find("content")->items[0].find("text")->text.starts_with(
        "## Previous Solution to Debug/Improve:"));
    // the debug pass always asks for the full coding answer
    EXPECT_EQ(codec::to_text(*body.find("output_config")->find("format")->find("schema")),
              codec::to_text(generation::get_coding_solution_schema()));

    clock.advance(2s);
    anthropic.enqueue(support::claude_reply(thirds(kDesignReply)));
    auto e = enhance("claude-sonnet-4-5");
    ASSERT_TRUE(e) << e.error();
    EXPECT_TRUE(codec::to_json(*e).starts_with(R"({"type":"system_design",)"));
    EXPECT_EQ(emitter.named("enhance:chunk").size(), 3u);
    body = codec::parse_json(anthropic.requests().back().body).value();
    EXPECT_EQ(body.find("system")->text,
              prompts::DESIGN_ENHANCE->render_template(prompts::DESIGN_ENHANCE->system.content,
                                                       prompts::create_design_generation_vars("English", "Senior"))
                  .value());
    EXPECT_EQ(codec::to_text(*body.find("output_config")->find("format")->find("schema")),
              codec::to_text(generation::get_system_design_schema()));
}

// ---------------------------------------------------------------- keys and providers

TEST_F(Commands, MissingKeyMessagesFollowTheProviderRule) {
    g_claude_key.reset();
    g_openai_key.reset();
    struct Case {
        std::string model;
        std::string message;
    } cases[] = {
        {"claude-sonnet-4-5",
         "Claude API key required for model 'claude-sonnet-4-5'. Add it in Settings → LLM → Claude API Key."},
        {"claude", "OpenAI API key required for model 'claude'. Add it in Settings → LLM → OpenAI API Key."},
        {"Claude-sonnet-4-5",
         "OpenAI API key required for model 'Claude-sonnet-4-5'. Add it in Settings → LLM → OpenAI API Key."},
        {"", "OpenAI API key required for model ''. Add it in Settings → LLM → OpenAI API Key."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        clock.advance(2s);
        auto g = generate(generate_args(c.model));
        ASSERT_FALSE(g);
        EXPECT_EQ(g.error(), c.message);
        clock.advance(2s);
        auto d = debug(c.model);
        ASSERT_FALSE(d);
        EXPECT_EQ(d.error(), c.message);
        clock.advance(2s);
        auto e = enhance(c.model);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error(), c.message);
    }
    EXPECT_EQ(anthropic.request_count() + openai.request_count(), 0u);
    EXPECT_TRUE(emitter.events().empty());
}

// ---------------------------------------------------------------- rate limit

TEST_F(Commands, OneRateLimitWindowForTheThreeCommands) {
    g_claude_key.reset();
    g_openai_key.reset();
    const std::string key_message =
        "Claude API key required for model 'claude-x'. Add it in Settings → LLM → Claude API Key.";
    // accepted, then refused for the key: the window starts anyway
    EXPECT_EQ(generate(generate_args("claude-x")).error(), key_message);

    clock.advance(300ms);
    EXPECT_EQ(debug("claude-x").error(), "Rate limit: Please wait 2 seconds before generating again");
    clock.advance(900ms);  // 1.2 s
    EXPECT_EQ(enhance("claude-x").error(), "Rate limit: Please wait 1 second before generating again");
    // refusals did not renew the window: 2.0 s after the accepted one
    clock.advance(800ms);
    EXPECT_EQ(debug("claude-x").error(), key_message);

    clock.advance(1s);
    EXPECT_EQ(generate(generate_args("claude-x")).error(),
              "Rate limit: Please wait 1 second before generating again");
    clock.advance(1s);
    EXPECT_EQ(enhance("claude-x").error(), key_message);
}

TEST(RateLimit, RoundsTheRemainingWaitUp) {
    test_support::FakeClock clock;
    clock.advance(3s);
    ASSERT_TRUE(generation::check_rate_limit());
    EXPECT_EQ(generation::check_rate_limit().error(), "Rate limit: Please wait 2 seconds before generating again");
    clock.advance(1ms);
    EXPECT_EQ(generation::check_rate_limit().error(), "Rate limit: Please wait 2 seconds before generating again");
    clock.advance(999ms);  // 1.0 s: exactly one second left
    EXPECT_EQ(generation::check_rate_limit().error(), "Rate limit: Please wait 1 second before generating again");
    clock.advance(999'999'999ns);
    EXPECT_EQ(generation::check_rate_limit().error(), "Rate limit: Please wait 1 second before generating again");
    clock.advance(1ns);
    EXPECT_TRUE(generation::check_rate_limit());
}

// ---------------------------------------------------------------- fallback

// One table for the fallback decisions of the shared skeleton.
TEST_F(Commands, FallbackMatrix) {
    struct Case {
        std::string name;
        std::string model;
        FakeReply primary;
        std::optional<FakeReply> fallback;  // on the OpenAI fake
        bool openai_key = true;
        std::string answer;                 // error text, or "" for success
        bool status_event = false;
        std::string warning;                // a warn line that must be logged, or ""
    };
    auto primary_streams_then = [](std::string error) {
        auto r = support::claude_reply({"{\"code\":", " \"x"});
        r.body.back().bytes = support::claude_delta(" \"x") + support::claude_error(error);
        return r;
    };
    std::vector<Case> cases;
    cases.push_back({"not retryable", "claude-sonnet-4-5",
                     FakeReply::json(400, R"({"error":{"message":"bad request"}})"), std::nullopt, true,
                     R"(Claude API error (400 Bad Request): {"error":{"message":"bad request"}})"});
    cases.push_back({"retryable, model without fallback", "claude-not-in-catalogue", primary_streams_then("Overloaded"),
                     std::nullopt, true, "Claude streaming error: Overloaded", false,
                     "Primary model 'claude-not-in-catalogue' failed and no fallback configured"});
    cases.push_back({"fallback provider without key", "claude-sonnet-4-5", primary_streams_then("Overloaded"),
                     std::nullopt, false, "Claude streaming error: Overloaded", false,
                     "Primary model 'claude-sonnet-4-5' failed and no API key for fallback provider 'openai'; "
                     "propagating error"});
    cases.push_back({"a stream failure that mentions parse is final", "claude-sonnet-4-5",
                     primary_streams_then("could not parse the request"), std::nullopt, true,
                     "Claude streaming error: could not parse the request"});
    cases.push_back({"successful fallback", "claude-sonnet-4-5", primary_streams_then("Overloaded"),
                     support::openai_reply(thirds(kCodingReply)), true, "", true,
                     "Primary model 'claude-sonnet-4-5' failed (Claude streaming error: Overloaded), falling back to "
                     "'gpt-5.4'"});
    cases.push_back({"failing fallback", "claude-sonnet-4-5", primary_streams_then("Overloaded"),
                     FakeReply::json(400, R"({"error":{"message":"nope"}})"), true,
                     R"(OpenAI API error: API error: 400 Bad Request - {"error":{"message":"nope"}})", true});

    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        support::LogCapture logs("info");
        RecordingEmitter events;
        clock.advance(2s);
        g_openai_key = c.openai_key ? std::optional<std::string>("sk-openai-key-0123456789") : std::nullopt;
        const size_t openai_before = openai.request_count();
        anthropic.enqueue(c.primary);
        if (c.fallback) openai.enqueue(*c.fallback);

        auto r = support::run(generation::generate_solution(generate_args(c.model), endpoints, events)).value();
        if (c.answer.empty()) {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(*r, GeneratedSolution{codec::from_json<generation::CodingSolution>(kCodingReply).value()});
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.answer);
        }
        EXPECT_EQ(openai.request_count() - openai_before, c.fallback ? 1u : 0u);
        auto statuses = events.named("generate:status");
        if (!c.status_event) {
            EXPECT_TRUE(statuses.empty());
            EXPECT_EQ(logs.count("falling back"), 0u);
        } else {
            ASSERT_EQ(statuses.size(), 1u);
            EXPECT_EQ(statuses[0].payload,
                      R"({"phase":"fallback","model":"gpt-5.4","primary_model":"claude-sonnet-4-5","error":"Claude streaming error: Overloaded"})");
            // the primary's pieces, the notice, then the fallback's pieces
            auto all = events.events();
            auto notice = std::find(all.begin(), all.end(), statuses[0]);
            EXPECT_EQ(notice - all.begin(), 2);
            for (auto it = all.begin(); it != all.end(); ++it)
                if (it != notice) {
                    EXPECT_EQ(it->name, "generate:chunk");
                }
            EXPECT_EQ(all.size(), c.answer.empty() ? 6u : 3u);
        }
        if (!c.warning.empty()) {
            EXPECT_EQ(logs.count(logx::Level::Warn, c.warning), 1u);
        }
    }
}

// An answer that ends short, through the generate command of each
// provider: the answer names what happened, and the failure is a stream
// failure to the fallback rules (with no key for the other provider that is
// logged and the text answered; with one, the notice carries the text).
TEST_F(Commands, AnAnswerThatEndsShortSaysHow) {
    auto claude_body = [](std::string text, std::string_view stop_reason, bool stopped = true) {
        std::string body = support::claude_head() + support::claude_delta(text);
        if (!stop_reason.empty())
            body += fmt::format(
                "event: message_delta\ndata: {{\"type\":\"message_delta\",\"delta\":{{\"stop_reason\":"
                "\"{}\"}},\"usage\":{{\"output_tokens\":9}}}}\n\n",
                stop_reason);
        if (stopped) body += "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
        return FakeReply::stream({body});
    };
    auto openai_body = [](std::vector<std::string> choices) {
        std::string body;
        for (const auto& c : choices) body += support::openai_raw_chunk(c);
        return FakeReply::stream({body + "data: [DONE]\n\n"});
    };
    struct Case {
        std::string name;
        std::string model;
        FakeReply reply;
        std::string answer;
    };
    const Case cases[] = {
        {"Anthropic output limit", "claude-sonnet-4-5", claude_body("{\"code\":\"def two_sum(", "max_tokens"),
         "Streaming error: The answer was cut off at the output limit of claude-sonnet-4-5 (stop_reason: max_tokens)"},
        {"Anthropic refusal", "claude-sonnet-4-5", claude_body("I can't help with that.", "refusal"),
         "Streaming error: claude-sonnet-4-5 refused to answer: I can't help with that."},
        {"Anthropic context window", "claude-sonnet-4-5",
         claude_body("{\"code\":\"def two_sum(", "model_context_window_exceeded"),
         "Streaming error: The answer of claude-sonnet-4-5 was cut off: the model's context window was exceeded "
         "(stop_reason: model_context_window_exceeded)"},
        {"Anthropic body cut", "claude-sonnet-4-5", claude_body("{\"code\":\"def", "", false),
         "Streaming error: The connection ended before the answer was complete"},
        {"Anthropic error event", "claude-sonnet-4-5",
         FakeReply::stream({support::claude_head() + support::claude_delta("{") + support::claude_error("Overloaded")}),
         "Claude streaming error: Overloaded"},
        {"OpenAI output limit", "gpt-5.4",
         openai_body({R"([{"index":0,"delta":{"content":"{\"code\":\"def"},"finish_reason":null}])",
                      R"([{"index":0,"delta":{},"finish_reason":"length"}])"}),
         "Streaming error: The answer was cut off at the output limit of gpt-5.4 (finish_reason: length)"},
        {"OpenAI refusal", "gpt-5.4",
         openai_body(
             {R"([{"index":0,"delta":{"role":"assistant","refusal":""},"finish_reason":null}])",
              R"([{"index":0,"delta":{"refusal":"I'm very sorry, but I can't assist with that."},"finish_reason":null}])",
              R"([{"index":0,"delta":{},"finish_reason":"stop"}])"}),
         "Streaming error: gpt-5.4 refused to answer: I'm very sorry, but I can't assist with that."},
        {"OpenAI content filter", "gpt-5.4",
         openai_body({R"([{"index":0,"delta":{"content":"{\"code\":\"def"},"finish_reason":null}])",
                      R"([{"index":0,"delta":{},"finish_reason":"content_filter"}])"}),
         "Streaming error: The answer of gpt-5.4 was stopped by the provider's content filter "
         "(finish_reason: content_filter)"},
        {"OpenAI body cut", "gpt-5.4",
         openai_body({R"([{"index":0,"delta":{"content":"{\"city\":\"San Francisco"},"finish_reason":null}])"}),
         "Streaming error: The connection ended before the answer was complete"},
        {"OpenAI error in the stream", "gpt-5.4",
         FakeReply::stream(
             {support::openai_chunk("{") +
              "event: error\ndata: {\"error\":{\"message\":\"Overloaded\",\"type\":\"server_error\"}}\n\n"}),
         "OpenAI streaming error: Overloaded"},
        {"OpenAI error in the stream, flat form", "gpt-5.4",
         FakeReply::stream({support::openai_chunk("{") +
                            "event: error\ndata: {\"message\":\"Overloaded\",\"type\":\"server_error\"}\n\n"}),
         "OpenAI streaming error: Overloaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool on_claude = c.model.starts_with("claude-");
        FakeHttpServer& primary = on_claude ? anthropic : openai;
        FakeHttpServer& other = on_claude ? openai : anthropic;
        const size_t other_before = other.request_count();

        // no key for the fallback's provider: the text is answered as it came
        support::LogCapture logs("info");
        g_claude_key = on_claude ? std::optional<std::string>("sk-ant-claude-key") : std::nullopt;
        g_openai_key = on_claude ? std::nullopt : std::optional<std::string>("sk-openai-key-0123456789");
        clock.advance(2s);
        primary.enqueue(c.reply);
        auto r = generate(generate_args(c.model));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.answer);
        EXPECT_EQ(logs.count(logx::Level::Warn, fmt::format("Primary model '{}' failed and no API key for fallback "
                                                            "provider '{}'; propagating error",
                                                            c.model, on_claude ? "openai" : "claude")),
                  1u);
        EXPECT_EQ(other.request_count(), other_before);

        // with a key, the fallback runs after a notice that carries the text
        g_claude_key = "sk-ant-claude-key";
        g_openai_key = "sk-openai-key-0123456789";
        RecordingEmitter events;
        clock.advance(2s);
        primary.enqueue(c.reply);
        other.enqueue(on_claude ? support::openai_reply({kCodingReply}) : support::claude_reply({kCodingReply}));
        auto fell_back = support::run(generation::generate_solution(generate_args(c.model), endpoints, events)).value();
        ASSERT_TRUE(fell_back) << fell_back.error();
        auto notices = events.named("generate:status");
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(codec::parse_json(notices[0].payload).value().find("error")->text, c.answer);
    }
}

TEST_F(Commands, DebugAndEnhanceFallBackQuietlyAndUnderTheirOwnStatusEvent) {
    support::LogCapture logs("info");
    auto primary_fails = [] {
        auto r = support::claude_reply({"{"});
        r.body.back().bytes = support::claude_delta("{") + support::claude_error("Overloaded");
        return r;
    };

    // no key for the fallback's provider: the first error, no notice, no log line
    g_openai_key.reset();
    anthropic.enqueue(primary_fails());
    EXPECT_EQ(debug("claude-sonnet-4-5").error(), "Claude streaming error: Overloaded");
    clock.advance(2s);
    anthropic.enqueue(primary_fails());
    EXPECT_EQ(enhance("claude-not-in-catalogue").error(), "Claude streaming error: Overloaded");
    EXPECT_TRUE(emitter.named("debug:status").empty());
    EXPECT_EQ(logs.count(logx::Level::Warn, "Primary model"), 0u);

    g_openai_key = "sk-openai-key-0123456789";
    struct Case {
        bool debug;
        std::string reply;
        std::string_view chunk_event, status_event;
        codec::Value schema;
    } cases[] = {
        {true, kCodingReply, "debug:chunk", "debug:status", generation::get_coding_solution_schema()},
        {false, kDesignReply, "enhance:chunk", "enhance:status", generation::get_system_design_schema()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk_event);
        RecordingEmitter events;
        clock.advance(2s);
        anthropic.enqueue(primary_fails());
        openai.enqueue(support::openai_reply({c.reply}));
        generation::CommandResult r;
        if (c.debug) {
            generation::DebugSolutionArgs a{codec::from_json<generation::CodingSolution>(kCodingReply).value(),
                                            two_sum(), "claude-sonnet-4-5", "English", "python"};
            r = support::run(generation::debug_solution(std::move(a), endpoints, events)).value();
        } else {
            generation::EnhanceSolutionArgs a{
                codec::from_json<generation::SystemDesignSolution>(kDesignReply).value(), two_sum(),
                "claude-sonnet-4-5", "English", "Senior"};
            r = support::run(generation::enhance_solution(std::move(a), endpoints, events)).value();
        }
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->is_coding(), c.debug);
        EXPECT_EQ(events.events(),
                  (std::vector<EmittedEvent>{
                      {std::string(c.chunk_event), generation::chunk_payload("{")},
                      {std::string(c.status_event),
                       R"({"phase":"fallback","model":"gpt-5.4","primary_model":"claude-sonnet-4-5","error":"Claude streaming error: Overloaded"})"},
                      {std::string(c.chunk_event), generation::chunk_payload(c.reply)}}));
        auto body = codec::parse_json(openai.requests().back().body).value();
        EXPECT_EQ(body.find("model")->text, "gpt-5.4");
        EXPECT_EQ(openai.requests().back().header("authorization"), "Bearer sk-openai-key-0123456789");
        const codec::Value* json_schema = body.find("response_format")->find("json_schema");
        EXPECT_EQ(codec::to_text(*json_schema->find("schema")), codec::to_text(c.schema));
    }
    EXPECT_EQ(logs.count(logx::Level::Warn, "falling back to 'gpt-5.4'"), 2u);
}

// ---------------------------------------------------------------- echoes of the key

namespace {

// What an echoing server quotes of a request: its head, headers included,
// stopped `cut_before_end` characters before the end of the key it carries
// (0: the whole echo).
std::string echo_of(const support::RecordedRequest& r, std::string_view key, size_t cut_before_end) {
    std::string echo = r.method + " " + r.target + "\n";
    for (const auto& [name, value] : r.headers) echo += name + ": " + value + "\n";
    const size_t at = echo.find(key);
    if (cut_before_end == 0 || at == std::string::npos) return echo;
    return echo.substr(0, at + key.size() - cut_before_end);
}

// A stream that fails in its own way after one delta: an "error" event
// (Anthropic) or a chunk that its reader cannot place (OpenAI), quoting the
// request.
FakeReply failing_stream(bool claude, const std::string& echo) {
    if (claude) return FakeReply::stream({support::claude_head() + support::claude_delta("{") + support::claude_error(echo)});
    return FakeReply::stream({support::openai_chunk("{"),
                              support::sse_data(R"({"id":"c1","object":"chat.completion.chunk","created":)" +
                                                support::json_string(echo) + R"(,"model":"m","choices":[]})")});
}

}  // namespace

// Both providers quote the request in a stream failure: the answer, the
// fallback notice and every log line keep no run of twelve characters of
// either key, for the three passes and wherever the echo is cut.
TEST_F(Commands, StreamFailuresQuotingTheKeyAreMaskedEverywhere) {
    g_claude_key = support::kCanaryClaudeKey;
    g_openai_key = support::kCanaryOpenAiKey;
    for (size_t cut : {size_t{0}, size_t{4}, size_t{30}, support::kCanaryOpenAiKey.size() - 12}) {
        anthropic.set_handler([cut](const support::RecordedRequest& r) {
            return failing_stream(true, echo_of(r, support::kCanaryClaudeKey, cut));
        });
        openai.set_handler([cut](const support::RecordedRequest& r) {
            return failing_stream(false, echo_of(r, support::kCanaryOpenAiKey, cut));
        });
        for (std::string_view pass : {"generate", "debug", "enhance"})
            for (std::string model : {"claude-sonnet-4-5", "gpt-5.4"}) {
                SCOPED_TRACE(fmt::format("{} {} cut {}", pass, model, cut));
                support::LogCapture logs("debug");
                const size_t notices_before = emitter.named(std::string(pass) + ":status").size();
                clock.advance(2s);
                CommandResult r = pass == "generate" ? generate(generate_args(model))
                                  : pass == "debug"  ? debug(model)
                                                     : enhance(model);
                ASSERT_FALSE(r);
                std::vector<std::string> texts{r.error()};
                const auto notices = emitter.named(std::string(pass) + ":status");
                ASSERT_EQ(notices.size(), notices_before + 1);  // the first failure, before the fallback
                const std::string& notice = notices.back().payload;
                texts.push_back(notice);
                for (const auto& line : logs.lines()) texts.push_back(line.message);
                for (const auto& t : texts) {
                    EXPECT_LT(support::longest_run_of(t, support::kCanaryClaudeKey), util::kSecretRun) << t;
                    EXPECT_LT(support::longest_run_of(t, support::kCanaryOpenAiKey), util::kSecretRun) << t;
                }
                // the echoes did arrive, masked
                EXPECT_NE(r.error().find(util::kSecretMask), std::string::npos) << r.error();
                EXPECT_NE(notice.find(util::kSecretMask), std::string::npos) << notice;
            }
    }
}

TEST_F(Commands, AnUnreadableReplyQuotingTheKeyIsMaskedInTheAnswerAndTheLog) {
    g_claude_key = support::kCanaryClaudeKey;
    support::LogCapture logs("debug");
    anthropic.enqueue(support::claude_reply({"{\"code\": \"" + support::kCanaryClaudeKey.substr(0, 40) + "\"}"}));
    auto r = generate(generate_args("claude-sonnet-4-5"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to parse coding solution: missing field `complexity` at line 1 column 52. Content: "
                         "{\"code\": \"[redacted]\"}");
    for (const auto& line : logs.lines())
        EXPECT_LT(support::longest_run_of(line.message, support::kCanaryClaudeKey), util::kSecretRun) << line.message;
}

// A gateway that refuses the request may quote the key in escapes: the
// answer and every log line keep none of it in any reading.
TEST_F(Commands, ErrorBodiesQuotingTheKeyInEscapesAreMasked) {
    g_claude_key = support::kCanaryClaudeKey;
    g_openai_key = support::kCanaryOpenAiKey;
    struct Case {
        std::string name, model;
        FakeReply reply;
    } cases[] = {
        {"\\u", "claude-sonnet-4-5",
         FakeReply::json(
             400, R"({"error":{"message":"x-api-key )" + support::u_escaped(support::kCanaryClaudeKey) + "\"}}")},
        {"HTML references", "claude-sonnet-4-5",
         FakeReply::text(400, "<p>key " + support::html_hex(support::kCanaryClaudeKey.substr(9)) + "</p>")},
        {"%XX", "gpt-5.4", FakeReply::text(401, "Bearer%20" + support::percent_encoded(support::kCanaryOpenAiKey))},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock.advance(3s);
        (c.model.starts_with("claude") ? anthropic : openai).enqueue(c.reply);
        support::LogCapture logs("debug");
        auto r = generate(generate_args(c.model));
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find(util::kSecretMask), std::string::npos) << r.error();
        std::vector<std::string> texts{r.error()};
        for (const auto& line : logs.lines()) texts.push_back(line.message);
        for (const auto& t : texts) {
            EXPECT_LT(support::longest_run_in_any_reading(t, support::kCanaryClaudeKey), util::kSecretRun) << t;
            EXPECT_LT(support::longest_run_in_any_reading(t, support::kCanaryOpenAiKey), util::kSecretRun) << t;
        }
    }
}

// ---------------------------------------------------------------- reading the reply

TEST_F(Commands, UnreadableReplyShowsAPreviewCutBeforeASplitCharacter) {
    // valid JSON, but not a coding solution; byte 500 falls inside an "é"
    std::string reply = "{\"code\": \"";
    reply += std::string(499 - reply.size(), 'a');
    reply += "\u00e9\u00e9\u00e9\"}";
    ASSERT_EQ(reply.substr(499, 2), "\u00e9");
    anthropic.enqueue(support::claude_reply({reply}));
    auto r = generate(generate_args("claude-sonnet-4-5"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to parse coding solution: missing field `complexity` at line 1 column " +
                             std::to_string(reply.size()) + ". Content: " + reply.substr(0, 499));

    struct Case {
        std::function<CommandResult()> run;
        std::string prefix;
    } cases[] = {
        {[&] { return generate(generate_args("claude-sonnet-4-5", Mode::SystemDesign)); },
         "Failed to parse system design solution: missing field `id`"},
        {[&] { return debug("claude-sonnet-4-5"); }, "Failed to parse debug solution: missing field `complexity`"},
        {[&] { return enhance("claude-sonnet-4-5"); }, "Failed to parse enhanced solution: missing field `id`"},
    };
    for (const auto& c : cases) {
        clock.advance(2s);
        anthropic.enqueue(support::claude_reply({"{\"code\": \"x\"}"}));
        auto e = c.run();
        ASSERT_FALSE(e);
        EXPECT_TRUE(e.error().starts_with(c.prefix)) << e.error();
        EXPECT_TRUE(e.error().ends_with(". Content: {\"code\": \"x\"}")) << e.error();
    }
    EXPECT_EQ(generation::reply_preview(std::string(600, 'b')).size(), 500u);
}

TEST_F(Commands, LogsTheFirstThousandCharactersOfTheReply) {
    support::LogCapture logs("debug");
    std::string code(1200, 'x');
    for (size_t k = 0; k < 1200; k += 3) code.replace(k, 1, "\u00e9");  // two-byte characters among one-byte ones
    std::string reply = kCodingReply;
    reply.replace(reply.find("def two_sum(): pass"), 19, code);
    anthropic.enqueue(support::claude_reply({reply}));
    ASSERT_TRUE(generate(generate_args("claude-sonnet-4-5")));
    std::vector<std::string> logged;
    for (const auto& l : logs.lines())
        if (l.message.starts_with("LLM Response (first 1000 chars): ")) logged.push_back(l.message.substr(33));
    ASSERT_EQ(logged.size(), 1u);
    size_t chars = 0;
    for (unsigned char ch : logged[0]) chars += (ch & 0xC0) != 0x80;
    EXPECT_EQ(chars, 1000u);
    EXPECT_TRUE(reply.starts_with(logged[0]));
}

// ---------------------------------------------------------------- arguments

TEST(CommandArgs, ReadsInOrderAndReportsTheFirstFailure) {
    const std::string problem = R"({"problem_found":true,"title":"T","description":"D"})";
    const std::string coding = kCodingReply;
    const std::string design = kDesignReply;
    auto parse = [](const std::string& s) { return codec::parse_json(s).value(); };

    struct Case {
        std::string command;
        std::string args;
        std::string error;  // "" for success
    } cases[] = {
        {"generate_solution",
         R"({"problem":)" + problem +
             R"(,"mode":"system-design","model":"m","language":"English","programmingLanguage":"python","designLevel":"Mid","verbosity":"normal"})",
         ""},
        {"generate_solution",
         R"({"problem":)" + problem +
             R"(,"mode":"design","model":"m","language":"English","programmingLanguage":"python","designLevel":"Mid","verbosity":"normal"})",
         "invalid args `mode` for command `generate_solution`: unknown variant `design`, expected `coding` or "
         "`system-design`"},
        {"generate_solution", R"({"problem":)" + problem + R"(,"mode":"coding","model":null})",
         "invalid args `model` for command `generate_solution`: invalid type: null, expected a string"},
        {"generate_solution", R"({"mode":"nonsense"})",
         "invalid args `problem` for command `generate_solution`: command generate_solution missing required key "
         "problem"},
        // the page sends back the solution it shows, tag included
        {"debug_solution",
         R"({"previousSolution":{"type":"coding",)" + coding.substr(1) + R"(,"newProblem":)" + problem +
             R"(,"model":"m","language":"English","programmingLanguage":"python"})",
         ""},
        {"debug_solution", R"({"previousSolution":null,"newProblem":)" + problem + "}",
         "invalid args `previousSolution` for command `debug_solution`: invalid type: null, expected struct "
         "CodingSolution"},
        {"debug_solution", R"({"previousSolution":)" + design + R"(,"newProblem":)" + problem + "}",
         "invalid args `previousSolution` for command `debug_solution`: missing field `code`"},
        {"debug_solution", R"({"previousSolution":)" + coding + R"(,"newProblem":{"title":"T"}})",
         "invalid args `newProblem` for command `debug_solution`: missing field `description`"},
        {"enhance_solution", R"({"newProblem":)" + problem + "}",
         "invalid args `previousSolution` for command `enhance_solution`: command enhance_solution missing "
         "required key previousSolution"},
        {"enhance_solution",
         R"({"previousSolution":{"id":"i","title":"t","problem_statement":"p","data_model":"d","api_design":"a","high_level_diagram":"h"},"newProblem":)" +
             problem + "}",
         "invalid args `previousSolution` for command `enhance_solution`: missing field `detailed_diagram`"},
        {"enhance_solution",
         R"({"previousSolution":{"id":"i","title":"t","problem_statement":"p","data_model":"d","api_design":"a","high_level_diagram":"h","detailed_diagram":"x"},"newProblem":)" +
             problem + R"(,"model":"m","language":"English","designLevel":"Staff"})",
         ""},
        {"enhance_solution", R"({"previousSolution":)" + design + R"(,"newProblem":)" + problem +
                                 R"(,"model":"m","language":"English","programmingLanguage":"python"})",
         "invalid args `designLevel` for command `enhance_solution`: command enhance_solution missing required key "
         "designLevel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::expected<void, std::string> r;
        if (c.command == "generate_solution") {
            auto a = codec::read_args<generation::GenerateSolutionArgs>(parse(c.args), c.command);
            if (!a) r = std::unexpected(a.error());
            else EXPECT_EQ(a->mode, Mode::SystemDesign);
        } else if (c.command == "debug_solution") {
            auto a = codec::read_args<generation::DebugSolutionArgs>(parse(c.args), c.command);
            if (!a) r = std::unexpected(a.error());
            else EXPECT_EQ(a->previous_solution.code, "def two_sum(): pass");
        } else {
            auto a = codec::read_args<generation::EnhanceSolutionArgs>(parse(c.args), c.command);
            if (!a) r = std::unexpected(a.error());
            else EXPECT_EQ(a->design_level, "Staff");
        }
        if (c.error.empty()) EXPECT_TRUE(r) << r.error();
        else EXPECT_EQ(r ? std::string("(accepted)") : r.error(), c.error);
    }
}
