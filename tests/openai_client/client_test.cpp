#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_http.hpp"
#include "support/fake_openai.hpp"
#include "support/log_capture.hpp"
#include "vexo_openai_client/client.hpp"

using namespace std::chrono_literals;
namespace oa = vexo_openai_client;
using support::FakeHttpServer;
using support::FakeReply;

namespace {

oa::OpenAIClient client_for(const FakeHttpServer& server, uint32_t max_retries = 4,
                            std::chrono::milliseconds retry_delay = 1ms, std::chrono::milliseconds timeout = 5s) {
    auto config = oa::ClientConfig::create("sk-test", support::endpoints_at(server));
    config.max_retries = max_retries;
    config.retry_delay = retry_delay;
    config.timeout = timeout;
    auto client = oa::OpenAIClient::create(std::move(config));
    EXPECT_TRUE(client.has_value());
    return std::move(*client);
}

std::expected<oa::ChatCompletionResponse, oa::OpenAIError> complete(const oa::OpenAIClient& client,
                                                                    oa::ModelConfig config = {}) {
    return rt::block_on(client.create_chat_completion({oa::Message::user("hi")}, std::move(config)));
}

FakeReply ok() { return FakeReply::json(200, support::openai_completion_json("hello")); }

}  // namespace

// ---------------------------------------------------------------- one-shot

TEST(OpenAIClient, SendsTheGoldenBodyAndReadsTheAnswer) {
    FakeHttpServer server;
    server.enqueue(ok());
    auto client = client_for(server);
    auto png = oa::ImageContent::from_base64(std::string_view("abc"), "image/png");
    auto config = oa::ModelConfig::create("gpt-5.4").with_json_schema(
        "problem_extraction", *codec::parse_json(R"({"type":"object","properties":{}})"));
    auto answer = rt::block_on(client.create_chat_completion(
        {oa::Message::system("You extract."), oa::Message::user_with_images("Read this", {png})}, config));
    ASSERT_TRUE(answer.has_value()) << answer.error().display();
    ASSERT_EQ(answer->choices.size(), 1u);
    EXPECT_EQ(answer->choices[0].message.content, "hello");

    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, "/v1/chat/completions");
    EXPECT_EQ(reqs[0].header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
    EXPECT_EQ(reqs[0].body,
              R"({"model":"gpt-5.4","messages":[{"role":"system","content":"You extract."},)"
              R"({"role":"user","content":[{"type":"text","text":"Read this"},)"
              R"({"type":"image_url","image_url":{"url":"data:image/png;base64,YWJj","detail":"high"}}]}],)"
              R"("stream":false,"max_completion_tokens":32123,"response_format":{"type":"json_schema",)"
              R"("json_schema":{"name":"problem_extraction","schema":{"type":"object","properties":{}},"strict":true}}})");
}

TEST(OpenAIClient, UnreadableAnswersAreJsonErrors) {
    FakeHttpServer server;
    server.enqueue(FakeReply::json(200, R"({"id":"x","object":"o","created":1,"model":"m","choices":[]})"));
    server.enqueue(FakeReply::text(200, "not json"));
    auto client = client_for(server);
    for (const char* expected : {"missing field `usage`", "JSON serialization error: "}) {
        auto r = complete(client);
        ASSERT_FALSE(r.has_value());
        EXPECT_NE(r.error().get_if<oa::OpenAIError::Json>(), nullptr);
        EXPECT_NE(r.error().display().find(expected), std::string::npos) << r.error().display();
    }
    EXPECT_EQ(server.request_count(), 2u);  // a bad 2xx body is not retried
}

// ---------------------------------------------------------------- retries

TEST(OpenAIClient, RetryTable) {
    struct Case {
        const char* name;
        std::vector<uint16_t> statuses;  // answered in order
        uint32_t max_retries;
        size_t requests;                  // expected
        std::optional<uint16_t> error;    // expected Api status, or success
    };
    const Case cases[] = {
        {"503 then 200", {503, 200}, 4, 2, {}},
        {"429 then 200", {429, 200}, 4, 2, {}},
        {"599 then 200", {599, 200}, 4, 2, {}},
        {"always 500", {500, 500, 500, 500}, 3, 4, 500},
        {"400 not retried", {400}, 4, 1, 400},
        {"401 not retried", {401}, 4, 1, 401},
        {"404 not retried", {404}, 4, 1, 404},
        {"600 not retried", {600}, 4, 1, 600},
        {"no retries", {503}, 0, 1, 503},
        {"retries run out on 429", {429, 429}, 1, 2, 429},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer server;
        for (size_t k = 0; k < c.statuses.size(); ++k) {
            uint16_t s = c.statuses[k];
            server.enqueue(s == 200 ? ok() : FakeReply::text(s, "body " + std::to_string(k)));
        }
        auto client = client_for(server, c.max_retries);
        auto r = complete(client);
        EXPECT_EQ(server.request_count(), c.requests);
        if (!c.error) {
            EXPECT_TRUE(r.has_value()) << r.error().display();
            continue;
        }
        ASSERT_FALSE(r.has_value());
        const auto* api = r.error().get_if<oa::OpenAIError::Api>();
        ASSERT_NE(api, nullptr) << r.error().display();
        EXPECT_EQ(api->status, *c.error);
        // the body of the last answer, not of an earlier one
        EXPECT_EQ(api->message, "body " + std::to_string(c.requests - 1));
    }
}

