// Opening a pooled connection to the Anthropic API ahead of a request.
// Kept apart from client.hpp, which stays free of the coroutine headers.
#pragma once

#include <chrono>
#include <string>

#include "http/endpoints.hpp"
#include "runtime/async.hpp"

namespace claude_client {

inline constexpr std::chrono::milliseconds kWarmupTimeout{5'000};

// A HEAD of "/v1/messages" with the key and version headers, through
// SHARED_CLIENT. Best effort: the outcome is only logged at debug level.
rt::Task<void> warmup_connection(std::string api_key);
rt::Task<void> warmup_connection(std::string api_key, http::Endpoints endpoints,
                                 std::chrono::milliseconds timeout = kWarmupTimeout);

}  // namespace claude_client
