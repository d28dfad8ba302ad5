// What each provider receives from an extraction, and how its replies are
// read; driven through the command bodies against the loopback fakes.
#include <string>

#include <gtest/gtest.h>

#include "extraction/commands.hpp"
#include "extraction/schemas.hpp"
#include "prompts/templates.hpp"
#include "provider_fakes.hpp"
#include "support/secrets.hpp"
#include "util/text.hpp"

using namespace extraction;
using namespace extraction_test;
using support::FakeReply;

namespace {

std::string render(const prompts::LazyTemplate& t, bool user, prompts::Vars vars) {
    auto text = t->render_template(user ? t->user->content : t->system.content, vars);
    EXPECT_TRUE(text.has_value()) << t.path();
    return text ? *text : std::string();
}

prompts::Vars vars(std::string language, std::string_view schema = "", std::optional<std::string> text = {}) {
    prompts::Vars v = prompts::create_extraction_vars(language, schema);
    if (text) v["text"] = *text;
    return v;
}

std::string schema_text(codec::Value (*getter)()) { return codec::to_text(getter()); }

using ExtractionWorkers = ProviderFakes;

}  // namespace

TEST_F(ExtractionWorkers, AnthropicScreenshotRequest) {
    anthropic.enqueue(FakeReply::json(200, claude_reply(problem_json())));
    // coding problems are extracted by the catalogue's coding_extraction model
    auto r = run(page::extract_problem({image_data_url(), "claude-opus-4-6", "French", "coding"}, ep));
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_TRUE(r->problem_found);
    EXPECT_EQ(r->title, "Two Sum");
    EXPECT_EQ(r->constraints, std::vector<std::string>{"n >= 2"});

    ASSERT_EQ(anthropic.request_count(), 1u);
    auto req = anthropic.requests()[0];
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/v1/messages");
    EXPECT_EQ(req.header("x-api-key"), kClaudeKey);
    codec::Value body = body_of(req);
    EXPECT_EQ(at(body, {"model"}).text, "claude-haiku-4-5");
    EXPECT_EQ(at(body, {"max_tokens"}).u, 16000u);  // the catalogue's budget for the model
    EXPECT_EQ(codec::to_text(at(body, {"temperature"})), "0.0");
    EXPECT_EQ(at(body, {"system"}).text, render(prompts::CODING_EXTRACT_IMAGE, false, vars("French")));
    EXPECT_NE(at(body, {"system"}).text.find("French"), std::string::npos);

    const codec::Value& message = at(body, {"messages", "0"});
    EXPECT_EQ(at(body, {"messages"}).items.size(), 1u);
    EXPECT_EQ(at(message, {"role"}).text, "user");
    ASSERT_EQ(at(message, {"content"}).items.size(), 2u);
    EXPECT_EQ(at(message, {"content", "0", "type"}).text, "text");
    EXPECT_EQ(at(message, {"content", "0", "text"}).text, render(prompts::CODING_EXTRACT_IMAGE, true, vars("French")));
    EXPECT_EQ(at(message, {"content", "1", "type"}).text, "image");
    EXPECT_EQ(at(message, {"content", "1", "source", "type"}).text, "base64");
    EXPECT_EQ(at(message, {"content", "1", "source", "media_type"}).text, "image/png");
    EXPECT_EQ(at(message, {"content", "1", "source", "data"}).text, image_base64());

    EXPECT_EQ(at(body, {"output_config", "format", "type"}).text, "json_schema");
    EXPECT_EQ(codec::to_text(at(body, {"output_config", "format", "schema"})),
              schema_text(&get_problem_extraction_schema));
    // nothing else goes to the OpenAI side
    EXPECT_EQ(openai.request_count(), 0u);
}

