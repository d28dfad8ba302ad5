#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "claude_client/client.hpp"
#include "codec/json.hpp"
#include "models/selection.hpp"
#include "support/fake_http.hpp"

using namespace std::chrono_literals;
using claude_client::ClaudeClient;
using claude_client::ClaudeConfig;
using claude_client::Message;
using support::FakeHttpServer;
using support::FakeReply;

namespace {

http::Endpoints loopback(const FakeHttpServer& server) {
    return {server.url(), server.url(), server.url()};
}

ClaudeClient client_for(const FakeHttpServer& server, std::string key = "sk-ant-test") {
    ClaudeConfig config = ClaudeConfig::create(std::move(key), loopback(server));
    config.timeout = 5s;
    auto c = ClaudeClient::create(std::move(config));
    EXPECT_TRUE(c.has_value());
    return std::move(*c);
}

codec::Value schema() {
    // key order must survive: "b" before "a"
    return codec::parse_json(R"({"type":"object","properties":{"b":{"type":"string"},"a":{"type":"integer"}}})")
        .value();
}

constexpr std::string_view kSchemaJson =
    R"({"type":"object","properties":{"b":{"type":"string"},"a":{"type":"integer"}}})";

constexpr std::string_view kReply =
    R"({"id":"msg_01","type":"message","role":"assistant","model":"claude-haiku-4-5",)"
    R"("content":[{"type":"text","text":"{\"a\":1}"}],"stop_reason":"end_turn",)"
    R"("usage":{"input_tokens":12,"output_tokens":5,"cache_read_input_tokens":0}})";

}  // namespace

TEST(ClaudeConfig, Defaults) {
    http::Endpoints e{"http://127.0.0.1:9", "http://o", "http://s"};
    ClaudeConfig c = ClaudeConfig::create("key", e);
    EXPECT_EQ(c.api_key, "key");
    EXPECT_EQ(c.base_url, "http://127.0.0.1:9/v1");
    EXPECT_EQ(c.api_version, "2023-06-01");
    EXPECT_EQ(c.timeout, 60s);
    // the program's own endpoints: the build's constant
    EXPECT_EQ(ClaudeConfig::create("key").base_url, http::Endpoints::build_defaults().anthropic + "/v1");
    EXPECT_TRUE(ClaudeConfig::create("key").base_url.starts_with("https://"));
}

TEST(ClaudeClient, ChecksKeyAndVersionAsHeaderValues) {
    http::Endpoints e{"http://127.0.0.1:9", "", ""};
    struct Case {
        std::string key, version;
        std::optional<std::string> error;
    } cases[] = {
        {"sk-ant\nx", "2023-06-01", "Invalid Claude API key format"},
        {"sk-ant\rx", "2023-06-01", "Invalid Claude API key format"},
        {std::string("sk\0x", 4), "2023-06-01", "Invalid Claude API key format"},
        {"sk\x7F", "2023-06-01", "Invalid Claude API key format"},
        {"sk\nant", "bad\n", "Invalid Claude API key format"},  // the key is checked first
        {"sk-ant", "2023\x01", "Invalid anthropic version"},
        {"sk\tant", "2023-06-01", std::nullopt},
        {"", "2023-06-01", std::nullopt},
        {"sk ant \xC3\xA9\xFF", "2023-06-01", std::nullopt},
    };
    for (const auto& c : cases) {
        ClaudeConfig config = ClaudeConfig::create(c.key, e);
        config.api_version = c.version;
        auto client = ClaudeClient::create(std::move(config));
        if (c.error) {
            ASSERT_FALSE(client) << *c.error;
            EXPECT_EQ(client.error(), *c.error);
        } else {
            EXPECT_TRUE(client) << client.error();
        }
    }
}

