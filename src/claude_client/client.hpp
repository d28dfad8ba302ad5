// Client of the Anthropic Messages API: one-shot requests with a JSON-schema
// answer, and streamed requests decoded event by event.
//
// A client is a thin value built per request from an API key; every client
// sends through one pooled HTTP client (SHARED_CLIENT). Calls block their
// (worker) thread; failures are returned as English text. Nothing is retried
// here: a retry with a fallback model is the caller's decision.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "claude_client/records.hpp"
#include "http/endpoints.hpp"
#include "http/http.hpp"
#include "http/sse.hpp"

namespace claude_client {

inline constexpr std::string_view kLog = "tallowmere::claude_client";
inline constexpr std::string_view kApiVersion = "2023-06-01";

// The process-wide HTTP client of this module: at most 4 idle connections
// per host, each closed after 10 s idle; no client-wide timeout.
extern http::SharedClient SHARED_CLIENT;

struct ClaudeConfig {
    std::string api_key;
    std::string base_url;     // the API's version-1 root, e.g. "https://api.anthropic.com/v1"
    std::string api_version;  // "2023-06-01"
    std::chrono::milliseconds timeout{60'000};  // whole exchange, streamed body included

    // Defaults, with the base URL of this program's endpoints.
    static ClaudeConfig create(std::string api_key);
    static ClaudeConfig create(std::string api_key, const http::Endpoints& endpoints);
};

// ---------------------------------------------------------------- stream

struct StreamChunk {
    struct MessageStart {
        std::string id;
        bool operator==(const MessageStart&) const = default;
    };
    struct ContentBlockStart {
        uint64_t index = 0;
        bool operator==(const ContentBlockStart&) const = default;
    };
    // The text of a "text_delta", or the partial JSON of a "json_delta".
    struct TextDelta {
        uint64_t index = 0;
        std::string text;
        bool operator==(const TextDelta&) const = default;
    };
    struct ContentBlockStop {
        uint64_t index = 0;
        bool operator==(const ContentBlockStop&) const = default;
    };
    struct MessageStop {
        bool operator==(const MessageStop&) const = default;
    };
    struct Ping {
        bool operator==(const Ping&) const = default;
    };
    // An "error" event sent by the service.
    struct Error {
        std::string message;
        bool operator==(const Error&) const = default;
    };

    std::variant<MessageStart, ContentBlockStart, TextDelta, ContentBlockStop, MessageStop, Ping, Error> value;

    template <class T>
    const T* get_if() const { return std::get_if<T>(&value); }
    bool operator==(const StreamChunk&) const = default;
};

// Decodes a server-sent-event body into StreamChunks. Owned by one consumer
// at a time; may be moved to another thread between calls.
class SseStream {
public:
    using Item = std::expected<StreamChunk, std::string>;

    // `secret`: the key the request sent, masked in the message of an
    // "error" event (util::mask_secrets): a server may quote the request.
    // `model`: the model asked for, named when the answer hits its limit.
    explicit SseStream(std::unique_ptr<http::ByteStream> body, std::string secret = {}, std::string model = {});

    // The next item, waiting for bytes as needed: a chunk, or an error text
    // ("Stream error: …", after which the stream goes on with what the body
    // still gives); nothing once the body has ended and every complete event
    // has been delivered. A character that the service splits between two
    // deltas of a block (the halves of an escaped surrogate pair) comes
    // whole in the second: the first half is held back from the first. A
    // half that gets no partner reads as U+FFFD: at the start of the
    // block's next delta, or as a delta of its own before any other chunk
    // but a ping, or at the body's end.
    std::optional<Item> next();

    // Once next() has given nothing: why the answer is not whole, or nothing
    // when it is. The stop reason of "message_delta" says it for
    // "max_tokens" (the output limit, with the model),
    // "model_context_window_exceeded" (the context window, with the model)
    // and "refusal" (with the text the model wrote, masked like an error
    // event); a body that ends before "message_stop" was cut off.
    std::optional<std::string> incomplete() const;

    // The chunk one event's text maps to, or nothing for an event that is
    // ignored (unknown name, unreadable data). A "message_delta" gives no
    // chunk; its stop reason, when it names one, goes to `stop_reason`.
    // A delta's text may hold a lone half of a surrogate pair, in the form
    // codec::LoneSurrogates::Keep gives it; next() joins the halves.
    static std::optional<StreamChunk> parse_event(std::string_view event_text, std::string* stop_reason = nullptr);

private:
    // The chunk `next` hands out for a decoded one, or nothing when a delta
    // held only half a character; a half held for another block's text
    // goes out first as U+FFFD, and the chunk waits in `queued_`.
    std::optional<StreamChunk> settle(StreamChunk chunk);

    std::unique_ptr<http::ByteStream> body_;
    std::string secret_;
    std::string model_;
    http::EventBuffer buffer_;
    bool ended_ = false;
    bool stopped_ = false;     // "message_stop" came
    std::string stop_reason_;  // of the last "message_delta"
    std::string words_;        // the text so far, kept up to what a refusal quotes
    http::SurrogateHalves halves_;  // of the text of block `held_index_`
    uint64_t held_index_ = 0;
    std::optional<StreamChunk> queued_;
};

// ---------------------------------------------------------------- client

class ClaudeClient {
public:
    // Checks the key and version as header values ("Invalid Claude API key
    // format", "Invalid anthropic version"), then takes the shared client.
    static std::expected<ClaudeClient, std::string> create(ClaudeConfig config);

    const ClaudeConfig& config() const { return config_; }

    // POST to `url` with the API's headers and the config's timeout.
    http::Request prepare_request(std::string url) const;

    // One request whose answer follows `schema`.
    std::expected<MessagesResponse, std::string> create_message_with_schema(
        std::string model, std::vector<Message> messages, std::optional<std::string> system, codec::Value schema,
        uint32_t max_tokens, std::optional<float> temperature) const;

    // The same request, streamed; returns once the response head is in.
    std::expected<SseStream, std::string> create_message_stream(std::string model, std::vector<Message> messages,
                                                                 std::optional<std::string> system,
                                                                 uint32_t max_tokens,
                                                                 std::optional<float> temperature,
                                                                 std::optional<codec::Value> schema) const;

    // Sends a request body to "/messages": the response of a 2xx status, or
    // the error text of anything else.
    std::expected<http::Response, std::string> send_messages(const MessagesRequest& request) const;

private:
    ClaudeClient(ClaudeConfig config, std::shared_ptr<http::Client> http)
        : config_(std::move(config)), http_(std::move(http)) {}

    ClaudeConfig config_;
    std::shared_ptr<http::Client> http_;
};

}  // namespace claude_client
