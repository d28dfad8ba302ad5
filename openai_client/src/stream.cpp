#include "vexo_openai_client/client.hpp"

#include "util/text.hpp"

namespace vexo_openai_client {

ChatCompletionStream::ChatCompletionStream(std::unique_ptr<http::ByteStream> body, std::string secret)
    : body_(std::move(body)), secret_(std::move(secret)) {}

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
        return;
    }
    decode(*piece);
}

void ChatCompletionStream::decode(std::string_view bytes) {
    buffer_.append(bytes);
    while (auto event = buffer_.next_event())
        http::for_each_line(*event, [this](std::string_view line) { decode_line(line); });
}

void ChatCompletionStream::decode_line(std::string_view line) {
    constexpr std::string_view prefix = "data: ";
    if (!line.starts_with(prefix)) return;  // event names, ids, comments, "data:" without the space
    while (line.starts_with(prefix)) line.remove_prefix(prefix.size());
    if (line == "[DONE]") return;  // the body's end ends the sequence, not this marker
    auto chunk = codec::from_json<StreamChunk>(line);
    if (chunk) {
        ready_.push_back(std::move(*chunk));
        return;
    }
    // the reader quotes a text it could not place: an echo of the request
    chunk.error().message = util::mask_secrets(chunk.error().message, {secret_});
    ready_.push_back(std::unexpected(OpenAIError::json(std::move(chunk.error()))));
}

}  // namespace vexo_openai_client