TEST(ClaudeClient, PrepareRequestSetsHeadersInOrder) {
    FakeHttpServer server;
    auto client = client_for(server, "sk-ant-secret");
    http::Request r = client.prepare_request(server.url() + "/v1/messages");
    EXPECT_EQ(r.method, http::Method::Post);
    ASSERT_EQ(r.headers.size(), 3u);
    EXPECT_EQ(r.headers[0].name, "x-api-key");
    EXPECT_EQ(r.headers[0].value, "sk-ant-secret");
    EXPECT_TRUE(r.headers[0].sensitive);
    EXPECT_EQ(r.headers[1].name, "anthropic-version");
    EXPECT_EQ(r.headers[1].value, "2023-06-01");
    EXPECT_EQ(r.headers[2].name, "content-type");
    EXPECT_EQ(r.headers[2].value, "application/json");
    EXPECT_EQ(r.timeout, 5s);
}

TEST(ClaudeClient, OneShotRequestOnTheWire) {
    FakeHttpServer server;
    server.enqueue(FakeReply::json(200, std::string(kReply)));
    server.enqueue(FakeReply::json(200, std::string(kReply)));
    server.enqueue(FakeReply::json(200, std::string(kReply)));
    auto client = client_for(server);

    // no temperature, no system
    auto r1 = client.create_message_with_schema("claude-haiku-4-5", {Message::user_text("Hi \"there\"\n")}, std::nullopt,
                                                schema(), 1024, std::nullopt);
    ASSERT_TRUE(r1) << r1.error();
    // temperature and system
    auto r2 = client.create_message_with_schema("claude-opus-4-6", {Message::user_text("x")}, "Be brief.", schema(),
                                                32000, 0.2f);
    ASSERT_TRUE(r2) << r2.error();
    // an image after the text
    auto r3 = client.create_message_with_schema("claude-sonnet-4-5",
                                                {Message::user_with_image("Read this", "abc", "image/png")},
                                                std::nullopt, schema(), 10, 1.0f);
    ASSERT_TRUE(r3) << r3.error();

    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].body,
              std::string(R"({"model":"claude-haiku-4-5","max_tokens":1024,"messages":[{"role":"user","content":)"
                          R"([{"type":"text","text":"Hi \"there\"\n"}]}],"output_config":{"format":)"
                          R"({"type":"json_schema","schema":)") +
                  std::string(kSchemaJson) + "}}}");
    EXPECT_EQ(reqs[1].body,
              std::string(R"({"model":"claude-opus-4-6","max_tokens":32000,"temperature":0.2,"system":"Be brief.",)"
                          R"("messages":[{"role":"user","content":[{"type":"text","text":"x"}]}],)"
                          R"("output_config":{"format":{"type":"json_schema","schema":)") +
                  std::string(kSchemaJson) + "}}}");
    EXPECT_EQ(reqs[2].body,
              std::string(R"({"model":"claude-sonnet-4-5","max_tokens":10,"temperature":1.0,"messages":[{"role":"user",)"
                          R"("content":[{"type":"text","text":"Read this"},{"type":"image","source":)"
                          R"({"type":"base64","media_type":"image/png","data":"YWJj"}}]}],)"
                          R"("output_config":{"format":{"type":"json_schema","schema":)") +
                  std::string(kSchemaJson) + "}}}");

    for (const auto& req : reqs) {
        EXPECT_EQ(req.method, "POST");
        EXPECT_EQ(req.path, "/v1/messages");
        EXPECT_EQ(req.header("x-api-key"), "sk-ant-test");
        EXPECT_EQ(req.header("anthropic-version"), "2023-06-01");
        EXPECT_EQ(req.header("content-type"), "application/json");
        EXPECT_FALSE(req.header("expect").has_value());
        auto names = req.header_names();
        auto at = [&](std::string_view n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
        EXPECT_LT(at("x-api-key"), at("anthropic-version"));
        EXPECT_LT(at("anthropic-version"), at("content-type"));
    }
}

TEST(ClaudeClient, ReadsTheReply) {
    FakeHttpServer server;
    server.enqueue(FakeReply::json(200, std::string(kReply)));
    auto client = client_for(server);
    auto r = client.create_message_with_schema("claude-haiku-4-5", {Message::user_text("x")}, std::nullopt, schema(),
                                               100, std::nullopt);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->id, "msg_01");
    EXPECT_EQ(r->role, "assistant");
    EXPECT_EQ(r->model, "claude-haiku-4-5");
    ASSERT_EQ(r->content.size(), 1u);
    EXPECT_EQ(r->content[0].text(), R"({"a":1})");
    EXPECT_EQ(r->stop_reason, "end_turn");
    EXPECT_EQ(r->usage.input_tokens, 12u);
    EXPECT_EQ(r->usage.output_tokens, 5u);
}