TEST(OpenAIClient, WaitsDoubleFromTheRetryDelay) {
    using Clock = std::chrono::steady_clock;
    FakeHttpServer server;
    std::mutex mutex;
    std::vector<Clock::time_point> arrivals;
    server.set_handler([&](const support::RecordedRequest&) {
        std::lock_guard lock(mutex);
        arrivals.push_back(Clock::now());
        return FakeReply::text(500, "down");
    });
    auto client = client_for(server, 3, 20ms);
    auto r = complete(client);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "API error: 500 Internal Server Error - down");
    std::lock_guard lock(mutex);
    ASSERT_EQ(arrivals.size(), 4u);
    // waits of 20, 40 and 80 ms before attempts 2, 3 and 4
    EXPECT_GE(arrivals[1] - arrivals[0], 20ms);
    EXPECT_GE(arrivals[2] - arrivals[1], 40ms);
    EXPECT_GE(arrivals[3] - arrivals[2], 80ms);
}

// The 401 text quotes the key's first and last characters, and a gateway
// may echo all of it: a key the account session provides never reaches the
// page, even in part.
TEST(OpenAIClient, ErrorTextsNeverQuoteTheKey) {
    const std::string key = "sk-proj-secretsecretsecret0123456789wxyz";
    FakeHttpServer server;
    server.enqueue(FakeReply::json(401, R"({"error":{"message":"Incorrect API key provided: sk-proj-**********************wxyz."}})"));
    server.enqueue(FakeReply::text(400, "echo: Authorization: Bearer " + key));
    auto config = oa::ClientConfig::create(key, support::endpoints_at(server));
    auto client = oa::OpenAIClient::create(std::move(config));
    ASSERT_TRUE(client.has_value());
    for (const char* want : {R"(API error: 401 Unauthorized - {"error":{"message":"Incorrect API key provided: [redacted]."}})",
                             "API error: 400 Bad Request - echo: Authorization: Bearer [redacted]"}) {
        auto r = complete(*client);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().display(), want);
    }
}

TEST(OpenAIClient, TransportFailuresAreRetriedThenReported) {
    FakeHttpServer server;
    server.set_handler([](const support::RecordedRequest&) { return FakeReply::dropped(); });
    auto client = client_for(server, 2);
    auto r = complete(client);
    ASSERT_FALSE(r.has_value());
    ASSERT_NE(r.error().get_if<oa::OpenAIError::Http>(), nullptr) << r.error().display();
    EXPECT_TRUE(r.error().display().starts_with("HTTP request failed: ")) << r.error().display();
    EXPECT_EQ(server.request_count(), 3u);

    // a dropped connection, then an answer
    FakeHttpServer flaky;
    flaky.enqueue(FakeReply::dropped());
    flaky.enqueue(ok());
    auto recovered = complete(client_for(flaky, 1));
    EXPECT_TRUE(recovered.has_value()) << recovered.error().display();
    EXPECT_EQ(flaky.request_count(), 2u);
}

TEST(OpenAIClient, TimeoutBoundsEachAttempt) {
    FakeHttpServer server;
    server.enqueue(FakeReply::stalled());
    auto r = complete(client_for(server, 0, 1ms, 200ms));
    ASSERT_FALSE(r.has_value());
    ASSERT_NE(r.error().get_if<oa::OpenAIError::Http>(), nullptr);
    EXPECT_NE(r.error().display().find("timed out"), std::string::npos) << r.error().display();
}