TEST_F(ExtractionWorkers, OpenAiScreenshotRequestForASystemDesignProblem) {
    openai.enqueue(FakeReply::json(200, openai_reply(problem_json("URL shortener"))));
    // a bare base64 screenshot is taken as PNG; the image goes out re-encoded from its bytes
    auto r = run(page::extract_problem({image_base64(), "gpt-5.2", "English", "system-design"}, ep));
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->title, "URL shortener");

    ASSERT_EQ(openai.request_count(), 1u);
    auto req = openai.requests()[0];
    EXPECT_EQ(req.path, "/v1/chat/completions");
    EXPECT_EQ(req.header("authorization"), "Bearer " + kOpenAiKey);
    codec::Value body = body_of(req);
    EXPECT_EQ(at(body, {"model"}).text, "gpt-5.2");  // the catalogue's design_extraction model
    // gpt-5 models take no temperature and get the budget as max_completion_tokens
    EXPECT_TRUE(at(body, {"temperature"}).is_null());
    EXPECT_EQ(at(body, {"max_completion_tokens"}).u, 32123u);

    ASSERT_EQ(at(body, {"messages"}).items.size(), 2u);
    EXPECT_EQ(at(body, {"messages", "0", "role"}).text, "system");
    EXPECT_EQ(at(body, {"messages", "0", "content"}).text,
              render(prompts::DESIGN_EXTRACT_IMAGE, false, vars("English")));
    EXPECT_EQ(at(body, {"messages", "1", "role"}).text, "user");
    const codec::Value& parts = at(body, {"messages", "1", "content"});
    ASSERT_EQ(parts.items.size(), 2u);
    EXPECT_EQ(at(parts, {"0", "type"}).text, "text");
    EXPECT_EQ(at(parts, {"0", "text"}).text, render(prompts::DESIGN_EXTRACT_IMAGE, true, vars("English")));
    EXPECT_EQ(at(parts, {"1", "type"}).text, "image_url");
    EXPECT_EQ(at(parts, {"1", "image_url", "url"}).text, image_data_url());
    EXPECT_EQ(at(parts, {"1", "image_url", "detail"}).text, "high");

    EXPECT_EQ(at(body, {"response_format", "type"}).text, "json_schema");
    EXPECT_EQ(at(body, {"response_format", "json_schema", "name"}).text, "problem_extraction");
    EXPECT_TRUE(at(body, {"response_format", "json_schema", "strict"}).boolean);
    EXPECT_EQ(codec::to_text(at(body, {"response_format", "json_schema", "schema"})),
              schema_text(&get_problem_extraction_schema));
    EXPECT_EQ(anthropic.request_count(), 0u);
}