TEST(ClaudeClient, ReplyShapes) {
    struct Case {
        std::string body;
        std::optional<std::string> error;  // after "Failed to parse response: "
    } cases[] = {
        // null and missing stop_reason, empty content, extra keys
        {R"({"id":"m","role":"assistant","content":[],"model":"x","stop_reason":null,"usage":{"input_tokens":1,"output_tokens":2}})",
         std::nullopt},
        {R"({"type":"message","id":"m","role":"assistant","content":[{"text":"t","type":"text"}],"model":"x","usage":{"output_tokens":2,"input_tokens":1,"extra":3}})",
         std::nullopt},
        {R"({"id":"m","role":"assistant","content":[{"type":"text","text":"ok"},{"type":"thinking","thinking":"hm"}],"model":"x","usage":{"input_tokens":1,"output_tokens":2}})",
         "unknown variant `thinking`, expected `text` at line 1 column 86"},
        {R"({"id":"m","role":"assistant","content":[],"model":"x"})", "missing field `usage` at line 1 column 54"},
        {R"({"role":"assistant","content":[],"model":"x","usage":{"input_tokens":1,"output_tokens":2}})",
         "missing field `id` at line 1 column 90"},
        {R"({"id":"m","id":"n","role":"assistant","content":[],"model":"x","usage":{"input_tokens":1,"output_tokens":2}})",
         "duplicate field `id` at line 1 column 14"},
        {R"({"id":"m","role":"assistant","content":[{"text":"t"}],"model":"x","usage":{"input_tokens":1,"output_tokens":2}})",
         "missing field `type` at line 1 column 52"},
        {"not json", "expected ident at line 1 column 2"},
    };
    FakeHttpServer server;
    for (const auto& c : cases) server.enqueue(FakeReply::json(200, c.body));
    auto client = client_for(server);
    for (const auto& c : cases) {
        auto r = client.create_message_with_schema("claude-haiku-4-5", {Message::user_text("x")}, std::nullopt,
                                                   schema(), 100, std::nullopt);
        if (!c.error) {
            EXPECT_TRUE(r) << r.error();
            continue;
        }
        ASSERT_FALSE(r) << c.body;
        EXPECT_EQ(r.error(), "Failed to parse response: " + *c.error + ". Content: " + c.body);
        EXPECT_FALSE(models::is_retryable_error(r.error())) << r.error();
    }
}

TEST(ClaudeClient, ErrorStatusesByteForByte) {
    const std::string overloaded =
        R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})";
    const std::string rate =
        R"({"type":"error","error":{"type":"rate_limit_error","message":"Number of request tokens has exceeded your per-minute rate limit"}})";
    const std::string auth = R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})";
    struct Case {
        uint16_t status;
        std::string body;
        std::string want;
        bool retryable;
    } cases[] = {
        {429, rate, "Claude API error (429 Too Many Requests): " + rate, true},
        {529, overloaded, "Claude API error (529 <unknown status code>): " + overloaded, true},
        {500, "{}", "Claude API error (500 Internal Server Error): {}", true},
        {502, "<html>bad</html>", "Claude API error (502 Bad Gateway): <html>bad</html>", true},
        {503, "", "Claude API error (503 Service Unavailable): ", true},
        {504, "", "Claude API error (504 Gateway Timeout): ", true},
        {401, auth, "Claude API error (401 Unauthorized): " + auth, false},
        {400, "", "Claude API error (400 Bad Request): ", false},
    };
    FakeHttpServer server;
    for (const auto& c : cases) {
        FakeReply reply = FakeReply::json(c.status, c.body);
        reply.reason = "Whatever The Peer Says";
        server.enqueue(reply);
    }
    auto client = client_for(server);
    for (const auto& c : cases) {
        auto r = client.create_message_with_schema("claude-haiku-4-5", {Message::user_text("x")}, std::nullopt,
                                                   schema(), 100, std::nullopt);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.want);
        EXPECT_EQ(models::is_retryable_error(r.error()), c.retryable) << r.error();
    }
}

