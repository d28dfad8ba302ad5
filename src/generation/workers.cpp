#include "generation/workers.hpp"

#include <memory>

#include <fmt/format.h>

#include "claude_client/client.hpp"
#include "codec/json.hpp"
#include "extraction/guards.hpp"
#include "models/selection.hpp"

namespace generation {

std::string chunk_payload(std::string_view piece) {
    codec::Writer w;
    w.begin_object();
    w.key("content");
    w.string(piece);
    w.end_object();
    return w.take();
}

ChunkCallback emit_chunks(Emitter& emitter, std::string_view event) {
    auto sent = std::make_shared<size_t>(0);
    return [&emitter, event, sent](std::string_view piece) {
        if (*sent >= kLongestStreamed) return;
        if (piece.size() > kLongestStreamed - *sent) {
            // Cut where a character begins, so the page gets valid text.
            size_t end = kLongestStreamed - *sent;
            while (end > 0 && (static_cast<unsigned char>(piece[end]) & 0xC0) == 0x80) --end;
            piece = piece.substr(0, end);
            *sent = kLongestStreamed;
        } else {
            *sent += piece.size();
        }
        // a lost event only thins the live view; the command's answer carries the whole reply
        (void)emitter.emit(event, chunk_payload(piece));
    };
}

namespace {

// The Anthropic stream read to its end on the calling (blocking) thread.
WorkerResult claude_stream(const http::Endpoints& endpoints, std::string api_key, std::string model,
                           std::string system_prompt, std::string user_prompt,
                           std::optional<codec::Value> schema, const ChunkCallback& on_chunk) {
    using claude_client::StreamChunk;
    auto config = claude_client::ClaudeConfig::create(std::move(api_key), endpoints);
    config.timeout = kGenerationTimeout;
    auto client = claude_client::ClaudeClient::create(std::move(config));
    if (!client) return std::unexpected(std::move(client.error()));

    std::vector<claude_client::Message> messages;
    messages.push_back(claude_client::Message::user_text(std::move(user_prompt)));
    const uint32_t max_tokens = models::get_model_max_tokens(model);
    auto stream = client->create_message_stream(std::move(model), std::move(messages), std::move(system_prompt),
                                                max_tokens, kGenerationTemperature, std::move(schema));
    if (!stream) return std::unexpected(std::move(stream.error()));

    std::string reply;
    while (auto item = stream->next()) {
        if (!*item) return std::unexpected(fmt::format("Streaming error: {}", item->error()));
        const StreamChunk& chunk = **item;
        if (const auto* delta = chunk.get_if<StreamChunk::TextDelta>()) {
            reply += delta->text;
            on_chunk(delta->text);
        } else if (const auto* error = chunk.get_if<StreamChunk::Error>()) {
            return std::unexpected(fmt::format("Claude streaming error: {}", error->message));
        }
    }
    // a cut or refused answer fails as the stream, not later as a reply that cannot be read
    if (auto why = stream->incomplete()) return std::unexpected(fmt::format("Streaming error: {}", *why));
    return extraction::extract_json_from_response(reply);
}

}  // namespace

rt::Task<WorkerResult> generate_with_claude_core_inner(const http::Endpoints& endpoints, std::string api_key,
                                                       std::string model, std::string system_prompt,
                                                       std::string user_prompt,
                                                       std::optional<codec::Value> schema, ChunkCallback on_chunk) {
    // One hop to the blocking pool for the whole exchange: each delta then
    // goes from the decoder to the callback with no thread switch.
    co_return co_await rt::offload([&] {
        return claude_stream(endpoints, std::move(api_key), std::move(model), std::move(system_prompt),
                             std::move(user_prompt), std::move(schema), on_chunk);
    });
}

std::string_view chunk_event(Pass pass) {
    switch (pass) {
        case Pass::Generate: return kGenerateChunkEvent;
        case Pass::Debug: return kDebugChunkEvent;
        case Pass::Enhance: return kEnhanceChunkEvent;
    }
    return kGenerateChunkEvent;
}

rt::Task<WorkerResult> stream_pass(Pass pass, models::Provider provider, Emitter& emitter,
                                   const http::Endpoints& endpoints, std::string api_key, std::string model,
                                   std::string system_prompt, std::string user_prompt, SolutionSchema schema) {
    // not a coroutine itself: the core's task takes everything it needs now
    if (provider == models::Provider::Anthropic)
        return generate_with_claude_core_inner(endpoints, std::move(api_key), std::move(model),
                                               std::move(system_prompt), std::move(user_prompt),
                                               std::move(schema.schema), emit_chunks(emitter, chunk_event(pass)));
    return generate_with_openai_core_inner(endpoints, std::move(api_key), std::move(model), std::move(system_prompt),
                                           std::move(user_prompt), std::string(schema.name), std::move(schema.schema),
                                           emit_chunks(emitter, chunk_event(pass)));
}

}  // namespace generation
