#include "models/key_shapes.hpp"

#include <fmt/format.h>

namespace models {

std::expected<void, std::string> validate_api_key(std::string_view key) {
    if (!key.starts_with(kOpenAiKeyPrefix))
        return std::unexpected(
            fmt::format("Invalid API key format. OpenAI API keys should start with '{}'", kOpenAiKeyPrefix));
    if (key.size() < 20) return std::unexpected(std::string("API key is too short to be valid"));
    return {};
}

std::expected<void, std::string> validate_claude_key_shape(std::string_view key) {
    if (!key.starts_with(kAnthropicKeyPrefix))
        return std::unexpected(fmt::format("Invalid Claude API key format. Claude API keys should start with '{}'",
                                           kAnthropicKeyPrefix));
    return {};
}

}  // namespace models