// A gateway that echoes the request puts the key into the error text that
// reaches the page and the log: masked.
TEST(ClaudeClient, ErrorTextsNeverQuoteTheKey) {
    const std::string key = "sk-ant-api03-secret-0123456789";
    FakeHttpServer server;
    server.enqueue(FakeReply::text(502, "echo: x-api-key: " + key));
    server.enqueue(FakeReply::json(200, R"({"echo":")" + key + R"("})"));
    auto client = client_for(server, key);
    for (const char* want : {"Claude API error (502 Bad Gateway): echo: x-api-key: [redacted]",
                             "Failed to parse response: missing field `id` at line 1 column 41. Content: {\"echo\":\"[redacted]\"}"}) {
        auto r = client.create_message_with_schema("claude-haiku-4-5", {Message::user_text("x")}, std::nullopt,
                                                   schema(), 100, std::nullopt);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), want);
    }
}

TEST(ClaudeClient, TransportFailures) {
    FakeHttpServer server;
    // error status whose body is cut short: "Unknown error"
    FakeReply cut_error = FakeReply::json(500, R"({"type":"err)");
    cut_error.ending = FakeReply::Ending::Cut;
    server.enqueue(cut_error);
    // 2xx whose body is cut short
    FakeReply cut_ok = FakeReply::json(200, R"({"id":)");
    cut_ok.ending = FakeReply::Ending::Cut;
    server.enqueue(cut_ok);
    // no answer in time
    server.enqueue(FakeReply::stalled());

    ClaudeConfig config = ClaudeConfig::create("k", loopback(server));
    config.timeout = 300ms;
    auto client = ClaudeClient::create(config).value();
    auto call = [&] {
        return client.create_message_with_schema("claude-haiku-4-5", {Message::user_text("x")}, std::nullopt,
                                                 schema(), 100, std::nullopt);
    };

    auto r1 = call();
    ASSERT_FALSE(r1);
    EXPECT_EQ(r1.error(), "Claude API error (500 Internal Server Error): Unknown error");

    auto r2 = call();
    ASSERT_FALSE(r2);
    EXPECT_TRUE(r2.error().starts_with("Failed to read response: connection closed before the body was complete ("))
        << r2.error();
    EXPECT_TRUE(models::is_retryable_error(r2.error()));

    auto r3 = call();
    ASSERT_FALSE(r3);
    EXPECT_TRUE(r3.error().starts_with("Request failed: operation timed out (")) << r3.error();
    EXPECT_TRUE(models::is_retryable_error(r3.error()));
}

TEST(ClaudeClient, ConnectionRefused) {
    std::string url;
    {
        FakeHttpServer gone;
        url = gone.url();
    }  // closed: nothing listens there any more
    ClaudeConfig config = ClaudeConfig::create("k", http::Endpoints{url, url, url});
    auto client = ClaudeClient::create(config).value();
    auto r = client.create_message_with_schema("claude-haiku-4-5", {Message::user_text("x")}, std::nullopt, schema(),
                                               100, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Request failed: connection refused (")) << r.error();
    EXPECT_TRUE(models::is_retryable_error(r.error()));
}

TEST(ClaudeClient, SharedClientIsOneForAll) {
    FakeHttpServer server;
    server.set_handler([](const support::RecordedRequest&) { return FakeReply::json(200, std::string(kReply)); });
    for (int k = 0; k < 3; ++k) {
        auto client = client_for(server, "key-" + std::to_string(k));
        auto r = client.create_message_with_schema("claude-haiku-4-5", {Message::user_text("x")}, std::nullopt,
                                                   schema(), 100, std::nullopt);
        ASSERT_TRUE(r) << r.error();
    }
    // three clients, one pooled connection
    EXPECT_EQ(server.connection_count(), 1u);
    auto a = claude_client::SHARED_CLIENT.get();
    auto b = claude_client::SHARED_CLIENT.get();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->get(), b->get());
}
