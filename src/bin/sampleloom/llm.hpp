// One streamed, schema-bound model call of a demo, timed from its first
// step: until the first text delta, and until the answer is complete.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "codec/value.hpp"
#include "http/endpoints.hpp"
#include "runtime/async.hpp"

namespace sampleloom {

struct CallTiming {
    std::chrono::nanoseconds ttft{0};   // zero when no delta arrived
    std::chrono::nanoseconds total{0};
};

// Whole seconds plus the nanoseconds as a fraction.
double seconds(std::chrono::nanoseconds d);

struct LlmAnswer {
    std::string text;  // Anthropic: the JSON cut out of the answer; OpenAI: the answer as streamed
    CallTiming timing;
};

// Whether a model id names an Anthropic model ("claude-", exact case).
bool is_claude_model(std::string_view model);

// The Anthropic path for "claude-" ids, the OpenAI path for every other id,
// through the library's streaming cores; their error texts pass unchanged.
// The endpoints must outlive the call.
rt::Task<std::expected<LlmAnswer, std::string>> call_llm(const http::Endpoints& endpoints, std::string api_key,
                                                          std::string model, std::string system_prompt,
                                                          std::string user_prompt, std::string schema_name,
                                                          codec::Value schema);

}  // namespace sampleloom
