// The streaming workers of the generate, debug and enhance passes: one
// streamed request each, every text delta handed on the moment it is
// decoded, the whole reply returned at the end. They know nothing of keys,
// rate limits or fallbacks; the commands (generation/commands.hpp) decide
// those.
//
// Each task is a coroutine on the run time that owns its arguments (it may
// be awaited after the caller's temporaries are gone); the endpoints and the
// emitter must outlive the task. The stream is read on the blocking pool, so
// the callback and the emitter run on a blocking-pool thread, in stream
// order, one at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "codec/value.hpp"
#include "generation/emitter.hpp"
#include "generation/schemas.hpp"
#include "http/endpoints.hpp"
#include "models/selection.hpp"
#include "runtime/async.hpp"

namespace generation {

inline constexpr std::string_view kLog = "tallowmere::generation";

// Whole exchange, from connecting to the last byte of the streamed reply.
inline constexpr std::chrono::milliseconds kGenerationTimeout{180'000};
inline constexpr float kGenerationTemperature = 0.7f;
// Retries of the OpenAI client after the first attempt (its delay stays 200 ms).
inline constexpr uint32_t kGenerationOpenAiRetries = 2;

inline constexpr std::string_view kGenerateChunkEvent = "generate:chunk";
inline constexpr std::string_view kDebugChunkEvent = "debug:chunk";
inline constexpr std::string_view kEnhanceChunkEvent = "enhance:chunk";

// The reply text, or one error text.
using WorkerResult = std::expected<std::string, std::string>;

// Called once per text delta, in stream order, after the delta has been
// appended to the reply; an empty delta is passed on too. It cannot stop
// the stream.
using ChunkCallback = std::function<void(std::string_view piece)>;

// ---------------------------------------------------------------- cores

// Anthropic: the JSON taken out of the reply (extraction's
// extract_json_from_response), or the client's error text,
// "Claude streaming error: {}" (an error event), "Streaming error: {}" (the
// body failed, or the answer is not whole: cut at the output limit,
// refused, or ended before its end), or the extraction error. `schema`
// absent: no output format.
rt::Task<WorkerResult> generate_with_claude_core_inner(const http::Endpoints& endpoints, std::string api_key,
                                                       std::string model, std::string system_prompt,
                                                       std::string user_prompt,
                                                       std::optional<codec::Value> schema, ChunkCallback on_chunk);

// OpenAI: the reply exactly as streamed, or the client's error text,
// "OpenAI API error: {}" (the request failed after the client's retries),
// "OpenAI streaming error: {}" (an error the service sent in the stream),
// "Streaming error: {}" (a read or a chunk failed, or the answer is not
// whole, as on the Anthropic side).
rt::Task<WorkerResult> generate_with_openai_core_inner(const http::Endpoints& endpoints, std::string api_key,
                                                       std::string model, std::string system_prompt,
                                                       std::string user_prompt, std::string schema_name,
                                                       codec::Value schema, ChunkCallback on_chunk);

// The most text one pass streams to the page: the live view shows no more
// (a looping model's megabytes would be thousands of events the page takes
// one by one, to drop them); the command's answer still carries the reply.
inline constexpr size_t kLongestStreamed = size_t{2} * 1024 * 1024;
// A callback that emits each piece as `event` with {"content": piece}, up
// to kLongestStreamed bytes in all (cut where a character begins); a failed
// emission is ignored. The emitter must outlive the callback.
ChunkCallback emit_chunks(Emitter& emitter, std::string_view event);

// ---------------------------------------------------------------- passes

// The three passes; each streams under its own chunk event.
enum class Pass : uint8_t { Generate, Debug, Enhance };

// "generate:chunk", "debug:chunk" or "enhance:chunk".
std::string_view chunk_event(Pass pass);

// One streamed attempt of `pass` on `provider`: the core of that provider,
// each piece emitted as the pass's chunk event. Anthropic sends the schema
// alone and answers the JSON taken out of the reply; OpenAI sends it with
// its name and answers the reply as streamed. The returned task owns copies
// of the texts and the schema (the name is copied at once); the endpoints
// and the emitter must outlive it.
rt::Task<WorkerResult> stream_pass(Pass pass, models::Provider provider, Emitter& emitter,
                                   const http::Endpoints& endpoints, std::string api_key, std::string model,
                                   std::string system_prompt, std::string user_prompt, SolutionSchema schema);

}  // namespace generation