TEST_F(ExtractionWorkers, TextRequestsCarryTheTextAndTheFamilysSketchAndSchema) {
    const std::string text = "Given nums and target...\n```python\ndef f(): pass\n```\n";

    // problem text, coding: Anthropic, one text block; a reply's later blocks are not read
    anthropic.enqueue(FakeReply::json(200, claude_reply({problem_json(), "And some prose."})));
    auto p = run(page::extract_problem_from_text({text, "claude-opus-4-6", "English", ""}, ep));
    ASSERT_TRUE(p.has_value()) << p.error();
    codec::Value body = body_of(anthropic.requests().at(0));
    EXPECT_EQ(at(body, {"system"}).text, render(prompts::CODING_EXTRACT_TEXT, false, vars("English", "", text)));
    ASSERT_EQ(at(body, {"messages", "0", "content"}).items.size(), 1u);
    EXPECT_EQ(at(body, {"messages", "0", "content", "0", "text"}).text,
              render(prompts::CODING_EXTRACT_TEXT, true, vars("English", "", text)));
    EXPECT_NE(at(body, {"messages", "0", "content", "0", "text"}).text.find(text), std::string::npos);

    // debug text: the coding_mode model (OpenAI), the debug sketch, the text as plain user content
    next_window();
    openai.enqueue(FakeReply::json(
        200, openai_reply(R"({"user_code":"def f(): pass","language":"python","error_messages":["boom"]})")));
    auto d = run(page::extract_debug_from_text({text, "gpt-5.4", "English"}, ep));
    ASSERT_TRUE(d.has_value()) << d.error();
    EXPECT_EQ(d->user_code, "def f(): pass");
    EXPECT_EQ(d->error_messages, std::vector<std::string>{"boom"});
    body = body_of(openai.requests().at(0));
    EXPECT_EQ(at(body, {"model"}).text, "gpt-5.4");
    EXPECT_EQ(at(body, {"messages", "0", "content"}).text,
              render(prompts::CODING_DEBUG_EXTRACT_TEXT, false, vars("English", kDebugRecordSketch, text)));
    EXPECT_NE(at(body, {"messages", "0", "content"}).text.find(kDebugRecordSketch), std::string::npos);
    EXPECT_TRUE(at(body, {"messages", "1", "content"}).is_string());
    EXPECT_EQ(at(body, {"messages", "1", "content"}).text,
              render(prompts::CODING_DEBUG_EXTRACT_TEXT, true, vars("English", kDebugRecordSketch, text)));
    EXPECT_EQ(at(body, {"response_format", "json_schema", "name"}).text, "debug_extraction");
    EXPECT_EQ(codec::to_text(at(body, {"response_format", "json_schema", "schema"})),
              schema_text(&get_debug_extraction_schema));

    // design enhance from a screenshot: the system_design_mode model, its sketch and schema
    next_window();
    openai.enqueue(FakeReply::json(200, openai_reply(R"({"current_diagram":"graph TD; A-->B","visible_components":["A"]})")));
    auto e = run(page::extract_design_enhance({image_data_url(), "gpt-5.4", "German"}, ep));
    ASSERT_TRUE(e.has_value()) << e.error();
    EXPECT_EQ(e->current_diagram, "graph TD; A-->B");
    body = body_of(openai.requests().at(1));
    EXPECT_EQ(at(body, {"messages", "0", "content"}).text,
              render(prompts::DESIGN_ENHANCE_EXTRACT_IMAGE, false, vars("German", kDesignEnhanceRecordSketch)));
    EXPECT_EQ(at(body, {"messages", "1", "content", "1", "image_url", "url"}).text, image_data_url());
    EXPECT_EQ(at(body, {"response_format", "json_schema", "name"}).text, "design_enhance_extraction");
    EXPECT_EQ(codec::to_text(at(body, {"response_format", "json_schema", "schema"})),
              schema_text(&get_design_enhance_extraction_schema));
}

