// Rules answered from the catalogue: provider of a model id, fallback,
// whether an error is worth one retry, output budget, key, migration.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace models {

enum class Provider { Anthropic, OpenAI };

// An id that begins with "claude-" is Anthropic's; every other id OpenAI's.
Provider provider_of(std::string_view model_id);
inline bool is_claude_model(std::string_view id) { return provider_of(id) == Provider::Anthropic; }

std::optional<std::string> get_fallback_model(std::string_view model_id);
bool is_retryable_error(std::string_view error_text);
uint32_t get_model_max_tokens(std::string_view model_id);
std::optional<std::string> get_api_key_for_model(std::string_view model_id);
std::optional<std::string> migrate_model(std::string_view model_id);

// The same rules against a given catalogue (the ones above use the
// process-wide one).
struct ModelsConfig;
std::optional<std::string> get_fallback_model(const ModelsConfig& config, std::string_view model_id);
uint32_t get_model_max_tokens(const ModelsConfig& config, std::string_view model_id);
std::optional<std::string> migrate_model(const ModelsConfig& config, std::string_view model_id);
std::string models_response_json(const ModelsConfig& config);

// Body of the command `get_models_config`: the ModelsResponse as JSON text.
std::string get_models_config_command();

// Key resolution lives with the account code; until it is linked in, the
// programs install their resolvers here. Each answers the key or an error.
using KeyResolver = std::expected<std::string, std::string> (*)();
struct KeyResolvers {
    KeyResolver claude = nullptr;
    KeyResolver openai = nullptr;
};
void set_key_resolvers(KeyResolvers resolvers);
std::expected<std::string, std::string> resolve_key(Provider provider);

}  // namespace models
