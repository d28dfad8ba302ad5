#include <fmt/format.h>

#include "generation/workers.hpp"
#include "models/selection.hpp"
#include "vexo_openai_client/client.hpp"

// g++ 12 wrongly reports -Wmismatched-new-delete for coroutine frames that
// come from Asio's own frame operator new and go back to its operator delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace generation {

namespace oa = vexo_openai_client;

namespace {

// The rest of an OpenAI stream read on the calling (blocking) thread.
WorkerResult openai_read(oa::ChatCompletionStream& stream, const ChunkCallback& on_chunk) {
    std::string reply;
    while (auto item = stream.next_blocking()) {
        if (!*item) {
            // the service's own error reads as the Anthropic side's error event does
            if (const auto* service = item->error().get_if<oa::OpenAIError::Service>())
                return std::unexpected(fmt::format("OpenAI streaming error: {}", service->message));
            return std::unexpected(fmt::format("Streaming error: {}", item->error().display()));
        }
        const oa::StreamChunk& chunk = **item;
        // only the first choice is read; a chunk without content (role, finish) carries no text
        if (chunk.choices.empty() || !chunk.choices.front().delta.content) continue;
        const std::string& piece = *chunk.choices.front().delta.content;
        reply += piece;
        on_chunk(piece);
    }
    // a cut or refused answer fails as the stream, not later as a reply that cannot be read
    if (auto why = stream.incomplete()) return std::unexpected(fmt::format("Streaming error: {}", *why));
    return reply;
}

}  // namespace

rt::Task<WorkerResult> generate_with_openai_core_inner(const http::Endpoints& endpoints, std::string api_key,
                                                       std::string model, std::string system_prompt,
                                                       std::string user_prompt, std::string schema_name,
                                                       codec::Value schema, ChunkCallback on_chunk) {
    std::vector<oa::Message> messages;
    messages.push_back(oa::Message::system(std::move(system_prompt)));
    messages.push_back(oa::Message::user(std::move(user_prompt)));

    auto config = oa::ClientConfig::create(std::move(api_key), endpoints);
    config.timeout = kGenerationTimeout;
    config.max_retries = kGenerationOpenAiRetries;
    auto client = oa::OpenAIClient::create(std::move(config));
    if (!client) co_return std::unexpected(client.error().display());

    auto settings = oa::ModelConfig::create(model);
    settings.temperature = kGenerationTemperature;
    settings.max_tokens = models::get_model_max_tokens(model);
    settings = std::move(settings).with_json_schema(std::move(schema_name), std::move(schema));

    auto stream = co_await client->create_chat_completion_stream(std::move(messages), std::move(settings));
    if (!stream) co_return std::unexpected(fmt::format("OpenAI API error: {}", stream.error().display()));
    // as on the Anthropic side: one hop to the blocking pool for the whole body
    co_return co_await rt::offload([&] { return openai_read(*stream, on_chunk); });
}

}  // namespace generation
