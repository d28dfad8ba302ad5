// The OpenAI Chat Completions client: one-shot and streamed completions,
// with retries on rate limiting, server errors and transport failures, over
// one pooled HTTP client shared by the process (SHARED_CLIENT).
//
// Every network call is a coroutine on the run time (rt::Task): the HTTP
// transfer runs on the blocking pool and the waits between retries are
// timers, so no worker thread is held while a request is in flight. A
// client and a stream must outlive the calls made on them.
//
// With g++ 12, build the arguments before `co_await` (a named vector of
// messages, a ModelConfig from `create`): braced lists and aggregates
// written inside a `co_await` expression miscompile (see rt::offload).
#pragma once

#include <chrono>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/endpoints.hpp"
#include "http/http.hpp"
#include "http/sse.hpp"
#include "runtime/async.hpp"
#include "vexo_openai_client/types.hpp"

namespace vexo_openai_client {

// The process-wide HTTP client of this library: at most 4 idle connections
// per host, each closed after 10 s idle; no client-wide timeout.
extern http::SharedClient SHARED_CLIENT;

// SHARED_CLIENT, created on first use; the error is "Failed to create
// shared HTTP client".
std::expected<std::shared_ptr<http::Client>, std::string> shared_client();

// ---------------------------------------------------------------- stream

// The decoded body of a streamed completion: each item is a chunk, or the
// error of one data line (Json, with any run of `secret`, the key the
// request sent, masked: a reader's message may quote the line; Service for
// a line {"error": …} the service sent, or any line of an "error" event,
// {"message": …} among them, its message masked the same way) or of a
// failed read (Http); the sequence ends with the body. Owned by one task at
// a time.
//
// A character that the service splits between two chunks (the halves of an
// escaped surrogate pair, in one choice's content or refusal) comes whole
// in the second: the first half is held back from the first. A half that
// gets no partner reads as U+FFFD, in the choice's finishing chunk or, when
// the body ends first, in a chunk of its own.
class ChatCompletionStream {
public:
    using Item = std::expected<StreamChunk, OpenAIError>;

    // `model`: the model asked for, named when the answer hits its limit.
    explicit ChatCompletionStream(std::unique_ptr<http::ByteStream> body, std::string secret = {},
                                  std::string model = {});
    ChatCompletionStream(ChatCompletionStream&&) noexcept = default;
    ChatCompletionStream& operator=(ChatCompletionStream&&) noexcept = default;

    // The next item, reading more of the body (on the blocking pool) only
    // when every item of the pieces already read has been handed out;
    // nothing once the body has ended.
    rt::Task<std::optional<Item>> next();
    // The same, blocking the calling thread while it reads.
    std::optional<Item> next_blocking();

    // Once the sequence has ended: why the answer is not whole, or nothing
    // when it is. The first choice says it: its "refusal" pieces (the
    // refusal with the model's words, masked), a "finish_reason" of
    // "length" (the output limit, with the model) or "content_filter" (the
    // provider's filter, with the model), or no finish_reason at all (the
    // body was cut off).
    std::optional<std::string> incomplete() const;

private:
    // The texts of one choice's content or refusal, where a character split
    // between chunks waits for its other half.
    struct Halves {
        uint32_t choice = 0;
        bool refusal = false;
        http::SurrogateHalves halves;
    };

    void read_piece();
    void decode(std::string_view bytes);
    void decode_line(std::string_view line, bool error_event);
    void join_halves(StreamChunk& chunk);
    // At the body's end: the halves still held, as a chunk of their own.
    void release_halves();

    std::unique_ptr<http::ByteStream> body_;
    std::string secret_;
    std::string model_;
    http::EventBuffer buffer_;
    std::deque<Item> ready_;
    bool ended_ = false;
    std::optional<std::string> finish_reason_;  // of the first choice
    std::string refusal_;                       // its refusal so far, kept up to what is quoted
    std::vector<Halves> halves_;
    StreamChunk held_in_;  // the chunk a half was last held back from, without its choices
};

// ---------------------------------------------------------------- client

class OpenAIClient {
public:
    // Refuses a key that cannot be sent in a header (a control byte other
    // than tab): Api {0, "Invalid API key format"}.
    static std::expected<OpenAIClient, OpenAIError> create(ClientConfig config);

    const ClientConfig& config() const { return config_; }

    // A POST to `url` with the bearer key, the JSON content type and the
    // config's timeout.
    http::Request prepare_request(std::string url) const;

    // Sends the request to base_url + path, retrying transport failures,
    // 429 and 500-599 up to `max_retries` times after waits of
    // retry_delay, 2 × retry_delay, … The response of a 2xx status (body
    // unread), or the last failure: Http, or Api with the status and body.
    rt::Task<std::expected<http::Response, OpenAIError>> execute_with_retry(ChatCompletionRequest request,
                                                                            std::string path) const;

    // One completion, read whole.
    rt::Task<std::expected<ChatCompletionResponse, OpenAIError>> create_chat_completion(
        std::vector<Message> messages, ModelConfig config) const;

    // The same request with "stream": true; returns once the response head
    // of a 2xx status is in. Retries happen only before that.
    rt::Task<std::expected<ChatCompletionStream, OpenAIError>> create_chat_completion_stream(
        std::vector<Message> messages, ModelConfig config) const;

private:
    OpenAIClient(ClientConfig config, std::shared_ptr<http::Client> http)
        : config_(std::move(config)), http_(std::move(http)) {}

    ClientConfig config_;
    std::shared_ptr<http::Client> http_;
};

// ---------------------------------------------------------------- warm-up

inline constexpr std::chrono::milliseconds kWarmupTimeout{5'000};

// Opens a pooled connection to the API ahead of a request: a GET of
// "/v1/models" with the key, its body read and dropped. Best effort: the
// outcome is only logged at debug level.
rt::Task<void> warmup_connection(std::string api_key);
rt::Task<void> warmup_connection(std::string api_key, http::Endpoints endpoints,
                                 std::chrono::milliseconds timeout = kWarmupTimeout);

}  // namespace vexo_openai_client