TEST(OpenAIClient, ConnectionRefusedIsAnHttpError) {
    uint16_t port;
    {
        FakeHttpServer gone;
        port = gone.port();
    }
    auto config = oa::ClientConfig::create("sk-test");
    config.base_url = "http://127.0.0.1:" + std::to_string(port) + "/v1";
    config.max_retries = 1;
    config.retry_delay = 1ms;
    auto client = oa::OpenAIClient::create(config);
    ASSERT_TRUE(client.has_value());
    auto r = complete(*client);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().display().find("HTTP request failed: connection refused"), std::string::npos)
        << r.error().display();
}

TEST(OpenAIClient, ConcurrentCallsShareThePool) {
    FakeHttpServer server;
    server.set_handler([](const support::RecordedRequest&) { return ok(); });
    auto client = client_for(server);
    constexpr int n = 8;
    std::vector<std::future<bool>> done;
    for (int k = 0; k < n; ++k)
        done.push_back(std::async(std::launch::async, [&] { return complete(client).has_value(); }));
    for (auto& d : done) EXPECT_TRUE(d.get());
    EXPECT_EQ(server.request_count(), static_cast<size_t>(n));
}

// ---------------------------------------------------------------- streaming

namespace {

using Item = oa::ChatCompletionStream::Item;

std::vector<Item> drain(oa::ChatCompletionStream& stream) {
    return rt::block_on([](oa::ChatCompletionStream& s) -> rt::Task<std::vector<Item>> {
        std::vector<Item> out;
        while (auto item = co_await s.next()) out.push_back(std::move(*item));
        co_return out;
    }(stream));
}

std::string content_of(const Item& item) {
    if (!item || item->choices.empty()) return "<none>";
    return item->choices[0].delta.content.value_or("<absent>");
}

}  // namespace

TEST(OpenAIStream, StreamsChunksThenEndsWithTheBody) {
    FakeHttpServer server;
    using support::openai_chunk_json, support::sse_data;
    std::string first = sse_data(openai_chunk_json(std::nullopt, "assistant")) + sse_data(openai_chunk_json("Hel"));
    std::string second = sse_data(openai_chunk_json("lo", {}, "stop"));
    server.enqueue(FakeReply::stream({first, second.substr(0, 20), second.substr(20), "data: [DONE]\n\n"}));
    auto client = client_for(server);
    auto stream = rt::block_on(client.create_chat_completion_stream({oa::Message::user("hi")}, oa::ModelConfig{}));
    ASSERT_TRUE(stream.has_value()) << stream.error().display();
    auto items = drain(*stream);
    ASSERT_EQ(items.size(), 3u);
    ASSERT_TRUE(items[0].has_value());
    EXPECT_EQ(items[0]->choices[0].delta.role, "assistant");
    EXPECT_EQ(content_of(items[0]), "<absent>");
    EXPECT_EQ(content_of(items[1]), "Hel");
    EXPECT_EQ(content_of(items[2]), "lo");
    EXPECT_EQ(items[2]->choices[0].finish_reason, "stop");

    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].body, R"({"model":"gpt-4.1-nano","messages":[{"role":"user","content":"hi"}],"stream":true,)"
                            R"("temperature":0.2,"max_tokens":32123})");
}

TEST(OpenAIStream, ReadFailureAfterEarlierChunks) {
    FakeHttpServer server;
    using support::openai_chunk_json, support::sse_data;
    server.enqueue(FakeReply::stream({sse_data(openai_chunk_json("a")), sse_data(openai_chunk_json("b"))},
                                     FakeReply::Ending::Cut));
    auto client = client_for(server);
    auto stream = rt::block_on(client.create_chat_completion_stream({oa::Message::user("hi")}, oa::ModelConfig{}));
    ASSERT_TRUE(stream.has_value());
    auto items = drain(*stream);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(content_of(items[0]), "a");
    EXPECT_EQ(content_of(items[1]), "b");
    ASSERT_FALSE(items[2].has_value());
    EXPECT_NE(items[2].error().get_if<oa::OpenAIError::Http>(), nullptr);
    EXPECT_TRUE(items[2].error().display().starts_with("HTTP request failed: ")) << items[2].error().display();
}

TEST(OpenAIStream, TimeoutWhileTheBodyIsOpenIsAnErrorItem) {
    FakeHttpServer server;
    server.enqueue(FakeReply::stream({support::sse_data(support::openai_chunk_json("a"))}, FakeReply::Ending::Stall));
    auto client = client_for(server, 0, 1ms, 300ms);
    auto stream = rt::block_on(client.create_chat_completion_stream({oa::Message::user("hi")}, oa::ModelConfig{}));
    ASSERT_TRUE(stream.has_value());
    auto items = drain(*stream);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(content_of(items[0]), "a");
    ASSERT_FALSE(items[1].has_value());
    EXPECT_NE(items[1].error().display().find("timed out"), std::string::npos) << items[1].error().display();
}

