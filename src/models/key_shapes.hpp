// The shapes of the providers' API keys, checked before a key is sent
// anywhere: by the extraction workers and by the key checks of the account.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace models {

inline constexpr std::string_view kOpenAiKeyPrefix = "sk-";
// The Anthropic secret-key prefix (it begins with the OpenAI one).
inline constexpr std::string_view kAnthropicKeyPrefix = "sk-ant-";

// Shape of an OpenAI API key: the prefix, then at least 20 bytes in all.
std::expected<void, std::string> validate_api_key(std::string_view key);

// Shape of an Anthropic API key as the extraction workers check it: the
// prefix only. "Invalid Claude API key format. Claude API keys should start
// with 'sk-ant-'".
std::expected<void, std::string> validate_claude_key_shape(std::string_view key);

}  // namespace models
