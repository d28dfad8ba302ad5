/*
 * Builds response bodies as JSON text from fixed templates, so only the strings a test passes in
 * vary. Model, content, role and finish reason go through one escaping helper that also adds the
 * quotes, and the event framing then turns a chunk into text ready to be a stream piece.
 */
#include "support/fake_openai.hpp"

#include <fmt/format.h>

#include "codec/json.hpp"

namespace support {

namespace {

std::string quoted(std::string_view s) {
    std::string out = "\"";
    codec::append_escaped(out, s);
    out += '"';
    return out;
}

}  // namespace

http::Endpoints endpoints_at(const FakeHttpServer& server) {
    return http::Endpoints{server.url(), server.url(), server.url()};
}

std::string openai_completion_json(std::string_view content, std::string_view model) {
    return fmt::format(
        R"({{"id":"chatcmpl-1","object":"chat.completion","created":1700000000,"model":{},)"
        R"("choices":[{{"index":0,"message":{{"role":"assistant","content":{}}},"finish_reason":"stop"}}],)"
        R"("usage":{{"prompt_tokens":10,"completion_tokens":5,"total_tokens":15}}}})",
        quoted(model), quoted(content));
}

std::string openai_chunk_json(std::optional<std::string_view> content, std::optional<std::string_view> role,
                              std::optional<std::string_view> finish_reason) {
    std::string delta;
    if (role) delta += fmt::format(R"("role":{})", quoted(*role));
    // The comma depends on what is already in the delta: content "Hi" after a role gives
    // `"role":"assistant","content":"Hi"`, and content alone gives `"content":"Hi"`.
    if (content) delta += fmt::format(R"({}"content":{})", delta.empty() ? "" : ",", quoted(*content));
    // An absent finish reason becomes a bare null, not a quoted string.
    return fmt::format(
        R"({{"id":"chatcmpl-1","object":"chat.completion.chunk","created":1700000000,"model":"gpt-4.1-nano",)"
        R"("choices":[{{"index":0,"delta":{{{}}},"finish_reason":{}}}]}})",
        delta, finish_reason ? quoted(*finish_reason) : std::string("null"));
}

std::string sse_data(std::string_view json) { return fmt::format("data: {}\n\n", json); }

}  // namespace support
