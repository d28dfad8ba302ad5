// The extraction commands around the workers: which model extracts, key
// resolution, the fallback model, the text limit and the shared rate limit.
#include <string>

#include <gtest/gtest.h>

#include "codec/args.hpp"
#include "extraction/commands.hpp"
#include "extraction/schemas.hpp"
#include "models/catalogue.hpp"
#include "provider_fakes.hpp"
#include "support/log_capture.hpp"

using namespace extraction;
using namespace extraction_test;
using support::FakeReply;

namespace {

using ExtractionCommands = ProviderFakes;

// Reduces a result of any record type to text, with an empty string for success, so that table
// rows with different types can share one function signature.
template <class R>
std::string error_or_empty(const std::expected<R, std::string>& r) {
    return r ? std::string() : r.error();
}

// The number is the one shown to the user, which is not exactly the time left; the rate limit test
// below works through the values.
std::string wait_message(int n) {
    return "Please wait " + std::to_string(n) + " seconds before making another extraction request";
}

}  // namespace

TEST(ExtractionModel, ChoiceByKindModeAndCatalogueEntries) {
    // Each primary name is unique, so the returned string tells which entry was chosen. The second
    // value of each pair plays no part here.
    models::DefaultPair coding{"coding-primary", "x"}, design{"design-primary", "x"};
    models::DefaultPair coding_ex{"coding-extraction", "x"}, design_ex{"design-extraction", "x"},
        extraction{"extraction", "x"};
    models::SmartDefaults all{coding, design, coding_ex, design_ex, extraction};
    // Together with the next set this walks the chain for coding problems: the coding extraction
    // entry, then the general extraction entry, then the primary of the coding mode.
    models::SmartDefaults no_coding_ex{coding, design, std::nullopt, design_ex, extraction};
    models::SmartDefaults bare{coding, design, std::nullopt, std::nullopt, std::nullopt};

    struct Case {
        const models::SmartDefaults* defaults;
        ExtractionKind kind;
        std::string mode;
        std::string model;
    } cases[] = {
        {&all, ExtractionKind::Problem, "coding", "coding-extraction"},
        {&all, ExtractionKind::Problem, "system-design", "design-extraction"},
        // only the exact spelling picks the design chain
        {&all, ExtractionKind::Problem, "System-Design", "coding-extraction"},
        {&all, ExtractionKind::Problem, "system_design", "coding-extraction"},
        {&all, ExtractionKind::Problem, "system-design ", "coding-extraction"},
        {&all, ExtractionKind::Problem, "", "coding-extraction"},
        // missing entries fall back in order
        {&no_coding_ex, ExtractionKind::Problem, "coding", "extraction"},
        {&bare, ExtractionKind::Problem, "coding", "coding-primary"},
        {&bare, ExtractionKind::Problem, "system-design", "design-primary"},
        // debug and enhance always use the mode defaults
        {&all, ExtractionKind::Debug, "", "coding-primary"},
        {&all, ExtractionKind::Debug, "system-design", "coding-primary"},
        {&all, ExtractionKind::DesignEnhance, "", "design-primary"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_extraction_model(*c.defaults, c.kind, c.mode), c.model)
            << static_cast<int>(c.kind) << " '" << c.mode << "'";
}

// The catalogue decides which model extracts. The model picked on the page only decides whether
// the other provider gets a warm-up request.
TEST_F(ExtractionCommands, TheSelectedModelOnlyWarmsUpTheOtherProvider) {
    const auto& d = models::get_models_config().defaults;
    ASSERT_TRUE(d.coding_extraction.has_value());
    // The request counts below hold only if coding problems are extracted by a Claude model, so a
    // changed catalogue should stop the test here.
    ASSERT_TRUE(models::is_claude_model(d.coding_extraction->primary));
    // Anything but a POST gets a 405 and is still recorded, so a stray warm-up to this provider
    // would show in the request count.
    anthropic.set_handler([](const support::RecordedRequest& r) {
        return r.method == "POST" ? FakeReply::json(200, claude_reply(problem_json())) : FakeReply::text(405, "");
    });
    openai.set_handler([](const support::RecordedRequest&) {
        return FakeReply::json(200, R"({"object":"list","data":[]})");
    });

    // same provider as the extraction model: no warm-up
    ASSERT_TRUE(ok(run(page::extract_problem({image_base64(), "claude-opus-4-6", "English", "coding"}, ep))));
    // the other provider: one GET of its model list with its key; an empty id counts as OpenAI
    for (std::string selected : {"gpt-5.4", ""}) {
        // Moves past the rate limit window of the previous extraction, which would otherwise
        // refuse this one.
        next_window();
        ASSERT_TRUE(ok(run(page::extract_problem({image_base64(), selected, "English", "coding"}, ep))));
    }
    // The warm-up is not part of the extraction's result, so both have to arrive before the key is
    // removed and the requests are counted.
    ASSERT_TRUE(openai.wait_for_requests(2));
    // no key for the other provider: no warm-up
    TestKeys::set(kClaudeKey, std::nullopt);
    next_window();
    ASSERT_TRUE(ok(run(page::extract_problem({image_base64(), "gpt-5.2", "English", "coding"}, ep))));

    // whatever the user picked, coding problems were extracted by coding_extraction's model
    auto posts = with_method(anthropic, "POST");
    // Four extractions: one with the Claude selection, two in the loop and one without an OpenAI
    // key.
    ASSERT_EQ(posts.size(), 4u);
    for (const auto& req : posts) EXPECT_EQ(at(body_of(req), {"model"}).text, d.coding_extraction->primary);
    EXPECT_EQ(anthropic.request_count(), 4u);  // no warm-up went to the extraction provider
    auto gets = openai.requests();
    // Only the two calls in the loop caused a warm-up; the Claude selection and the call without a
    // key added none.
    ASSERT_EQ(gets.size(), 2u);
    for (const auto& req : gets) {
        EXPECT_EQ(req.method, "GET");
        EXPECT_EQ(req.path, "/v1/models");
        EXPECT_EQ(req.header("authorization"), "Bearer " + kOpenAiKey);
    }
}

TEST_F(ExtractionCommands, DebugAndEnhanceUseTheModeDefaults) {
    const auto& d = models::get_models_config().defaults;
    // An empty object is a valid answer for both commands, so the test needs no record contents.
    openai.set_handler([](const support::RecordedRequest&) { return FakeReply::json(200, openai_reply("{}")); });
    ASSERT_TRUE(ok(run(page::extract_debug({image_base64(), "gpt-5.2", "English"}, ep))));
    next_window();
    ASSERT_TRUE(ok(run(page::extract_design_enhance_from_text({"text", "gpt-5.2", "English"}, ep))));
    auto posts = with_method(openai, "POST");
    ASSERT_EQ(posts.size(), 2u);
    // coding_mode and system_design_mode, although extraction defaults exist
    EXPECT_EQ(at(body_of(posts[0]), {"model"}).text, d.coding_mode.primary);
    EXPECT_EQ(at(body_of(posts[1]), {"model"}).text, d.system_design_mode.primary);
}

// The fallback belongs to the extraction model, not to the model the user picked. A 529 from the
// primary moves the same input to the other provider, which gets its own key and its own token
// budget.
TEST_F(ExtractionCommands, RetryableFailureTriesTheFallbackOnceWithItsOwnKey) {
    support::LogCapture logs;
    anthropic.enqueue(FakeReply::json(529, R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"));
    openai.enqueue(FakeReply::json(200, openai_reply(problem_json("From the fallback"))));
    auto r = run(page::extract_problem({image_base64(), "claude-opus-4-6", "English", "coding"}, ep));
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->title, "From the fallback");

    // One request each: the overloaded provider is not asked a second time before the fallback
    // runs.
    ASSERT_EQ(anthropic.request_count(), 1u);
    ASSERT_EQ(openai.request_count(), 1u);
    auto req = openai.requests()[0];
    EXPECT_EQ(req.header("authorization"), "Bearer " + kOpenAiKey);
    codec::Value body = body_of(req);
    EXPECT_EQ(at(body, {"model"}).text, "gpt-5.4");  // claude-haiku-4-5's catalogue fallback
    // the same input, and the fallback's own budget
    EXPECT_EQ(at(body, {"messages", "1", "content", "1", "image_url", "url"}).text, image_data_url());
    EXPECT_EQ(at(body, {"max_completion_tokens"}).u, 32123u);

    // The warning names the primary model and carries its error text, so that a successful
    // fallback still leaves a trace of the failure.
    EXPECT_EQ(logs.count(logx::Level::Warn, "Primary extraction model 'claude-haiku-4-5' failed (Claude API error (529"), 1u);
    EXPECT_EQ(logs.count(logx::Level::Warn, "falling back to 'gpt-5.4'"), 1u);
    // Provider errors are copied into the log, so each captured line is searched for both keys.
    for (const auto& line : logs.lines()) {
        EXPECT_EQ(line.message.find(kClaudeKey), std::string::npos);
        EXPECT_EQ(line.message.find(kOpenAiKey), std::string::npos);
    }
}

// Covers the opposite direction, from OpenAI to Anthropic, for the two kinds that have their own
// worker, prompt and schema.
TEST_F(ExtractionCommands, DebugAndEnhanceFallBackToTheirAnthropicWorkers) {
    support::LogCapture logs;
    // the client does not retry a 400; its text still names a transient fault
    const std::string overloaded = R"({"error":{"message":"The server is overloaded, try again"}})";
    // The decision to fall back looks at the error text and not just at the status: this 400
    // mentions an overload and falls back, while the 400 with "invalid request" in a later test
    // does not.
    openai.set_handler([&](const support::RecordedRequest&) { return FakeReply::json(400, overloaded); });
    anthropic.enqueue(FakeReply::json(200, claude_reply(R"({"stack_trace":"at main.py line 3"})")));
    auto d = run(page::extract_debug({image_base64(), "gpt-5.4", "English"}, ep));
    ASSERT_TRUE(ok(d));
    EXPECT_EQ(d->stack_trace, "at main.py line 3");

    next_window();
    anthropic.enqueue(FakeReply::json(200, claude_reply(R"({"new_requirements":["multi-region"]})")));
    auto e = run(page::extract_design_enhance_from_text({"the design so far", "gpt-5.4", "English"}, ep));
    ASSERT_TRUE(ok(e));
    EXPECT_EQ(e->new_requirements, std::vector<std::string>{"multi-region"});

    // One request for each command, which shows that the client did not repeat the 400 by itself.
    EXPECT_EQ(openai.request_count(), 2u);
    auto reqs = anthropic.requests();
    ASSERT_EQ(reqs.size(), 2u);
    // Requests are recorded in order of arrival, so the debug call comes first.
    codec::Value debug = body_of(reqs[0]), enhance = body_of(reqs[1]);
    EXPECT_EQ(reqs[0].header("x-api-key"), kClaudeKey);
    EXPECT_EQ(at(debug, {"model"}).text, "claude-opus-4-6");
    EXPECT_EQ(at(debug, {"max_tokens"}).u, 32123u);
    // The prompt has to describe the debug record and the request has to carry the debug schema. A
    // fallback that reused the problem worker would fail here.
    EXPECT_NE(at(debug, {"system"}).text.find(std::string("matching exactly: ") + std::string(kDebugRecordSketch)),
              std::string::npos);
    EXPECT_EQ(at(debug, {"messages", "0", "content", "1", "type"}).text, "image");
    EXPECT_EQ(codec::to_text(at(debug, {"output_config", "format", "schema"})),
              codec::to_text(get_debug_extraction_schema()));

    EXPECT_NE(at(enhance, {"system"}).text.find(kDesignEnhanceRecordSketch), std::string::npos);
    // Text input produces a single content item, with no image beside it.
    ASSERT_EQ(at(enhance, {"messages", "0", "content"}).items.size(), 1u);
    EXPECT_NE(at(enhance, {"messages", "0", "content", "0", "text"}).text.find("the design so far"), std::string::npos);
    EXPECT_EQ(codec::to_text(at(enhance, {"output_config", "format", "schema"})),
              codec::to_text(get_design_enhance_extraction_schema()));

    // The two warnings differ in the name of the extraction kind, so each is expected once, while
    // the shared ending about the fallback model is expected twice.
    EXPECT_EQ(logs.count(logx::Level::Warn, "Primary debug extraction model 'gpt-5.4' failed (OpenAI API error: API "
                                            "error: 400 Bad Request - "),
              1u);
    EXPECT_EQ(logs.count(logx::Level::Warn, "Primary design enhance extraction model 'gpt-5.4' failed ("), 1u);
    EXPECT_EQ(logs.count(logx::Level::Warn, "falling back to 'claude-opus-4-6'"), 2u);
}

TEST_F(ExtractionCommands, FallbackFailureIsTheAnswerAndNoThirdModelIsTried) {
    // A 503 is retryable and leads to the fallback. The 400 queued next is the fallback's own
    // failure, and that one reaches the caller.
    anthropic.enqueue(FakeReply::text(503, "upstream down"));
    openai.enqueue(FakeReply::json(400, R"({"error":{"message":"bad schema"}})"));
    auto r = run(page::extract_problem_from_text({"text", "claude-opus-4-6", "English", "coding"}, ep));
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("OpenAI API error: API error: 400")) << r.error();
    EXPECT_EQ(r.error().find("upstream down"), std::string::npos);  // the primary error is dropped
    // gpt-5.4 has a fallback of its own; it is not tried
    EXPECT_EQ(anthropic.request_count(), 1u);
    EXPECT_EQ(openai.request_count(), 1u);
}

// A fallback needs two things: an error that counts as transient and a key for the fallback's
// provider. Each row takes one of them away.
TEST_F(ExtractionCommands, NoFallbackWithoutARetryableErrorOrAKey) {
    support::LogCapture logs;
    // When the fallback has no key, the caller gets the primary error unchanged and hears nothing
    // about the missing OpenAI key.
    const std::string primary_503 = "Claude API error (503 Service Unavailable): upstream down";
    struct Case {
        std::string name;
        FakeReply reply;
        bool openai_key;
        std::string error;
    } cases[] = {
        {"not retryable", FakeReply::text(400, "invalid request"), true,
         "Claude API error (400 Bad Request): invalid request"},
        {"fallback provider without key", FakeReply::text(503, "upstream down"), false, primary_503},
    };
    for (auto& c : cases) {
        next_window();
        // The Claude key is present in both rows, so the primary request goes out each time.
        TestKeys::set(kClaudeKey, c.openai_key ? std::optional(kOpenAiKey) : std::nullopt);
        anthropic.enqueue(c.reply);
        // The selected model has the same provider as the extraction model, so no warm-up can blur
        // the OpenAI count of zero below.
        auto r = run(page::extract_problem({image_base64(), "claude-opus-4-6", "English", "coding"}, ep));
        EXPECT_EQ(error_of(r), c.error) << c.name;
    }
    EXPECT_EQ(anthropic.request_count(), 2u);
    EXPECT_EQ(openai.request_count(), 0u);
    // A fallback that cannot run is not announced in the log either.
    EXPECT_EQ(logs.count(logx::Level::Warn, "falling back"), 0u);
}

// The key check comes before the request and before the rate limit is touched, and a missing
// primary key does not count as a reason to fall back.
TEST_F(ExtractionCommands, MissingKeyFailsBeforeAnythingElse) {
    // an OpenAI key exists, and haiku's fallback is an OpenAI model: still no extraction
    TestKeys::set(std::nullopt, kOpenAiKey);
    auto r = run(page::extract_problem({image_base64(), "claude-opus-4-6", "English", "coding"}, ep));
    EXPECT_EQ(error_of(r), "No Claude API key found (test)");
    EXPECT_EQ(anthropic.request_count(), 0u);
    EXPECT_EQ(openai.request_count(), 0u);

    // no rate-limit window was started: an immediate retry with a key goes through
    TestKeys::set(kClaudeKey, kOpenAiKey);
    anthropic.enqueue(FakeReply::json(200, claude_reply(problem_json())));
    auto ok = run(page::extract_problem({image_base64(), "claude-opus-4-6", "English", "coding"}, ep));
    EXPECT_TRUE(ok.has_value()) << ok.error();
}

TEST_F(ExtractionCommands, TextLimitIsCountedInBytes) {
    // The limit itself is still allowed; one byte more is refused.
    const std::string at_limit(kMaxTextBytes, 'a');
    const std::string over_limit(kMaxTextBytes + 1, 'a');
    // Each letter takes two bytes in UTF-8, so this text is over the limit in bytes but only about
    // half of it in characters. A limit counted in characters would let it through.
    const std::string multibyte = [] {
        std::string s;
        for (int i = 0; i < 25601; ++i) s += "\xC3\xA9";  // 25601 letters, 51202 bytes
        return s;
    }();

    anthropic.enqueue(FakeReply::json(200, claude_reply(problem_json())));
    auto ok = run(page::extract_problem_from_text({at_limit, "claude-opus-4-6", "English", "coding"}, ep));
    EXPECT_TRUE(ok.has_value()) << ok.error();
    EXPECT_EQ(anthropic.request_count(), 1u);

    next_window();
    auto r = run(page::extract_problem_from_text({over_limit, "claude-opus-4-6", "English", "coding"}, ep));
    // The problem command speaks of clipboard text, while the debug and design commands just say
    // text.
    EXPECT_EQ(error_of(r), "Clipboard text too large (51201 bytes). Maximum allowed: 51200 bytes (50KB)");
    // There is no next_window between the refused calls: if a refusal opened a window, this call
    // would return the wait message instead of the size error.
    auto d = run(page::extract_debug_from_text({multibyte, "gpt-5.4", "English"}, ep));
    EXPECT_EQ(error_of(d), "Text too large (51202 bytes). Maximum allowed: 51200 bytes (50KB)");
    auto e = run(page::extract_design_enhance_from_text({over_limit, "gpt-5.4", "English"}, ep));
    EXPECT_EQ(error_of(e), "Text too large (51201 bytes). Maximum allowed: 51200 bytes (50KB)");
    // Still the one request from the text at the limit, so the size is checked before anything is
    // sent.
    EXPECT_EQ(anthropic.request_count(), 1u);
    EXPECT_EQ(openai.request_count(), 0u);

    // refused texts started no window
    openai.enqueue(FakeReply::json(200, openai_reply("{}")));
    auto after = run(page::extract_debug_from_text({"short", "gpt-5.4", "English"}, ep));
    EXPECT_TRUE(after.has_value()) << after.error();
}

// All six commands share one window. Each takes a turn at opening it, and the other five must then
// be refused.
TEST_F(ExtractionCommands, OneRateLimitAcrossAllSixCommands) {
    // The problem record answers the debug and design commands as well; fields that those records
    // do not have are no error.
    anthropic.set_handler([](const support::RecordedRequest&) { return FakeReply::json(200, claude_reply(problem_json())); });
    openai.set_handler([](const support::RecordedRequest&) { return FakeReply::json(200, openai_reply(problem_json())); });
        // each command, by index: the error text, or "ok"
    auto call = [&](int i) -> std::string {
        // A generic lambda, because the commands return different record types.
        auto text = [](const auto& r) { return r ? std::string("ok") : r.error(); };
        switch (i) {
            case 0: return text(run(page::extract_problem({image_base64(), "claude-opus-4-6", "English", "coding"}, ep)));
            case 1: return text(run(page::extract_problem_from_text({"t", "gpt-5.4", "English", "system-design"}, ep)));
            case 2: return text(run(page::extract_debug({image_base64(), "gpt-5.4", "English"}, ep)));
            case 3: return text(run(page::extract_debug_from_text({"t", "gpt-5.4", "English"}, ep)));
            case 4: return text(run(page::extract_design_enhance({image_base64(), "gpt-5.4", "English"}, ep)));
            default: return text(run(page::extract_design_enhance_from_text({"t", "gpt-5.4", "English"}, ep)));
        }
    };
    for (int first = 0; first < 6; ++first) {
        // The last accepted call of the previous round opened a window of its own, which has to
        // pass first.
        next_window();
        ASSERT_EQ(call(first), "ok") << first;
        // every other command is refused inside the window, which the refusals do not renew
        for (int other = 0; other < 6; ++other) {
            if (other == first) continue;
            // The fake clock has not moved since the accepted call. The values fit a window of 2
            // seconds and a message giving the whole seconds left plus one: 2 left gives 3, and
            // 0.5 left, as below, gives 1.
            EXPECT_EQ(call(other), wait_message(3)) << first << " then " << other;
        }
        clock.advance(1500ms);
        // The modulo wraps the last command round to the first, so this is always a different
        // command from the one that opened the window.
        EXPECT_EQ(call((first + 1) % 6), wait_message(1));
        clock.advance(500ms);
        // Two seconds after the accepted call. Had one of the refusals in between restarted the
        // window, this would still be refused.
        EXPECT_EQ(call((first + 1) % 6), "ok");
    }
    // Six rounds with two accepted calls each. Refused calls send nothing.
    EXPECT_EQ(anthropic.request_count() + openai.request_count(), 12u);
}

// The window opens when a request goes out, whatever its outcome. A missing key or an oversized
// text returns earlier and leaves it closed.
TEST_F(ExtractionCommands, AFailedRequestStillConsumesTheWindow) {
    anthropic.enqueue(FakeReply::text(400, "invalid request"));
    auto r = run(page::extract_problem({image_base64(), "claude-opus-4-6", "English", "coding"}, ep));
    ASSERT_FALSE(r.has_value());
    auto again = run(page::extract_problem({image_base64(), "claude-opus-4-6", "English", "coding"}, ep));
    EXPECT_EQ(error_of(again), wait_message(3));
    EXPECT_EQ(anthropic.request_count(), 1u);
}

TEST(ExtractionArgs, ReadFromThePagesArgumentObject) {
    auto parse = [](std::string_view json) { return codec::parse_json(json).value(); };
    // The page sends imageData in camel case, which is read into image_data, and the unknown key
    // extra is ignored.
    auto problem = codec::read_args<ImageExtractionArgs>(
        parse(R"({"imageData":"AAAA","model":"gpt-5.4","language":"English","mode":"coding","extra":1})"),
        "extract_problem");
    ASSERT_TRUE(ok(problem));
    EXPECT_EQ(problem->image_data, "AAAA");
    EXPECT_EQ(problem->mode, "coding");
    // the debug and design-enhance commands take no mode: one sent is not read
    auto debug = codec::read_args<TextInputArgs>(parse(R"({"text":"t","model":"m","language":"English","mode":5})"),
                                                 "extract_debug_from_text");
    ASSERT_TRUE(ok(debug));
    EXPECT_EQ(debug->text, "t");

    struct Case {
        // A plain function pointer: the lambdas capture nothing, and each row fixes its own
        // argument type and command name.
        std::string (*read)(const codec::Value&);  // the error, or ""
        std::string json;
        std::string error;  // the beginning of it
    } cases[] = {
        {[](const codec::Value& v) {
             return error_or_empty(codec::read_args<ImageExtractionArgs>(v, "extract_problem"));
         },
         R"({"imageData":"A","model":"m","language":"English"})",
         "invalid args `mode` for command `extract_problem`: command extract_problem missing required key mode"},
        {[](const codec::Value& v) {
             return error_or_empty(codec::read_args<TextExtractionArgs>(v, "extract_problem_from_text"));
         },
         R"({"model":"m","language":"English","mode":"coding"})",
         "invalid args `text` for command `extract_problem_from_text`: command extract_problem_from_text missing "
         "required key text"},
        {[](const codec::Value& v) {
             return error_or_empty(codec::read_args<ImageInputArgs>(v, "extract_design_enhance"));
         },
         R"({"imageData":"A","model":5,"language":"English"})",
         "invalid args `model` for command `extract_design_enhance`: invalid type: integer `5`, expected a string"},
        {[](const codec::Value& v) { return error_or_empty(codec::read_args<ImageInputArgs>(v, "extract_debug")); },
         R"({"imageData":null,"model":"m","language":"English"})",
         "invalid args `imageData` for command `extract_debug`: invalid type: null"},
    };
    for (const auto& c : cases) {
        // Success would yield an empty string, which matches none of the expected beginnings.
        std::string error = c.read(parse(c.json));
        // Only the beginning is compared, which lets the null row leave out the rest of the
        // message.
        EXPECT_TRUE(error.starts_with(c.error) && !error.empty()) << c.json << ": " << error;
    }
}

// Follows one call from the page's JSON through argument reading and the provider's reply to the
// JSON handed back. The image arrives as a data URL here, where the other tests pass bare base64.
TEST_F(ExtractionCommands, FromThePagesArgumentsToTheAnswer) {
    anthropic.enqueue(FakeReply::json(200, claude_reply(problem_json())));
    auto args = codec::read_args<ImageExtractionArgs>(
        codec::parse_json(R"({"imageData":")" + image_data_url() +
                          R"(","model":"claude-sonnet-4-5","language":"English","mode":"coding"})")
            .value(),
        "extract_problem");
    ASSERT_TRUE(ok(args));
    auto record = run(page::extract_problem(std::move(*args), ep));
    ASSERT_TRUE(ok(record));
    // The exact text matters: keys are in snake case and in a fixed order, and empty lists are
    // written out, not left off.
    EXPECT_EQ(codec::to_json(*record),
              R"({"problem_found":true,"title":"Two Sum","description":"Find two numbers that add up to a target.",)"
              R"("constraints":["n >= 2"],"examples":[],"test_cases":[],"missing_info":[],"inferred_parts":[]})");
}
