#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "claude_client/client.hpp"
#include "claude_client/warmup.hpp"
#include "models/selection.hpp"
#include "support/fake_http.hpp"
#include "support/fake_openai.hpp"
#include "support/log_capture.hpp"
#include "vexo_openai_client/client.hpp"
#include "warmup/warmup.hpp"

using namespace std::chrono_literals;
using support::FakeHttpServer;
using support::FakeReply;

namespace {

std::expected<std::string, std::string> claude_key() { return std::string("sk-ant-warm"); }
std::expected<std::string, std::string> openai_key() { return std::string("sk-openai-warm"); }
std::expected<std::string, std::string> no_key() { return std::unexpected(std::string("No API key configured")); }

// Installs test key resolvers for one test.
struct Keys {
    explicit Keys(models::KeyResolvers r) { models::set_key_resolvers(r); }
    ~Keys() { models::set_key_resolvers({}); }
};

// Waits (bounded) until a log line containing `text` has been written.
bool wait_for_log(const support::LogCapture& logs, std::string_view text) {
    auto until = std::chrono::steady_clock::now() + 5s;
    while (logs.count(text) == 0) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

TEST(Warmup, OpenAIGenerationAfterClaudeExtraction) {
    support::LogCapture logs;
    Keys keys({.claude = &claude_key, .openai = &openai_key});
    FakeHttpServer server;
    server.enqueue(FakeReply::json(200, R"({"object":"list","data":[]})"));
    EXPECT_TRUE(warmup::maybe_warmup_generation_connection("claude-haiku-4-5", "gpt-5.4", support::endpoints_at(server)));
    ASSERT_TRUE(wait_for_log(logs, "OpenAI connection warmup complete (status: 200 OK)"));
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].path, "/v1/models");
    EXPECT_EQ(reqs[0].header("Authorization"), "Bearer sk-openai-warm");
}

TEST(Warmup, ClaudeGenerationAfterOpenAIExtraction) {
    support::LogCapture logs;
    Keys keys({.claude = &claude_key, .openai = &openai_key});
    FakeHttpServer server;
    server.enqueue(FakeReply::text(405, ""));
    EXPECT_TRUE(
        warmup::maybe_warmup_generation_connection("gpt-5.2", "claude-opus-4-6", support::endpoints_at(server)));
    ASSERT_TRUE(wait_for_log(logs, "Claude connection warmup complete (status: 405 Method Not Allowed)"));
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "HEAD");
    EXPECT_EQ(reqs[0].path, "/v1/messages");
    auto names = reqs[0].header_names();
    auto key_at = std::find(names.begin(), names.end(), "x-api-key");
    EXPECT_LT(key_at, std::find(names.begin(), names.end(), "anthropic-version")) << "key first, then version";
    EXPECT_EQ(reqs[0].header("x-api-key"), "sk-ant-warm");
    EXPECT_EQ(reqs[0].header("anthropic-version"), "2023-06-01");
    for (const auto& line : logs.lines()) EXPECT_EQ(line.message.find("sk-ant-warm"), std::string::npos);
}

TEST(Warmup, NothingForOneProviderOrWithoutAKey) {
    support::LogCapture logs;
    FakeHttpServer server;
    auto endpoints = support::endpoints_at(server);
    {
        Keys keys({.claude = &claude_key, .openai = &openai_key});
        EXPECT_FALSE(warmup::maybe_warmup_generation_connection("claude-haiku-4-5", "claude-opus-4-6", endpoints));
        EXPECT_FALSE(warmup::maybe_warmup_generation_connection("gpt-4.1-nano", "gpt-5.4", endpoints));
        // by the provider rule these two are both OpenAI models
        EXPECT_FALSE(warmup::maybe_warmup_generation_connection("gpt-5.4", "Claude-3-opus", endpoints));
        EXPECT_FALSE(warmup::maybe_warmup_generation_connection("claude", "gpt-5.4", endpoints));
    }
    {
        Keys keys({.claude = &claude_key, .openai = &no_key});
        EXPECT_FALSE(warmup::maybe_warmup_generation_connection("claude-haiku-4-5", "gpt-5.4", endpoints));
    }
    {
        Keys keys({});  // no resolver installed at all
        EXPECT_FALSE(warmup::maybe_warmup_generation_connection("gpt-5.4", "claude-opus-4-6", endpoints));
    }
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(logs.count("warmup"), 0u);
}

TEST(Warmup, AnIdNotBeginningWithClaudeIsOpenAIs) {
    support::LogCapture logs;
    Keys keys({.claude = &claude_key, .openai = &openai_key});
    FakeHttpServer server;
    server.enqueue(FakeReply::json(200, "{}"));
    EXPECT_TRUE(warmup::maybe_warmup_generation_connection("claude-haiku-4-5", "Claude-3-opus", support::endpoints_at(server)));
    ASSERT_TRUE(wait_for_log(logs, "OpenAI connection warmup complete"));
    EXPECT_EQ(server.requests().at(0).path, "/v1/models");
}

TEST(Warmup, ClaudeFailuresAreOnlyLoggedAtDebug) {
    support::LogCapture logs;
    FakeHttpServer server;
    server.enqueue(FakeReply::stalled());
    rt::block_on(claude_client::warmup_connection("sk-ant-secret-9", support::endpoints_at(server), 200ms));
    EXPECT_EQ(logs.count(logx::Level::Debug, "Claude connection warmup failed (non-fatal): operation timed out"), 1u);
    rt::block_on(claude_client::warmup_connection("sk\rsecret-9", support::endpoints_at(server), 200ms));
    EXPECT_EQ(logs.count(logx::Level::Debug, "Claude connection warmup failed (non-fatal): invalid value for header `x-api-key`"), 1u);
    EXPECT_EQ(server.request_count(), 1u);
    for (const auto& line : logs.lines()) {
        if (line.target == claude_client::kLog) {
            EXPECT_EQ(line.level, logx::Level::Debug) << line.message;
        }
        EXPECT_EQ(line.message.find("secret-9"), std::string::npos) << line.message;
    }
    EXPECT_EQ(claude_client::kWarmupTimeout, 5s);
}
