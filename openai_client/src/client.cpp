/*
 * Sends chat completion requests over one HTTP client shared by the whole program, with retries,
 * and turns the outcome into a parsed reply, a stream or an OpenAIError. Both completion calls
 * build a request record and pass it to execute_with_retry, which returns only a successful
 * response with its body still unread. The plain call then reads and parses that body, while the
 * streaming call hands it to a ChatCompletionStream. Blocking HTTP work goes through rt::offload,
 * in callables that own what they use. Service text is masked for the API key before it enters an
 * error.
 */
#include "vexo_openai_client/client.hpp"

#include <limits>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "util/text.hpp"

namespace vexo_openai_client {

// The warm-up and every OpenAIClient draw on this one pool, which is what lets a warmed connection
// serve a later request to the same host.
constinit http::SharedClient SHARED_CLIENT({.name = "openai", .max_idle_per_host = 4, .idle_timeout = std::chrono::seconds(10)});

std::expected<std::shared_ptr<http::Client>, std::string> shared_client() { return SHARED_CLIENT.get(); }

namespace {

constexpr std::string_view kChatCompletionsPath = "/chat/completions";

std::string bearer(std::string_view key) { return fmt::format("Bearer {}", key); }

// Saturates rather than overflows with an absurd retry count.
std::chrono::milliseconds doubled(std::chrono::milliseconds d) {
    // The comparison comes before the multiplication because signed overflow is undefined; a delay
    // above half the maximum becomes the maximum.
    return d <= std::chrono::milliseconds::max() / 2 ? d * 2 : std::chrono::milliseconds::max();
}

bool retryable_status(uint16_t status) { return status == 429 || (status >= 500 && status <= 599); }

// The rest of a response body as text; empty when it cannot be read.
std::string body_or_empty(http::Response& response) {
    // A failed read is swallowed so that the caller can still report the HTTP status, with an
    // empty message.
    auto text = response.text();
    return text ? std::move(*text) : std::string();
}

}  // namespace

std::expected<OpenAIClient, OpenAIError> OpenAIClient::create(ClientConfig config) {
    // The whole header value is checked once here, before any request is built from the key.
    // Status 0 marks an error that came from no HTTP reply.
    if (!http::valid_header_value(bearer(config.api_key))) return std::unexpected(OpenAIError::api(0, "Invalid API key format"));
    auto http = shared_client();
    if (!http) return std::unexpected(OpenAIError::http(http::Error{http::ErrorKind::Other, std::move(http.error())}));
    return OpenAIClient(std::move(config), std::move(*http));
}

http::Request OpenAIClient::prepare_request(std::string url) const {
    http::Request r;
    r.method = http::Method::Post;
    r.url = std::move(url);
    r.header("Authorization", bearer(config_.api_key), true);
    r.header("Content-Type", "application/json");
    r.timeout = config_.timeout;
    return r;
}

rt::Task<std::expected<http::Response, OpenAIError>> OpenAIClient::execute_with_retry(ChatCompletionRequest request,
                                                                                      std::string path) const {
    const std::string url = config_.base_url + path;
    // Counts retries, not attempts. With the defaults of 4 retries and 200 ms, the waits are 200,
    // 400, 800 and 1600 ms, so a fifth failure is returned after 3 seconds of waiting in all.
    uint32_t count = 0;
    std::chrono::milliseconds delay = config_.retry_delay;

    for (;;) {
        // Built anew on each pass, since sending moves the request and its body away; the record
        // itself stays in the coroutine for the next attempt.
        http::Request r = prepare_request(url);
        r.body = codec::to_json(request);
        // callables with owned state are named before co_await (see rt::offload)
        auto send = [http = http_, r = std::move(r)]() mutable { return http->send(std::move(r)); };
        auto sent = co_await rt::offload(std::move(send));

        if (!sent) {
            if (count < config_.max_retries) {
                logx::debug(kLog, "Request failed ({}), retrying ({}/{})", sent.error().message, count + 1,
                            config_.max_retries);
                ++count;
                co_await rt::sleep_for(delay);
                delay = doubled(delay);
                continue;
            }
            co_return std::unexpected(OpenAIError::http(std::move(sent.error())));
        }

        // Taken before the response is moved from, as both branches below still need it.
        const uint16_t status = sent->status();
        if (sent->success()) co_return std::move(*sent);
        // Once the retries are used up, a 429 or 5xx falls through to the error path below and is
        // reported with its own status and body, like any other refusal.
        if (retryable_status(status) && count < config_.max_retries) {
            logx::debug(kLog, "Got {}, retrying ({}/{})", http::status_text(status), count + 1,
                        config_.max_retries);
            { http::Response dropped = std::move(*sent); }  // unread: its connection is closed
            ++count;
            co_await rt::sleep_for(delay);
            delay = doubled(delay);
            continue;
        }
        auto read_body = [resp = std::move(*sent)]() mutable { return body_or_empty(resp); };
        std::string body = co_await rt::offload(std::move(read_body));
        // the 401 text quotes the key's ends; a gateway may echo all of it
        co_return std::unexpected(OpenAIError::api(status, util::mask_secrets(body, {config_.api_key})));
    }
}

rt::Task<std::expected<ChatCompletionResponse, OpenAIError>> OpenAIClient::create_chat_completion(
    std::vector<Message> messages, ModelConfig config) const {
    auto request = ChatCompletionRequest::build(std::move(messages), config, false);
    auto response = co_await execute_with_retry(std::move(request), std::string(kChatCompletionsPath));
    if (!response) co_return std::unexpected(std::move(response.error()));
    auto read_text = [resp = std::move(*response)]() mutable { return resp.text(); };
    auto text = co_await rt::offload(std::move(read_text));
    if (!text) co_return std::unexpected(OpenAIError::http(std::move(text.error())));
    auto parsed = codec::from_json<ChatCompletionResponse>(*text);
    if (!parsed) {
        // A parse error may quote text from the reply, so it is masked like an error body.
        parsed.error().message = util::mask_secrets(parsed.error().message, {config_.api_key});
        co_return std::unexpected(OpenAIError::json(std::move(parsed.error())));
    }
    co_return std::move(*parsed);
}

rt::Task<std::expected<ChatCompletionStream, OpenAIError>> OpenAIClient::create_chat_completion_stream(
    std::vector<Message> messages, ModelConfig config) const {
    auto request = ChatCompletionRequest::build(std::move(messages), config, true);
    auto response = co_await execute_with_retry(std::move(request), std::string(kChatCompletionsPath));
    if (!response) co_return std::unexpected(std::move(response.error()));
    // Set before the stream takes the response, so it governs the reads of the events.
    response->set_read_gap(http::kEventReadGap);
    // The stream keeps its own copy of the key to mask its errors, and the model name for its
    // messages about incomplete answers.
    co_return ChatCompletionStream(std::make_unique<http::Response>(std::move(*response)), config_.api_key,
                                   std::move(config.model));
}

// ---------------------------------------------------------------- warm-up

rt::Task<void> warmup_connection(std::string api_key) {
    http::Endpoints endpoints = http::Endpoints::program();
    co_await warmup_connection(std::move(api_key), std::move(endpoints));
}

// Failures are only logged, so a caller cannot tell them from success. Any HTTP status, even a
// 401, counts as complete, because the open connection is the goal.
rt::Task<void> warmup_connection(std::string api_key, http::Endpoints endpoints, std::chrono::milliseconds timeout) {
    auto http = shared_client();
    if (!http) {
        logx::debug(kLog, "OpenAI connection warmup failed (non-fatal): {}", http.error());
        co_return;
    }
    http::Request r;
    r.method = http::Method::Get;
    r.url = endpoints.openai + "/v1/models";
    r.header("Authorization", bearer(api_key), true);
    r.timeout = timeout;
    // the body is read to its end so that the connection goes back to the pool
    auto send = [http = *http, r = std::move(r)]() mutable -> http::Result<uint16_t> {
        auto resp = http->send(std::move(r));
        if (!resp) return std::unexpected(std::move(resp.error()));
        (void)resp->bytes();
        return resp->status();
    };
    auto status = co_await rt::offload(std::move(send));
    if (!status) {
        logx::debug(kLog, "OpenAI connection warmup failed (non-fatal): {}", status.error().message);
        co_return;
    }
    logx::debug(kLog, "OpenAI connection warmup complete (status: {})", http::status_text(*status));
}

}  // namespace vexo_openai_client