TEST(ExtractionWorkerSpec, EachKindAndSourceHasItsPromptSchemaAndLabel) {
    using enum ExtractionKind;
    using enum Source;
    // the prompt, by kind and source; for problems by the exact mode too
    struct Case {
        ExtractionKind kind;
        Source source;
        std::string mode;
        const prompts::LazyTemplate* prompt;
    } cases[] = {
        {Problem, Screenshot, "coding", &prompts::CODING_EXTRACT_IMAGE},
        {Problem, Text, "", &prompts::CODING_EXTRACT_TEXT},
        {Problem, Screenshot, "system-design", &prompts::DESIGN_EXTRACT_IMAGE},
        {Problem, Text, "system-design", &prompts::DESIGN_EXTRACT_TEXT},
        {Problem, Text, "System-Design", &prompts::CODING_EXTRACT_TEXT},
        {Debug, Screenshot, "system-design", &prompts::CODING_DEBUG_EXTRACT_IMAGE},
        {Debug, Text, "", &prompts::CODING_DEBUG_EXTRACT_TEXT},
        {DesignEnhance, Screenshot, "", &prompts::DESIGN_ENHANCE_EXTRACT_IMAGE},
        {DesignEnhance, Text, "coding", &prompts::DESIGN_ENHANCE_EXTRACT_TEXT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(worker_spec(c.kind, c.source, c.mode).prompt, &**c.prompt)
            << c.prompt->path() << " for mode '" << c.mode << "'";

    // the rest, by kind alone
    struct Family {
        ExtractionKind kind;
        std::string_view sketch;
        std::string_view schema_name;
        codec::Value (*schema)();
        std::string_view label;
    } families[] = {
        {Problem, "", "problem_extraction", &get_problem_extraction_schema, "extraction"},
        {Debug, kDebugRecordSketch, "debug_extraction", &get_debug_extraction_schema, "debug extraction"},
        {DesignEnhance, kDesignEnhanceRecordSketch, "design_enhance_extraction",
         &get_design_enhance_extraction_schema, "design enhance extraction"},
    };
    for (const auto& f : families) {
        for (Source source : {Screenshot, Text}) {
            WorkerSpec spec = worker_spec(f.kind, source);
            EXPECT_EQ(spec.kind, f.kind);
            EXPECT_EQ(spec.schema_sketch, f.sketch) << f.label;
            EXPECT_EQ(spec.schema_name, f.schema_name) << f.label;
            EXPECT_EQ(codec::to_text(spec.schema()), schema_text(f.schema)) << f.label;
            EXPECT_EQ(spec.record_label, f.label);
        }
        EXPECT_EQ(record_label(f.kind), f.label);
    }
}

TEST_F(ExtractionWorkers, ModelsOutsideTheCatalogueGetTheDefaultBudget) {
    anthropic.enqueue(FakeReply::json(200, claude_reply(problem_json())));
    auto c = run(extract_problem_from_image(kClaudeKey, image_base64(), "claude-experimental", "English", "coding",
                                            ep));
    ASSERT_TRUE(c.has_value()) << c.error();
    codec::Value body = body_of(anthropic.requests().at(0));
    EXPECT_EQ(at(body, {"model"}).text, "claude-experimental");
    EXPECT_EQ(at(body, {"max_tokens"}).u, 32123u);

    next_window();
    openai.enqueue(FakeReply::json(200, openai_reply(problem_json())));
    auto o = run(extract_problem_from_text(kOpenAiKey, "text", "gpt-4o-custom", "English", "coding", ep));
    ASSERT_TRUE(o.has_value()) << o.error();
    body = body_of(openai.requests().at(0));
    EXPECT_EQ(at(body, {"model"}).text, "gpt-4o-custom");
    EXPECT_EQ(at(body, {"max_tokens"}).u, 32123u);
    EXPECT_EQ(codec::to_text(at(body, {"temperature"})), "0.0");
}

TEST_F(ExtractionWorkers, DefaultUserTextWhenTheTemplateHasNoUserSection) {
    auto bare = prompts::PromptTemplate::from_toml(R"(
[meta]
name = "bare"
description = "no user section"
variables = [{ name = "language", description = "answer language", required = false, default = "English" }]

[system]
content = "Extract. Answer in {{language}}."
)");
    ASSERT_TRUE(bare.has_value());
    struct Case {
        ExtractionKind kind;
        models::Provider provider;
        Source source;
        std::string expected;
    } cases[] = {
        {ExtractionKind::Problem, models::Provider::Anthropic, Source::Screenshot,
         "Extract the coding problem from this screenshot. Respond ONLY with valid JSON."},
        {ExtractionKind::Problem, models::Provider::OpenAI, Source::Screenshot,
         "Extract the coding problem from this screenshot."},
        {ExtractionKind::Problem, models::Provider::Anthropic, Source::Text,
         "Extract the coding problem from this text. Respond ONLY with valid JSON."},
        {ExtractionKind::Debug, models::Provider::OpenAI, Source::Text, "Extract the debug context from this text."},
        {ExtractionKind::DesignEnhance, models::Provider::Anthropic, Source::Screenshot,
         "Extract the enhancement context from this screenshot. Respond ONLY with valid JSON."},
        {ExtractionKind::DesignEnhance, models::Provider::OpenAI, Source::Screenshot,
         "Extract the enhancement context from this screenshot."},
    };
    size_t claude_seen = 0, openai_seen = 0;
    for (const auto& c : cases) {
        bool claude = c.provider == models::Provider::Anthropic;
        WorkerSpec spec{c.kind, &*bare, "", &get_problem_extraction_schema, "problem_extraction", "extraction"};
        WorkerCall call{c.provider, c.source, claude ? kClaudeKey : kOpenAiKey,
                        c.source == Source::Screenshot ? image_base64() : "some text", "m", "Spanish", ep};
        (claude ? anthropic : openai)
            .enqueue(FakeReply::json(200, claude ? claude_reply(problem_json()) : openai_reply(problem_json())));
        auto r = run(run_worker<ProblemExtraction>(spec, std::move(call)));
        ASSERT_TRUE(r.has_value()) << r.error();

        codec::Value body = body_of(claude ? anthropic.requests().at(claude_seen++) : openai.requests().at(openai_seen++));
        std::string system = claude ? at(body, {"system"}).text : at(body, {"messages", "0", "content"}).text;
        EXPECT_EQ(system, "Extract. Answer in Spanish.");
        const codec::Value& user = claude ? at(body, {"messages", "0", "content", "0", "text"})
                                  : c.source == Source::Text ? at(body, {"messages", "1", "content"})
                                                             : at(body, {"messages", "1", "content", "0", "text"});
        EXPECT_EQ(user.text, c.expected);
        // the screenshot still travels in the same message
        if (c.source == Source::Screenshot) {
            const codec::Value& image = claude ? at(body, {"messages", "0", "content", "1", "type"})
                                               : at(body, {"messages", "1", "content", "1", "type"});
            EXPECT_EQ(image.text, claude ? "image" : "image_url");
        }
    }
}

TEST_F(ExtractionWorkers, RepliesThatAreNotRecords) {
    const std::string fenced = "```json\n" + problem_json() + "\n```";
    const std::string truncated =
        "Response was truncated due to token limit. The problem may be too complex. Try capturing a smaller portion "
        "of the screen or simplifying the problem. (finish_reason: length)";
    // coding problems go to Anthropic, system-design problems to OpenAI (catalogue defaults)
    struct Case {
        std::string name;
        bool claude;
        FakeReply reply;
        std::string error;       // exact, or the beginning when `content` is set
        std::string content;     // the whole reply text quoted at the end
    } cases[] = {
        {"fenced, Anthropic", true, FakeReply::json(200, claude_reply(fenced)),
         "Failed to parse extraction result: ", fenced},
        {"prose after the JSON, OpenAI", false, FakeReply::json(200, openai_reply(problem_json() + "\nHope this helps!")),
         "Failed to parse extraction result: ", problem_json() + "\nHope this helps!"},
        {"no content blocks", true, FakeReply::json(200, claude_reply({})), "Claude API returned no text content", ""},
        {"refusal with content", false,
         FakeReply::json(200, openai_reply(problem_json(), "stop", "I can't help with that.")),
         "OpenAI refused the request: I can't help with that.", ""},
        {"cut at the token limit", false, FakeReply::json(200, openai_reply("", "length")), truncated, ""},
        {"empty content", false, FakeReply::json(200, openai_reply(std::nullopt, "stop")),
         "OpenAI returned empty content (finish_reason: stop)", ""},
        {"no choices", false, FakeReply::json(200, openai_reply(std::nullopt, "stop", std::nullopt, true)),
         "OpenAI API returned no choices", ""},
    };
    for (auto& c : cases) {
        next_window();
        (c.claude ? anthropic : openai).enqueue(c.reply);
        auto r = run(page::extract_problem(
            {image_base64(), c.claude ? "claude-opus-4-6" : "gpt-5.4", "English", c.claude ? "coding" : "system-design"},
            ep));
        ASSERT_FALSE(r.has_value()) << c.name;
        if (c.content.empty()) {
            EXPECT_EQ(r.error(), c.error) << c.name;
        } else {
            EXPECT_TRUE(r.error().starts_with(c.error)) << c.name << ": " << r.error();
            EXPECT_TRUE(r.error().ends_with(". Content: " + c.content)) << c.name << ": " << r.error();
            EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
        }
    }
    // none of these is worth a second model
    EXPECT_EQ(anthropic.request_count(), 2u);
    EXPECT_EQ(openai.request_count(), 5u);
}

// A record cut at the model's output limit, or refused, says so rather than
// failing to parse: the truncation text of an empty cut reply, the refusal
// in the model's words.
TEST_F(ExtractionWorkers, CutOrRefusedRecordsSaySo) {
    const std::string truncated =
        "Response was truncated due to token limit. The problem may be too complex. Try capturing a smaller portion "
        "of the screen or simplifying the problem.";
    const std::string cut = problem_json().substr(0, 40);
    auto claude_ending = [](std::string_view text, std::string_view stop_reason) {
        std::string body = text.empty() ? claude_reply({}) : claude_reply(text);
        body.replace(body.find("end_turn"), 8, stop_reason);
        return FakeReply::json(200, body);
    };
    struct Case {
        std::string name;
        bool claude;
        FakeReply reply;
        std::string error;
    } cases[] = {
        {"Anthropic output limit", true, claude_ending(cut, "max_tokens"), truncated + " (stop_reason: max_tokens)"},
        {"Anthropic output limit before any text", true, claude_ending("", "max_tokens"),
         truncated + " (stop_reason: max_tokens)"},
        {"Anthropic refusal", true, claude_ending("I can't help with that. " + kClaudeKey, "refusal"),
         "Claude refused the request: I can't help with that. [redacted]"},
        {"Anthropic refusal without words", true, claude_ending("", "refusal"), "Claude refused the request"},
        {"OpenAI output limit with content", false, FakeReply::json(200, openai_reply(cut, "length")),
         truncated + " (finish_reason: length)"},
        {"Anthropic context window", true, claude_ending(cut, "model_context_window_exceeded"),
         "The answer of claude-haiku-4-5 was cut off: the model's context window was exceeded "
         "(stop_reason: model_context_window_exceeded)"},
        {"OpenAI content filter with content", false, FakeReply::json(200, openai_reply(cut, "content_filter")),
         "The answer of gpt-5.2 was stopped by the provider's content filter (finish_reason: content_filter)"},
        {"OpenAI content filter without content", false,
         FakeReply::json(200, openai_reply(std::nullopt, "content_filter")),
         "The answer of gpt-5.2 was stopped by the provider's content filter (finish_reason: content_filter)"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        next_window();
        (c.claude ? anthropic : openai).enqueue(c.reply);
        auto r = run(page::extract_problem({image_base64(), c.claude ? "claude-opus-4-6" : "gpt-5.4", "English",
                                            c.claude ? "coding" : "system-design"},
                                           ep));
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.error);
    }
}

// Every error text that quotes what a provider sent back masks the key the
// request carried, an echo cut inside it included.
TEST_F(ExtractionWorkers, ErrorTextsQuotingTheKeyMaskIt) {
    const std::string& ck = support::kCanaryClaudeKey;
    const std::string& ok = support::kCanaryOpenAiKey;
    TestKeys::set(ck, ok);
    const std::string ck_cut = ck.substr(0, ck.size() - 4), ok_cut = ok.substr(0, ok.size() - 4);
    struct Case {
        std::string name;
        bool claude;
        FakeReply reply;
    } cases[] = {
        {"error body, cut echo", true, FakeReply::json(400, R"({"error":{"message":"x-api-key: )" + ck_cut + "\"}}")},
        {"reply that is no record", true, FakeReply::json(200, claude_reply("{\"title\": 1, \"k\": \"" + ck + "\"}"))},
        {"error body, cut echo", false, FakeReply::json(401, R"({"error":{"message":"Bearer )" + ok_cut)},
        {"refusal", false, FakeReply::json(200, openai_reply(std::nullopt, "stop", "I won't use " + ok_cut))},
        {"reply that is no record", false, FakeReply::json(200, openai_reply("{\"title\": \"" + ok + "\"}"))},
        {"completion its reader cannot place", false,
         FakeReply::json(
             200, R"({"id":"c","object":"chat.completion","created":")" + ok_cut + R"(","model":"m","choices":[]})")},
        // the key in the escapes a gateway may write it in
        {"error body, \\u-escaped", true,
         FakeReply::json(400, R"({"error":{"message":"x-api-key: )" + support::u_escaped(ck) + "\"}}")},
        {"error body, HTML references", true,
         FakeReply::text(400, "<html><title>bad key " + support::html_decimal(ck_cut) + "</title></html>")},
        {"error body, %XX", false, FakeReply::text(401, "rejected ?key=" + support::percent_encoded(ok))},
        {"error body, HTML references", false,
         FakeReply::text(403, "<p>key &#x27;" + support::html_hex(ok) + "&#x27;</p>")},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name + (c.claude ? ", Anthropic" : ", OpenAI"));
        next_window();
        (c.claude ? anthropic : openai).enqueue(c.reply);
        auto r = run(page::extract_problem(
            {image_base64(), c.claude ? "claude-opus-4-6" : "gpt-5.4", "English", c.claude ? "coding" : "system-design"},
            ep));
        ASSERT_FALSE(r.has_value());
        EXPECT_NE(r.error().find(util::kSecretMask), std::string::npos) << r.error();
        EXPECT_LT(support::longest_run_in_any_reading(r.error(), ck), util::kSecretRun) << r.error();
        EXPECT_LT(support::longest_run_in_any_reading(r.error(), ok), util::kSecretRun) << r.error();
    }
}