TEST(OpenAIStream, ErrorStatusesAreRetriedBeforeTheStreamOpens) {
    FakeHttpServer server;
    server.enqueue(FakeReply::text(503, "busy"));
    server.enqueue(FakeReply::stream({support::sse_data(support::openai_chunk_json("ok"))}));
    server.enqueue(FakeReply::text(401, "bad key"));
    auto client = client_for(server);
    auto stream = rt::block_on(client.create_chat_completion_stream({oa::Message::user("hi")}, oa::ModelConfig{}));
    ASSERT_TRUE(stream.has_value());
    auto items = drain(*stream);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(content_of(items[0]), "ok");

    auto refused = rt::block_on(client.create_chat_completion_stream({oa::Message::user("hi")}, oa::ModelConfig{}));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "API error: 401 Unauthorized - bad key");
    EXPECT_EQ(server.request_count(), 3u);
}

// ---------------------------------------------------------------- warm-up

TEST(OpenAIWarmup, GetsTheModelsListWithTheKey) {
    support::LogCapture logs;
    FakeHttpServer server;
    server.enqueue(FakeReply::json(401, R"({"error":"bad key"})"));
    rt::block_on(oa::warmup_connection("sk-warm", support::endpoints_at(server)));
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].path, "/v1/models");
    EXPECT_EQ(reqs[0].header("Authorization"), "Bearer sk-warm");
    EXPECT_EQ(logs.count(logx::Level::Debug, "OpenAI connection warmup complete (status: 401 Unauthorized)"), 1u);
    EXPECT_EQ(logs.count("sk-warm"), 0u);
    EXPECT_EQ(oa::kWarmupTimeout, 5s);

    // the body was read to its end, so the connection went back to the pool
    auto pooled = oa::shared_client();
    ASSERT_TRUE(pooled.has_value());
    EXPECT_GE((*pooled)->idle_count(), 1u);
}

TEST(OpenAIWarmup, FailuresAreOnlyLoggedAtDebug) {
    support::LogCapture logs;
    FakeHttpServer server;
    server.enqueue(FakeReply::stalled());
    rt::block_on(oa::warmup_connection("sk-secret-77", support::endpoints_at(server), 200ms));
    EXPECT_EQ(logs.count(logx::Level::Debug, "OpenAI connection warmup failed (non-fatal): operation timed out"), 1u);

    // a key that cannot be a header value: nothing is sent
    rt::block_on(oa::warmup_connection("sk\nsecret-77", support::endpoints_at(server), 200ms));
    EXPECT_EQ(logs.count(logx::Level::Debug, "OpenAI connection warmup failed (non-fatal): invalid value for header"),
              1u);
    EXPECT_EQ(server.request_count(), 1u);
    for (const auto& line : logs.lines()) {
        if (line.target == oa::kLog) {
            EXPECT_EQ(line.level, logx::Level::Debug) << line.message;
        }
        EXPECT_EQ(line.message.find("secret-77"), std::string::npos) << line.message;
    }
}

// ---------------------------------------------------------------- callers

TEST(OpenAIClient, CalledFromACoroutineAsTheWorkersDo) {
    FakeHttpServer server;
    server.enqueue(ok());
    server.enqueue(FakeReply::stream({support::sse_data(support::openai_chunk_json("streamed"))}));
    auto client = client_for(server);
    auto body = [](const oa::OpenAIClient& client) -> rt::Task<std::string> {
        std::vector<oa::Message> messages;
        messages.push_back(oa::Message::system("system"));
        messages.push_back(oa::Message::user("user"));
        auto schema = *codec::parse_json(R"({"type":"object"})");
        auto config = oa::ModelConfig::create("gpt-5.4").with_json_schema("problem_extraction", std::move(schema));
        auto one = co_await client.create_chat_completion(messages, config);
        if (!one) co_return one.error().display();
        auto stream = co_await client.create_chat_completion_stream(std::move(messages), oa::ModelConfig{});
        if (!stream) co_return stream.error().display();
        std::string text = *one->choices.at(0).message.content;
        while (auto item = co_await stream->next()) {
            if (!*item) co_return item->error().display();
            for (const auto& choice : (*item)->choices) text += choice.delta.content.value_or("");
        }
        co_return text;
    };
    EXPECT_EQ(rt::block_on(body(client)), "hellostreamed");
    EXPECT_EQ(server.request_count(), 2u);
}
