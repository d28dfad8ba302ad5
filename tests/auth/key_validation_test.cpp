#include <gtest/gtest.h>

#include "auth/key_validation.hpp"
#include "support/fake_http.hpp"
#include "support/log_capture.hpp"

namespace {

using namespace auth;

using support::FakeHttpServer;
using support::FakeReply;
using namespace std::chrono_literals;

const std::string kOpenAIKey = "sk-" + std::string(17, 'a');        // 20 bytes
const std::string kClaudeKey = "sk-ant-" + std::string(33, 'b');    // 40 bytes

constexpr std::string_view kOpenAIFormat = "Invalid API key format. OpenAI API keys should start with 'sk-'";
constexpr std::string_view kClaudeFormat = "Invalid Claude API key format. Claude API keys should start with 'sk-ant-'";
constexpr std::string_view kShort = "API key is too short to be valid";

std::string answer(const std::expected<void, std::string>& r) { return r ? "null" : r.error(); }

class KeyValidation : public ::testing::Test {
protected:
    FakeHttpServer server;
    http::Endpoints ep{server.url(), server.url(), server.url()};
};

TEST_F(KeyValidation, ShapesAreCheckedBeforeAnyRequest) {
    struct Case {
        bool claude;
        std::string key;
        std::string_view expect;
    } cases[] = {
        {false, "", kOpenAIFormat},
        {false, "sk", kOpenAIFormat},
        {false, " " + kOpenAIKey, kOpenAIFormat},
        {false, "pk-" + std::string(30, 'a'), kOpenAIFormat},
        {false, kOpenAIKey.substr(0, 19), kShort},
        {false, kOpenAIKey + "\n", kOpenAIFormat},
        {false, "sk-" + std::string(10, 'a') + "\r\nX: y" + std::string(10, 'a'), kOpenAIFormat},
        {false, kOpenAIKey + "\x7f", kOpenAIFormat},
        {true, "", kClaudeFormat},
        {true, kOpenAIKey + std::string(30, 'a'), kClaudeFormat},
        {true, " " + kClaudeKey, kClaudeFormat},
        {true, kClaudeKey.substr(0, 39), kShort},
        {true, kClaudeKey + "\t", kClaudeFormat},
    };
    for (const auto& c : cases) {
        auto r = c.claude ? validate_claude_api_key(c.key, ep) : validate_openai_api_key(c.key, ep);
        EXPECT_EQ(answer(r), c.expect) << c.key;
    }
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(KeyValidation, OpenAIStatuses) {
    struct Case {
        uint16_t status;
        std::string_view expect;
    } cases[] = {
        {200, "null"},
        {204, "Unexpected response from OpenAI API (status 204)"},
        {400, "Unexpected response from OpenAI API (status 400)"},
        {401, "Invalid or revoked API key. Please check your OpenAI API key."},
        {403, "Access forbidden. Your API key may not have the required permissions."},
        {404, "Unexpected response from OpenAI API (status 404)"},
        {429, "Rate limited. Please wait a moment and try again."},
        {503, "OpenAI API is currently unavailable. Please try again later."},
    };
    for (const auto& c : cases) {
        // A 204 carries no body; anything after its head would be read as the next reply.
        server.enqueue(FakeReply::json(c.status, c.status == 204 ? "" : "{}"));
        EXPECT_EQ(answer(validate_openai_api_key(kOpenAIKey, ep)), c.expect) << c.status;
    }
    auto req = server.requests().at(0);
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.target, "/v1/models");
    EXPECT_EQ(req.header("authorization"), "Bearer " + kOpenAIKey);
    EXPECT_TRUE(req.body.empty());
}

TEST_F(KeyValidation, AnthropicStatusesAndRequest) {
    struct Case {
        uint16_t status;
        std::string body;
        std::string_view expect;
    } cases[] = {
        {200, "{}", "null"},
        {400, R"({"type":"error","error":{"type":"invalid_request_error","message":"invalid_api_key"}})",
         "Invalid API key. Please check your Claude API key."},
        {400, R"({"type":"error","error":{"type":"invalid_request_error","message":"credit balance too low"}})", "null"},
        {201, "{}", "Unexpected response from Anthropic API (status 201)"},
        {401, "{}", "Invalid or revoked API key. Please check your Claude API key."},
        {403, "{}", "Access forbidden. Your API key may not have the required permissions."},
        {404, "{}", "Unexpected response from Anthropic API (status 404)"},
        {429, "{}", "Rate limited. Please wait a moment and try again."},
        {503, "{}", "Anthropic API is currently unavailable. Please try again later."},
    };
    for (const auto& c : cases) {
        server.enqueue(FakeReply::json(c.status, c.body));
        EXPECT_EQ(answer(validate_claude_api_key(kClaudeKey, ep)), c.expect) << c.status << " " << c.body;
    }
    auto req = server.requests().at(0);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/v1/messages");
    EXPECT_EQ(req.body, R"({"model":"claude-3-haiku-20240307","max_tokens":1,"messages":[{"role":"user","content":"Hi"}]})");
    std::vector<std::string> ours;
    for (const auto& name : req.header_names())
        if (name == "x-api-key" || name == "anthropic-version" || name == "content-type") ours.push_back(name);
    EXPECT_EQ(ours, (std::vector<std::string>{"x-api-key", "anthropic-version", "content-type"}));
    EXPECT_EQ(req.header("x-api-key"), kClaudeKey);
    EXPECT_EQ(req.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(req.header("content-type"), "application/json");
    EXPECT_FALSE(req.header("authorization"));
}

TEST_F(KeyValidation, NoResponse) {
    server.enqueue(FakeReply::stalled());
    EXPECT_EQ(answer(validate_openai_api_key(kOpenAIKey, ep, 200ms)),
              "Connection timed out. Please check your internet connection.");
    server.enqueue(FakeReply::stalled());
    EXPECT_EQ(answer(validate_claude_api_key(kClaudeKey, ep, 200ms)),
              "Connection timed out. Please check your internet connection.");

    http::Endpoints closed{"http://127.0.0.1:1", "http://127.0.0.1:1", "http://127.0.0.1:1"};
    EXPECT_EQ(answer(validate_openai_api_key(kOpenAIKey, closed)),
              "Failed to connect to OpenAI API. Please check your internet connection.");
    EXPECT_EQ(answer(validate_claude_api_key(kClaudeKey, closed)),
              "Failed to connect to Anthropic API. Please check your internet connection.");

    server.enqueue(FakeReply::dropped());
    server.enqueue(FakeReply::dropped());
    EXPECT_TRUE(answer(validate_openai_api_key(kOpenAIKey, ep)).starts_with("Network error: "));
}

TEST_F(KeyValidation, KeysNeverReachTheLog) {
    support::LogCapture logs;
    server.enqueue(FakeReply::json(401, "{}"));
    server.enqueue(FakeReply::json(401, "{}"));
    (void)validate_openai_api_key(kOpenAIKey, ep);
    (void)validate_claude_api_key(kClaudeKey, ep);
    for (const auto& l : logs.lines()) {
        EXPECT_EQ(l.message.find(kOpenAIKey), std::string::npos) << l.message;
        EXPECT_EQ(l.message.find(kClaudeKey), std::string::npos) << l.message;
    }
}

}  // namespace