TEST_F(ExtractionWorkers, FamiliesNameTheirRecordInTheParseError) {
    const std::string fenced = "```\n{}\n```";
    openai.enqueue(FakeReply::json(200, openai_reply(fenced)));
    auto d = run(page::extract_debug({image_base64(), "gpt-5.4", "English"}, ep));
    ASSERT_FALSE(d.has_value());
    EXPECT_TRUE(d.error().starts_with("Failed to parse debug extraction result: ")) << d.error();
    EXPECT_TRUE(d.error().ends_with(". Content: " + fenced)) << d.error();

    next_window();
    openai.enqueue(FakeReply::json(200, openai_reply("[1]")));
    auto e = run(page::extract_design_enhance_from_text({"t", "gpt-5.4", "English"}, ep));
    ASSERT_FALSE(e.has_value());
    EXPECT_TRUE(e.error().starts_with("Failed to parse design enhance extraction result: ")) << e.error();

    // a problem record is read by the design-enhance rules, not refused for its shape
    next_window();
    openai.enqueue(FakeReply::json(200, openai_reply(problem_json())));
    auto ok = run(page::extract_design_enhance_from_text({"t", "gpt-5.4", "English"}, ep));
    ASSERT_TRUE(ok.has_value()) << ok.error();
    EXPECT_EQ(ok->title, "Two Sum");
    EXPECT_TRUE(ok->visible_components.empty());
}

