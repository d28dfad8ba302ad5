#include "vexo_openai_client/client.hpp"

#include <algorithm>

#include "codec/json.hpp"
#include "codec/json_scan.hpp"
#include "http/stream_endings.hpp"
#include "util/text.hpp"

namespace vexo_openai_client {

namespace {

// Marks a field as read; false when it was already (a repeated key takes
// the full reader).
bool once(unsigned& seen, unsigned bit) {
    if (seen & bit) return false;
    seen |= bit;
    return true;
}

// An optional text: null, or a string.
bool scan_text(codec::JsonScan& in, std::optional<std::string>& out) {
    if (in.null()) return true;
    return in.string(out.emplace());
}

// A chunk read without a tree (every event but the last), or nothing when
// it takes the full reader.
std::optional<StreamChunk> scan_chunk(std::string_view line) {
    codec::JsonScan in(line);
    StreamChunk out;
    unsigned seen = 0;
    auto choice = [&in, &out] {
        StreamChoice c;
        unsigned got = 0;
        const bool read = in.object([&](std::string_view key) {
            if (key == "index") {
                uint64_t index = 0;
                if (!once(got, 1) || !in.uinteger(index) || index > UINT32_MAX) return false;
                c.index = static_cast<uint32_t>(index);
                return true;
            }
            if (key == "finish_reason") return once(got, 4) && scan_text(in, c.finish_reason);
            if (key != "delta") return in.skip();
            unsigned d = 0;
            return once(got, 2) && in.object([&](std::string_view k) {
                if (k == "role") return once(d, 1) && scan_text(in, c.delta.role);
                if (k == "content") return once(d, 2) && scan_text(in, c.delta.content);
                if (k == "refusal") return once(d, 4) && scan_text(in, c.delta.refusal);
                return in.skip();
            });
        });
        if (!read || (got & 3) != 3) return false;
        out.choices.push_back(std::move(c));
        return true;
    };
    const bool read = in.object([&](std::string_view key) {
        if (key == "id") return once(seen, 1) && in.string(out.id);
        if (key == "object") return once(seen, 2) && in.string(out.object);
        if (key == "created") return once(seen, 4) && in.uinteger(out.created);
        if (key == "model") return once(seen, 8) && in.string(out.model);
        if (key == "choices") return once(seen, 16) && in.array(choice);
        return in.skip();
    });
    if (!read || seen != 31 || !in.end()) return std::nullopt;
    return out;
}

}  // namespace

ChatCompletionStream::ChatCompletionStream(std::unique_ptr<http::ByteStream> body, std::string secret,
                                           std::string model)
    : body_(std::move(body)), secret_(std::move(secret)), model_(std::move(model)) {}

rt::Task<std::optional<ChatCompletionStream::Item>> ChatCompletionStream::next() {
    while (ready_.empty() && !ended_) co_await rt::offload([this] { read_piece(); });
    if (ready_.empty()) co_return std::nullopt;
    Item item = std::move(ready_.front());
    ready_.pop_front();
    co_return item;
}

std::optional<ChatCompletionStream::Item> ChatCompletionStream::next_blocking() {
    while (ready_.empty() && !ended_) read_piece();
    if (ready_.empty()) return std::nullopt;
    Item item = std::move(ready_.front());
    ready_.pop_front();
    return item;
}

std::optional<std::string> ChatCompletionStream::incomplete() const {
    // a refusal ends with "stop": it is told before the finish is looked at
    if (!refusal_.empty()) return util::mask_secrets(http::refusal_text(model_, refusal_), {secret_});
    if (finish_reason_ == "length") return http::output_limit_text(model_, "finish_reason: length");
    if (finish_reason_ == "content_filter") return http::content_filter_text(model_, "finish_reason: content_filter");
    if (!finish_reason_) return std::string(http::kEndedEarly);
    return std::nullopt;
}

void ChatCompletionStream::read_piece() {
    auto piece = body_->read();
    if (!piece) {
        // one item per failed read; the buffer keeps what it had
        ready_.push_back(std::unexpected(OpenAIError::http(std::move(piece.error()))));
        return;
    }
    if (piece->empty()) {
        // an unfinished last event and held-back bytes are dropped
        ended_ = true;
        release_halves();
        return;
    }
    decode(*piece);
}

void ChatCompletionStream::decode(std::string_view bytes) {
    buffer_.append(bytes);
    while (auto event = buffer_.next_event()) {
        // the event's name counts wherever its line stands
        std::string_view name;
        http::for_each_line(*event, [&name](std::string_view line) {
            if (line.starts_with("event: ")) name = line.substr(7);
        });
        http::for_each_line(*event,
                            [this, error = name == "error"](std::string_view line) { decode_line(line, error); });
    }
}

namespace {

// The message of a line {"error": {"message": …}} (or {"error": "…"}): the
// service's own word on why it stopped, read only once the line is known
// not to be a chunk. In an "error" event the line itself may be the error
// ({"message": …}), and any line is one.
std::optional<std::string> service_error(std::string_view line, bool error_event) {
    auto value = codec::parse_json(line);
    const codec::Value* error = value && value->is_object() ? value->find("error") : nullptr;
    if (!error && error_event) error = value && value->is_object() ? &*value : nullptr;
    if (!error) return error_event ? std::optional<std::string>("Unknown error") : std::nullopt;
    if (error->is_string()) return error->text;
    const codec::Value* message = error->is_object() ? error->find("message") : nullptr;
    if (message && message->is_string()) return message->text;
    return std::string("Unknown error");
}

}  // namespace

void ChatCompletionStream::join_halves(StreamChunk& chunk) {
    for (StreamChoice& c : chunk.choices) {
        for (const bool refusal : {false, true}) {
            std::optional<std::string>& text = refusal ? c.delta.refusal : c.delta.content;
            auto h = std::ranges::find_if(halves_,
                                          [&](const Halves& x) { return x.choice == c.index && x.refusal == refusal; });
            if (text) {
                if (h == halves_.end()) h = halves_.insert(h, Halves{c.index, refusal, {}});
                h->halves.join(*text);
                if (h->halves.holding()) held_in_ = {chunk.id, chunk.object, chunk.created, chunk.model, {}};
            }
            // the choice's last chunk: a half still held gets no partner
            if (c.finish_reason && h != halves_.end() && h->halves.holding())
                text = text.value_or("") + std::string(h->halves.release());
        }
    }
}

void ChatCompletionStream::release_halves() {
    StreamChunk rest = held_in_;
    for (Halves& h : halves_) {
        if (!h.halves.holding()) continue;
        auto c = std::ranges::find_if(rest.choices, [&](const StreamChoice& x) { return x.index == h.choice; });
        if (c == rest.choices.end()) c = rest.choices.insert(c, StreamChoice{h.choice, {}, std::nullopt});
        (h.refusal ? c->delta.refusal : c->delta.content) = std::string(h.halves.release());
    }
    if (!rest.choices.empty()) ready_.push_back(std::move(rest));
}

void ChatCompletionStream::decode_line(std::string_view line, bool error_event) {
    constexpr std::string_view prefix = "data: ";
    if (!line.starts_with(prefix)) return;  // event names, ids, comments, "data:" without the space
    while (line.starts_with(prefix)) line.remove_prefix(prefix.size());
    if (line == "[DONE]") return;  // the body's end ends the sequence, not this marker
    auto fast = scan_chunk(line);
    // a text may end or begin with half a character: join_halves makes it whole
    auto chunk = fast ? codec::Result<StreamChunk>(std::move(*fast))
                      : codec::from_json<StreamChunk>(line, codec::LoneSurrogates::Keep);
    if (chunk) {
        join_halves(*chunk);
        if (!chunk->choices.empty()) {
            const StreamChoice& first = chunk->choices.front();
            if (first.finish_reason) finish_reason_ = *first.finish_reason;
            if (first.delta.refusal) http::keep_quote(refusal_, *first.delta.refusal);
        }
        ready_.push_back(std::move(*chunk));
        return;
    }
    if (auto message = service_error(line, error_event)) {
        ready_.push_back(std::unexpected(OpenAIError{OpenAIError::Service{util::mask_secrets(*message, {secret_})}}));
        return;
    }
    // the reader quotes a text it could not place: an echo of the request
    chunk.error().message = util::mask_secrets(chunk.error().message, {secret_});
    ready_.push_back(std::unexpected(OpenAIError::json(std::move(chunk.error()))));
}

}  // namespace vexo_openai_client
