/*
 * Builds Messages API requests, sends them through one shared HTTP client and returns either a
 * parsed reply or a stream of chunks. Both forms go through send_messages, which turns transport
 * failures and error statuses into text. For a stream, SseStream::next reads bytes, cuts them into
 * events, decodes them with parse_event and passes each chunk through settle, which rejoins
 * characters split between deltas and notes how the answer ended. Callers drain next before asking
 * incomplete, because the facts it judges by are gathered while reading.
 */
#include "claude_client/client.hpp"

#include <fmt/format.h>

#include "codec/json_scan.hpp"
#include "http/stream_endings.hpp"
#include "logging/log.hpp"
#include "util/base64.hpp"
#include "util/text.hpp"

namespace claude_client {

// constinit makes the compiler insist on constant initialisation, so the object is ready even for
// code that runs during start-up of other files.
constinit http::SharedClient SHARED_CLIENT({.name = "claude", .max_idle_per_host = 4, .idle_timeout = std::chrono::seconds(10)});

// ---------------------------------------------------------------- records

Message Message::user_text(std::string text) {
    Message m{"user", {}};
    m.content.push_back({ContentBlock::Text{std::move(text)}});
    return m;
}

Message Message::user_with_image(std::string text, std::string_view image, std::string media_type) {
    // The text block goes first and the image follows it in the same user message.
    Message m = user_text(std::move(text));
    // The image travels inside the JSON body, which cannot hold raw bytes, hence base64; that
    // makes it about a third larger.
    m.content.push_back({ContentBlock::Image{ImageSource{std::move(media_type), util::base64_encode(image)}}});
    return m;
}

Message Message::user_with_image(std::string text, std::span<const uint8_t> image, std::string media_type) {
    Message m = user_text(std::move(text));
    m.content.push_back({ContentBlock::Image{ImageSource{std::move(media_type), util::base64_encode(image)}}});
    return m;
}

JsonSchemaFormat JsonSchemaFormat::create(codec::Value schema) { return {"json_schema", std::move(schema)}; }

OutputConfig OutputConfig::json_schema(codec::Value schema) { return {JsonSchemaFormat::create(std::move(schema))}; }

// ---------------------------------------------------------------- config and client

ClaudeConfig ClaudeConfig::create(std::string api_key) { return create(std::move(api_key), http::Endpoints::program()); }

ClaudeConfig ClaudeConfig::create(std::string api_key, const http::Endpoints& endpoints) {
    ClaudeConfig c;
    c.api_key = std::move(api_key);
    // The version path is added here and "/messages" in send_messages, so the endpoint must be
    // given without either.
    c.base_url = endpoints.anthropic + "/v1";
    c.api_version = std::string(kApiVersion);
    c.timeout = std::chrono::seconds(60);
    return c;
}

std::expected<ClaudeClient, std::string> ClaudeClient::create(ClaudeConfig config) {
    // Key and version are later written into headers as they are. Checking them once at creation
    // means prepare_request has no failure to report.
    if (!http::valid_header_value(config.api_key)) return std::unexpected(std::string("Invalid Claude API key format"));
    if (!http::valid_header_value(config.api_version)) return std::unexpected(std::string("Invalid anthropic version"));
    auto shared = SHARED_CLIENT.get();
    if (!shared) return std::unexpected(std::move(shared.error()));
    return ClaudeClient(std::move(config), std::move(*shared));
}

http::Request ClaudeClient::prepare_request(std::string url) const {
    http::Request r;
    r.method = http::Method::Post;
    r.url = std::move(url);
    r.header("x-api-key", config_.api_key, true);
    r.header("anthropic-version", config_.api_version);
    r.header("content-type", "application/json");
    r.timeout = config_.timeout;
    return r;
}

std::expected<http::Response, std::string> ClaudeClient::send_messages(const MessagesRequest& request) const {
    http::Request r = prepare_request(config_.base_url + "/messages");
    // Serialised before the log line, which reports the body's size, and before r is moved into
    // the send.
    r.body = codec::to_json(request);
    logx::debug(kLog, "Sending {} request for model {} ({} bytes)",
                request.stream.value_or(false) ? "streamed" : "one-shot", request.model, r.body.size());
    auto resp = http_->send(std::move(r));
    if (!resp) return std::unexpected(fmt::format("Request failed: {}", resp.error().message));
    // An error status is still a completed exchange, so its body is read for the explanation; if
    // that fails too, the status is reported with "Unknown error".
    if (!resp->success()) {
        auto body = resp->text();
        // a gateway may echo the request, key included
        return std::unexpected(fmt::format("Claude API error ({}): {}", http::status_text(resp->status()),
                                           body ? util::mask_secrets(*body, {config_.api_key})
                                                : std::string("Unknown error")));
    }
    return std::move(*resp);
}

std::expected<MessagesResponse, std::string> ClaudeClient::create_message_with_schema(
    std::string model, std::vector<Message> messages, std::optional<std::string> system, codec::Value schema,
    uint32_t max_tokens, std::optional<float> temperature) const {
    // Filled by position, so the order must follow the fields of MessagesRequest. The nullopt is
    // the stream flag, which leaves this a one-shot request.
    MessagesRequest request{std::move(model), max_tokens, temperature, std::move(system), std::move(messages),
                            std::nullopt, OutputConfig::json_schema(std::move(schema))};
    auto resp = send_messages(request);
    if (!resp) return std::unexpected(std::move(resp.error()));
    auto text = resp->text();
    if (!text) return std::unexpected(fmt::format("Failed to read response: {}", text.error().message));
    auto parsed = codec::from_json<MessagesResponse>(*text);
    // The raw answer is quoted to show what did not parse, with the key masked because this text
    // may end up in logs or on screen.
    if (!parsed) return std::unexpected(fmt::format("Failed to parse response: {}. Content: {}",
                                                    parsed.error().display(),
                                                    util::mask_secrets(*text, {config_.api_key})));
    return std::move(*parsed);
}

std::expected<SseStream, std::string> ClaudeClient::create_message_stream(
    std::string model, std::vector<Message> messages, std::optional<std::string> system, uint32_t max_tokens,
    std::optional<float> temperature, std::optional<codec::Value> schema) const {
    std::optional<OutputConfig> output;
    // Without a schema the output setting stays unset and the model answers in free text.
    if (schema) output = OutputConfig::json_schema(std::move(*schema));
    MessagesRequest request{std::move(model), max_tokens,           temperature, std::move(system),
                            std::move(messages), std::optional(true), std::move(output)};
    auto resp = send_messages(request);
    if (!resp) return std::unexpected(std::move(resp.error()));
    // Set while the object is still a Response; SseStream holds it as a plain ByteStream.
    resp->set_read_gap(http::kEventReadGap);
    // The model name can be moved out now because send_messages only read the request. The key
    // goes along so that the stream can mask it in server text.
    return SseStream(std::make_unique<http::Response>(std::move(*resp)), config_.api_key, std::move(request.model));
}

// ---------------------------------------------------------------- stream

SseStream::SseStream(std::unique_ptr<http::ByteStream> body, std::string secret, std::string model)
    : body_(std::move(body)), secret_(std::move(secret)), model_(std::move(model)) {}

std::optional<SseStream::Item> SseStream::next() {
    // A chunk set aside by settle comes right after the one returned before it, ahead of any
    // further decoding, which keeps the stream's order.
    if (queued_) return Item(*std::exchange(queued_, std::nullopt));
    for (;;) {
        // every complete event already buffered is decoded before more bytes are read
        while (auto event = buffer_.next_event())
            if (auto chunk = parse_event(*event, &stop_reason_))
                if (auto out = settle(std::move(*chunk))) return Item(std::move(*out));
        if (ended_) {
            // a cut answer's last half character: its text is not lost unsaid
            if (halves_.holding())
                return Item(StreamChunk{StreamChunk::TextDelta{held_index_, std::string(halves_.release())}});
            return std::nullopt;
        }
        auto piece = body_->read();
        if (!piece) return Item(std::unexpected(fmt::format("Stream error: {}", piece.error().message)));
        // An empty piece marks the end of the body. The loop goes round once more so that the
        // ended_ branch can hand out a half character still held.
        if (piece->empty()) {
            // an unfinished event (and any held-back bytes) is dropped
            ended_ = true;
            continue;
        }
        buffer_.append(*piece);
    }
}

std::optional<StreamChunk> SseStream::settle(StreamChunk chunk) {
    auto* delta = std::get_if<StreamChunk::TextDelta>(&chunk.value);
    // a ping may come between the halves; anything else but the same block's text ends the wait
    std::optional<StreamChunk> unpaired;
    if (halves_.holding() && !(delta && delta->index == held_index_) &&
        !std::holds_alternative<StreamChunk::Ping>(chunk.value)) {
        std::string lone(halves_.release());
        // Recorded before the current delta's text, so words_ keeps the order of the stream.
        http::keep_quote(words_, lone);
        unpaired = StreamChunk{StreamChunk::TextDelta{held_index_, std::move(lone)}};
    }
    if (delta) {
        // A half still held at this point belongs to the same block, since one from another block
        // was released above.
        halves_.join(delta->text);
        held_index_ = delta->index;
        http::keep_quote(words_, delta->text);
        // a delta that was only the first half of a character waits for the rest
        if (delta->text.empty() && halves_.holding()) return unpaired;
    } else if (std::holds_alternative<StreamChunk::MessageStop>(chunk.value)) {
        // Remembered for incomplete(): a body that ends without this event was cut off.
        stopped_ = true;
    } else if (auto* error = std::get_if<StreamChunk::Error>(&chunk.value)) {
        error->message = util::mask_secrets(error->message, {secret_});
    }
    if (!unpaired) return chunk;
    // The lone half came earlier in the stream, so it is returned first and the current chunk
    // waits. Nothing is overwritten, because next() empties queued_ before it decodes more.
    queued_ = std::move(chunk);
    return unpaired;
}

// Returns why the answer is not whole, or nothing when it is. The stop reasons are tested before
// stopped_, since an answer that hit a limit can still end with a regular message_stop and would
// otherwise pass as complete.
std::optional<std::string> SseStream::incomplete() const {
    if (stop_reason_ == "max_tokens") return http::output_limit_text(model_, "stop_reason: max_tokens");
    if (stop_reason_ == "model_context_window_exceeded")
        return http::context_window_text(model_, "stop_reason: model_context_window_exceeded");
    // the model's words are a server's text: they may quote the request
    if (stop_reason_ == "refusal") return util::mask_secrets(http::refusal_text(model_, words_), {secret_});
    if (!stopped_) return std::string(http::kEndedEarly);
    return std::nullopt;
}

namespace {

// A delta read without a tree (most of a stream's events), or nothing when
// it takes the full reader.
std::optional<SseContentBlockDelta> scan_delta(std::string_view data) {
    // Each key handler returns false to give up the scan. A repeated key does so as well: exchange
    // returns the old flag, true the second time, and the choice between duplicates is left to the
    // full reader.
    codec::JsonScan in(data);
    SseContentBlockDelta out;
    bool index = false, delta = false;
    const bool read = in.object([&](std::string_view key) {
        if (key == "index") return !std::exchange(index, true) && in.uinteger(out.index);
        if (key != "delta") return in.skip();
        if (std::exchange(delta, true)) return false;
        bool type = false, text = false, partial = false;
        return in.object([&](std::string_view k) {
                   if (k == "type") return !std::exchange(type, true) && in.string(out.delta.type);
                   if (k == "text") return !std::exchange(text, true) && in.string(out.delta.text);
                   if (k == "partial_json") return !std::exchange(partial, true) && in.string(out.delta.partial_json);
                   return in.skip();
               }) &&
               type;
    });
    // Accepted only with an index, a delta that names its type, and nothing after the object. Text
    // and partial_json may be absent and then stay empty.
    if (!read || !index || !delta || !in.end()) return std::nullopt;
    return out;
}

// Turns a parse failure into no value, so the caller decides whether a malformed event is dropped
// or replaced.
template <class T>
std::optional<T> read_data(std::string_view data, codec::LoneSurrogates lone = codec::LoneSurrogates::Refuse) {
    auto r = codec::from_json<T>(data, lone);
    if (!r) return std::nullopt;
    return std::move(*r);
}

}  // namespace

// Decodes one event without touching the stream's state; the stop reason leaves through the
// pointer, which may be null. No value means the event has nothing for the caller, not that the
// stream has ended.
std::optional<StreamChunk> SseStream::parse_event(std::string_view event_text, std::string* stop_reason) {
    std::string_view name;
    std::string_view data;
    http::for_each_line(event_text, [&](std::string_view line) {
        // The field names count with their colon and space, 7 and 6 characters. If a field is
        // repeated, the last line wins.
        if (line.starts_with("event: ")) name = line.substr(7);
        else if (line.starts_with("data: ")) data = line.substr(6);
    });

    if (name == "ping") return StreamChunk{StreamChunk::Ping{}};
    if (name == "message_delta") {
        // This event yields no chunk; its stop reason is stored for incomplete() to read later.
        if (auto m = read_data<SseMessageDelta>(data); m && m->delta.stop_reason && stop_reason)
            *stop_reason = std::move(*m->delta.stop_reason);
        return std::nullopt;
    }
    if (name == "message_stop") return StreamChunk{StreamChunk::MessageStop{}};
    if (name == "error") {
        auto e = read_data<SseError>(data);
        // Unlike other events, a malformed error is not dropped: the caller must still learn that
        // one occurred.
        return StreamChunk{StreamChunk::Error{e ? std::move(e->error.message) : std::string("Unknown error")}};
    }
    if (name == "message_start") {
        if (auto m = read_data<SseMessageStart>(data)) return StreamChunk{StreamChunk::MessageStart{std::move(m->message.id)}};
        return std::nullopt;
    }
    if (name == "content_block_start") {
        if (auto m = read_data<SseContentBlockStart>(data)) return StreamChunk{StreamChunk::ContentBlockStart{m->index}};
        return std::nullopt;
    }
    if (name == "content_block_stop") {
        if (auto m = read_data<SseContentBlockStop>(data)) return StreamChunk{StreamChunk::ContentBlockStop{m->index}};
        return std::nullopt;
    }
    if (name == "content_block_delta") {
        // Deltas are the bulk of a stream, so the light scan is tried first and the full reader
        // runs just for what it declines.
        auto m = scan_delta(data);
        // a text cut between the halves of a surrogate pair: the halves are joined later
        if (!m) m = read_data<SseContentBlockDelta>(data, codec::LoneSurrogates::Keep);
        if (!m) return std::nullopt;
        // Plain text and JSON fragments both become TextDelta, so structured output reaches the
        // caller the same way as prose. Other delta types are ignored.
        if (m->delta.type == "text_delta") return StreamChunk{StreamChunk::TextDelta{m->index, std::move(m->delta.text)}};
        if (m->delta.type == "json_delta")
            return StreamChunk{StreamChunk::TextDelta{m->index, std::move(m->delta.partial_json)}};
        return std::nullopt;
    }
    // Events with an unknown name, or none, are passed over, so new kinds do not break the stream.
    return std::nullopt;
}

}  // namespace claude_client
