// Streamed provider replies for the loopback fakes (Anthropic events, OpenAI
// chunks), and a way to run a task with a time limit.
#pragma once

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "codec/json.hpp"
#include "runtime/async.hpp"
#include "support/fake_http.hpp"
#include "support/fake_openai.hpp"

namespace support {

inline std::string json_string(std::string_view s) {
    codec::Writer w;
    w.string(s);
    return w.take();
}

// ---------------------------------------------------------------- Anthropic

inline std::string claude_head() {
    return "event: message_start\n"
           R"(data: {"type":"message_start","message":{"id":"msg_1","type":"message","role":"assistant","content":[],"model":"m","stop_reason":null,"usage":{"input_tokens":10,"output_tokens":1}}})"
           "\n\n"
           "event: content_block_start\n"
           R"(data: {"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})"
           "\n\n";
}

inline std::string claude_delta(std::string_view text) {
    return fmt::format(
        "event: content_block_delta\ndata: {{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{{\"type\":"
        "\"text_delta\",\"text\":{}}}}}\n\n",
        json_string(text));
}

inline std::string claude_error(std::string_view message) {
    return fmt::format(
        "event: error\ndata: {{\"type\":\"error\",\"error\":{{\"type\":\"overloaded_error\",\"message\":{}}}}}\n\n",
        json_string(message));
}

inline std::string claude_tail() {
    return "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n"
           "event: message_delta\n"
           R"(data: {"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":15}})"
           "\n\n"
           "event: ping\ndata: {\"type\": \"ping\"}\n\n"
           "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
}

// One body piece per delta: the head rides with the first, the tail with
// the last, so gating the reply releases exactly one delta at a time.
inline support::FakeReply claude_reply(const std::vector<std::string>& deltas) {
    std::vector<std::string> pieces;
    for (const auto& d : deltas) pieces.push_back(claude_delta(d));
    if (pieces.empty()) pieces.emplace_back();
    pieces.front() = claude_head() + pieces.front();
    pieces.back() += claude_tail();
    return support::FakeReply::stream(std::move(pieces));
}

// ---------------------------------------------------------------- OpenAI

inline std::string openai_chunk(std::string_view content) {
    return support::sse_data(support::openai_chunk_json(content));
}

inline std::string openai_raw_chunk(std::string_view choices_json) {
    return fmt::format(
        "data: {{\"id\":\"c1\",\"object\":\"chat.completion.chunk\",\"created\":1,\"model\":\"m\",\"choices\":{}}}\n\n",
        choices_json);
}

inline support::FakeReply openai_reply(const std::vector<std::string>& deltas) {
    std::vector<std::string> pieces;
    pieces.push_back(openai_raw_chunk(R"([{"index":0,"delta":{"role":"assistant"},"finish_reason":null}])"));
    for (const auto& d : deltas) pieces.push_back(openai_chunk(d));
    pieces.back() += openai_raw_chunk(R"([{"index":0,"delta":{},"finish_reason":"stop"}])") + "data: [DONE]\n\n";
    return support::FakeReply::stream(std::move(pieces));
}

// ---------------------------------------------------------------- running

// Runs a task on the run time; nothing if it has not finished in `limit`
// (a worker that waits for the next piece before passing one on would hang
// on a gated reply).
template <class T>
std::optional<T> run(rt::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto wrapped = [](rt::Task<T> t) -> rt::Task<std::optional<T>> { co_return co_await std::move(t); };
    auto fut = asio::co_spawn(rt::workers(), wrapped(std::move(task)), asio::use_future);
    if (fut.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return fut.get();
}

}  // namespace support