TEST_F(ExtractionWorkers, KeysAndImagesAreCheckedBeforeAnyRequest) {
    struct Case {
        std::string name;
        std::string key;
        std::string input;
        std::string model;
        std::string error;
    } cases[] = {
        {"OpenAI key to Anthropic", kOpenAiKey, image_base64(), "claude-haiku-4-5",
         "Invalid Claude API key format. Claude API keys should start with 'sk-ant-'"},
        {"Anthropic key with a line break", kClaudeKey + "\n", image_base64(), "claude-haiku-4-5",
         "Invalid Claude API key format"},
        {"short OpenAI key", "sk-short", image_base64(), "gpt-5.2", "API key is too short to be valid"},
        {"OpenAI key with a control byte", kOpenAiKey + "\x01", image_base64(), "gpt-5.2",
         "API error: 0 - Invalid API key format"},
        {"broken data URL", kClaudeKey, "data:image/png;base64", "claude-haiku-4-5", "Invalid data URL format"},
    };
    EXPECT_EQ(cases[0].error.size(), 74u);
    for (const auto& c : cases) {
        next_window();
        auto r = run(extract_problem_from_image(c.key, c.input, c.model, "English", "coding", ep));
        EXPECT_EQ(error_of(r), c.error) << c.name;
    }
    EXPECT_EQ(anthropic.request_count(), 0u);
    EXPECT_EQ(openai.request_count(), 0u);
}
