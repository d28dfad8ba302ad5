// Checking a key the user typed in against its provider before it is
// saved: the shape first, then one small authenticated request through
// APP_CLIENT. Null (success) when the provider accepts the key, otherwise
// one message for the user. Nothing is stored, logged or retried.
//
// Blocking (HTTP): run on the run time's blocking pool.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "http/endpoints.hpp"

namespace auth {

// The model the Anthropic check asks for (one token).
inline constexpr std::string_view kKeyCheckClaudeModel = "claude-3-haiku-20240307";
inline constexpr std::chrono::seconds kKeyCheckLimit{10};

// Command `validate_openai_api_key`: GET /v1/models with the key.
std::expected<void, std::string> validate_openai_api_key(
    const std::string& api_key, const http::Endpoints& endpoints = http::Endpoints::program(),
    std::chrono::milliseconds limit = auth::kKeyCheckLimit);

// Command `validate_claude_api_key`: a one-token POST /v1/messages.
std::expected<void, std::string> validate_claude_api_key(
    const std::string& api_key, const http::Endpoints& endpoints = http::Endpoints::program(),
    std::chrono::milliseconds limit = auth::kKeyCheckLimit);

}  // namespace auth
