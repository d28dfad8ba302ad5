/*
 * Pins the exact JSON text that request records turn into, what completion replies parse into, the
 * wording of errors, and which keys a client accepts. Requests go through body, which builds a
 * ChatCompletionRequest from messages and a ModelConfig and serializes it; schemas go through
 * json, which parses literal text into a codec::Value. Most serialized results are compared as
 * whole strings, so key order, spacing and number form all count. Clients are only created here,
 * not asked to send.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/json.hpp"
#include "vexo_openai_client/client.hpp"

namespace oa = vexo_openai_client;

namespace {

std::string body(std::vector<oa::Message> messages, const oa::ModelConfig& config, bool stream = false) {
    return codec::to_json(oa::ChatCompletionRequest::build(std::move(messages), config, stream));
}

// The ASSERT macros need a function returning void, so a parse failure is recorded with EXPECT and
// an empty Value is returned; the calling test is marked failed but runs on.
codec::Value json(std::string_view text) {
    auto v = codec::parse_json(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? *v : codec::Value{};
}

}  // namespace

// The match is on the start of the name and is case-sensitive: "gpt-5.4" is caught by its
// beginning while "GPT-5" is not. "o4-mini" shows that a leading "o" and a digit are not enough,
// and "o" and the empty name check input shorter than the prefixes.
TEST(OpenAIRecords, CustomTemperatureByPrefix) {
    struct Case {
        const char* model;
        bool custom;
    };
    for (auto [model, custom] : std::initializer_list<Case>{{"gpt-5.4", false},
                                                            {"gpt-5", false},
                                                            {"o1-mini", false},
                                                            {"o3", false},
                                                            {"gpt-4.1-nano", true},
                                                            {"GPT-5", true},
                                                            {"o4-mini", true},
                                                            {"o", true},
                                                            {"", true}})
        EXPECT_EQ(oa::supports_custom_temperature(model), custom) << model;
}

// The same limit, 32123, goes out as max_tokens beside a temperature for gpt-4.1-nano, but as
// max_completion_tokens with no temperature for gpt-5.4 and o3.
TEST(OpenAIRecords, TokenAndTemperatureKeysFollowTheModel) {
    EXPECT_EQ(body({oa::Message::user("hi")}, oa::ModelConfig{}),
              R"({"model":"gpt-4.1-nano","messages":[{"role":"user","content":"hi"}],"stream":false,)"
              R"("temperature":0.2,"max_tokens":32123})");
    EXPECT_EQ(body({oa::Message::user("hi")}, oa::ModelConfig::create("gpt-5.4")),
              R"({"model":"gpt-5.4","messages":[{"role":"user","content":"hi"}],"stream":false,)"
              R"("max_completion_tokens":32123})");
    EXPECT_EQ(body({oa::Message::user("hi")}, oa::ModelConfig::create("o3"), true),
              R"({"model":"o3","messages":[{"role":"user","content":"hi"}],"stream":true,)"
              R"("max_completion_tokens":32123})");

    oa::ModelConfig tuned = oa::ModelConfig::create("gpt-4.1-nano");
    // The float must be written in its short form: widened to double, 0.7f would print as about
    // 0.69999998808 and the text below would not match.
    tuned.temperature = 0.7f;
    tuned.max_tokens = 16000;
    tuned.top_p = 0.9f;
    tuned.response_format = oa::ResponseFormat{oa::ResponseFormat::JsonObject{}};
    EXPECT_EQ(body({oa::Message::system("sys")}, tuned),
              R"({"model":"gpt-4.1-nano","messages":[{"role":"system","content":"sys"}],"stream":false,)"
              R"("temperature":0.7,"max_tokens":16000,"top_p":0.9,"response_format":{"type":"json_object"}})");

    // absent settings are left out, not written as null
    tuned.temperature.reset();
    tuned.max_tokens.reset();
    tuned.top_p.reset();
    // Text is a set format, not an absent one, so it is still written as an object while the three
    // settings reset above disappear.
    tuned.response_format = oa::ResponseFormat{oa::ResponseFormat::Text{}};
    EXPECT_EQ(body({}, tuned), R"({"model":"gpt-4.1-nano","messages":[],"stream":false,"response_format":{"type":"text"}})");
    EXPECT_EQ(body({}, oa::ModelConfig::create("gpt-5.2").with_json_schema("x", json("{}")))
                  .find("temperature"),
              std::string::npos);
}

TEST(OpenAIRecords, StrictSchemaFormatKeepsTheSchemaAsStored) {
    // keys deliberately out of alphabetical order: they must stay as given
    const char* schema =
        R"({"type":"object","required":["title","description"],"properties":{"title":{"type":"string"},)"
        R"("description":{"type":"string"}},"additionalProperties":false})";
    auto config = oa::ModelConfig::create("gpt-5.4").with_json_schema("problem_extraction", json(schema));
    // The expected text splices in the very literal that was parsed, so reordering or reformatting
    // anywhere in the schema fails the test. The strict flag was not passed in; with_json_schema
    // turns it on.
    EXPECT_EQ(body({oa::Message::user("x")}, config),
              std::string(R"({"model":"gpt-5.4","messages":[{"role":"user","content":"x"}],"stream":false,)"
                          R"("max_completion_tokens":32123,"response_format":{"type":"json_schema",)"
                          R"("json_schema":{"name":"problem_extraction","schema":)") +
                  schema + R"(,"strict":true}}})");

    // the copying form leaves the original alone
    const oa::ModelConfig plain = oa::ModelConfig::create("gpt-4.1-nano");
    auto with = plain.with_json_schema("coding_solution", json("{}"));
    EXPECT_FALSE(plain.response_format.has_value());
    ASSERT_TRUE(with.response_format.has_value());

    // a description, when set, goes between name and schema
    oa::ResponseFormat described{oa::ResponseFormat::JsonSchema{{"n", std::string("d"), json(R"({"b":1,"a":2})"), {}}}};
    // The last member was left as {} above, so no strict key is written, unlike the result of
    // with_json_schema.
    EXPECT_EQ(codec::to_json(described),
              R"({"type":"json_schema","json_schema":{"name":"n","description":"d","schema":{"b":1,"a":2}}})");
}

TEST(OpenAIRecords, ImageMessagesPutTheTextFirst) {
    auto png = oa::ImageContent::from_base64(std::string_view("abc"), "image/png");
    EXPECT_EQ(png.url, "data:image/png;base64,YWJj");
    EXPECT_EQ(png.detail, "high");
    EXPECT_EQ(oa::ImageContent::from_base64(std::string_view(), "image/jpeg").url, "data:image/jpeg;base64,");
    // Bytes FF 00 FE split into the six-bit values 63, 48, 3 and 62, which are "/wD+". That pins
    // the standard base64 alphabet rather than the URL one, and a zero byte must not end the
    // input.
    const uint8_t bytes[] = {0xFF, 0x00, 0xFE};
    EXPECT_EQ(oa::ImageContent::from_base64(std::span<const uint8_t>(bytes), "image/png").url,
              "data:image/png;base64,/wD+");

    // A detail of nullopt leaves the key out of the image part, whereas from_base64 fills in
    // "high".
    oa::ImageContent low{"https://example.test/a.png", std::nullopt};
    auto msg = oa::Message::user_with_images("Solve \"this\"\n", {png, low});
    EXPECT_EQ(codec::to_json(msg),
              R"({"role":"user","content":[{"type":"text","text":"Solve \"this\"\n"},)"
              R"({"type":"image_url","image_url":{"url":"data:image/png;base64,YWJj","detail":"high"}},)"
              R"({"type":"image_url","image_url":{"url":"https://example.test/a.png"}}]})");
    // with no images the content is still a part list
    EXPECT_EQ(codec::to_json(oa::Message::user_with_images("t", {})),
              R"({"role":"user","content":[{"type":"text","text":"t"}]})");
    // Text beyond ASCII is written as raw UTF-8; the control byte 0x01 must be escaped for the
    // JSON to be valid.
    EXPECT_EQ(codec::to_json(oa::Message::system("é\x01")), "{\"role\":\"system\",\"content\":\"é\\u0001\"}");
}

TEST(OpenAIRecords, ConfigDefaults) {
    auto c = oa::ClientConfig::create("sk-test");
    EXPECT_EQ(c.api_key, "sk-test");
    EXPECT_EQ(c.base_url, http::Endpoints::program().openai + "/v1");
    EXPECT_EQ(c.timeout, std::chrono::seconds(60));
    EXPECT_EQ(c.retry_delay, std::chrono::milliseconds(200));
    EXPECT_EQ(c.max_retries, 4u);
    EXPECT_TRUE(oa::ClientConfig{}.api_key.empty());
    EXPECT_EQ(oa::ClientConfig{}.base_url, c.base_url);
    // The three addresses differ only in port, so the result shows that the second one, openai, is
    // used and that "/v1" is appended to it.
    http::Endpoints local{"http://127.0.0.1:1", "http://127.0.0.1:2", "http://127.0.0.1:3"};
    EXPECT_EQ(oa::ClientConfig::create("k", local).base_url, "http://127.0.0.1:2/v1");

    oa::ModelConfig m;
    EXPECT_EQ(m.model, "gpt-4.1-nano");
    EXPECT_EQ(m.temperature, 0.2f);
    EXPECT_EQ(m.max_tokens, 32123u);
    EXPECT_FALSE(m.top_p || m.response_format);
}

TEST(OpenAIRecords, ReadsCompletions) {
    // Keys the record has no use for, such as system_fingerprint, logprobs and details, must not
    // make the read fail, and a null content reads as absent.
    auto r = codec::from_json<oa::ChatCompletionResponse>(
        R"({"id":"c1","object":"chat.completion","created":1700000000,"model":"gpt-5.4","system_fingerprint":"x",)"
        R"("choices":[{"index":0,"message":{"role":"assistant","content":null,"refusal":"no"},"finish_reason":"stop"},)"
        R"({"index":1,"message":{"role":"assistant","content":"hi"},"finish_reason":"length","logprobs":null}],)"
        R"("usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3,"details":{}}})");
    // The streamed error() is evaluated only when the assertion fails, so a good result is not
    // asked for its error.
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(r->created, 1700000000u);
    ASSERT_EQ(r->choices.size(), 2u);
    EXPECT_FALSE(r->choices[0].message.content.has_value());
    EXPECT_EQ(r->choices[0].message.refusal, "no");
    EXPECT_EQ(r->choices[1].message.content, "hi");
    EXPECT_EQ(r->choices[1].finish_reason, "length");
    EXPECT_EQ(r->usage, (oa::Usage{1, 2, 3}));

    struct Bad {
        const char* text;
        const char* error;
    };
    // Left open after a comma on purpose: each tail below adds the remaining keys and the closing
    // brace.
    const std::string head = R"({"id":"c1","object":"o","created":1,"model":"m",)";
    // The second row shows that finish_reason may not be null in a full completion, although
    // stream chunks send it as null until the answer finishes.
    for (auto [tail, error] : std::initializer_list<Bad>{
             {R"("choices":[]})", "missing field `usage`"},
             {R"("choices":[{"index":0,"message":{"role":"a"},"finish_reason":null}],"usage":{"prompt_tokens":1,"completion_tokens":1,"total_tokens":2}})",
              "invalid type: null, expected a string"},
             {R"("choices":[],"choices":[],"usage":{"prompt_tokens":1,"completion_tokens":1,"total_tokens":2}})",
              "duplicate field `choices`"},
             {R"("choices":{},"usage":{"prompt_tokens":1,"completion_tokens":1,"total_tokens":2}})",
              "invalid type: map, expected a sequence"},
             {R"("choices":[],"usage":{"prompt_tokens":1,"completion_tokens":1}})", "missing field `total_tokens`"},
         }) {
        auto bad = codec::from_json<oa::ChatCompletionResponse>(head + tail);
        ASSERT_FALSE(bad.has_value()) << tail;
        // The wanted words are searched for, not compared, because display() appends the position;
        // the exact column is left unpinned here.
        EXPECT_NE(bad.error().display().find(error), std::string::npos) << bad.error().display();
        EXPECT_NE(bad.error().display().find(" at line 1 column "), std::string::npos);
    }
    auto wrong = codec::from_json<oa::ChatCompletionResponse>("[]");
    ASSERT_FALSE(wrong.has_value());
    EXPECT_NE(wrong.error().display().find("struct ChatCompletionResponse"), std::string::npos);
}

TEST(OpenAIRecords, ErrorTexts) {
    EXPECT_EQ(oa::OpenAIError::http({http::ErrorKind::Timeout, "operation timed out"}).display(),
              "HTTP request failed: operation timed out");
    EXPECT_EQ(oa::OpenAIError::json(codec::Error{"missing field `id`", {1, 2}, {}}).display(),
              "JSON serialization error: missing field `id` at line 1 column 2");
    // Status 0 stands for a failure without an HTTP reply. A reason phrase appears only for a
    // status that has one: 400 gives "Bad Request", while 0 and 599 go straight to the dash.
    EXPECT_EQ(oa::OpenAIError::api(0, "Invalid API key format").display(), "API error: 0 - Invalid API key format");
    EXPECT_EQ(oa::OpenAIError::api(400, "{\"error\":1}").display(), "API error: 400 Bad Request - {\"error\":1}");
    EXPECT_EQ(oa::OpenAIError::api(599, "x").display(), "API error: 599 - x");
    EXPECT_EQ(oa::OpenAIError{oa::OpenAIError::Timeout{}}.display(), "Timeout exceeded");
    EXPECT_EQ(oa::OpenAIError{oa::OpenAIError::MaxRetriesExceeded{}}.display(), "Maximum retries exceeded");
    EXPECT_EQ(oa::OpenAIError{oa::OpenAIError::InvalidImage{}}.display(), "Invalid image format");
}

// Line feed, carriage return, DEL, 0x01 and NUL in a key make create fail before any request, with
// status 0. A tab and UTF-8 bytes above 0x7F are accepted.
TEST(OpenAIRecords, KeysThatCannotBeSentAreRefused) {
    for (const char* bad : {"sk\nx", "sk\rx", "sk\x7f", "\x01"}) {
        auto c = oa::OpenAIClient::create(oa::ClientConfig::create(bad));
        ASSERT_FALSE(c.has_value());
        const auto* api = c.error().get_if<oa::OpenAIError::Api>();
        ASSERT_NE(api, nullptr);
        EXPECT_EQ(api->status, 0);
        EXPECT_EQ(c.error().display(), "API error: 0 - Invalid API key format");
    }
    // The length 3 is needed: built from the bare literal, the string would stop at the NUL and
    // become the acceptable key "a".
    EXPECT_FALSE(oa::OpenAIClient::create(oa::ClientConfig::create(std::string("a\0b", 3))).has_value());
    EXPECT_TRUE(oa::OpenAIClient::create(oa::ClientConfig::create("sk\tx")).has_value());
    EXPECT_TRUE(oa::OpenAIClient::create(oa::ClientConfig::create("sk-\xC3\xA9")).has_value());
}
