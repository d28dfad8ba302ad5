#include "models/selection.hpp"

#include <array>
#include <atomic>
#include <utility>

#include "codec/record.hpp"
#include "models/catalogue.hpp"
#include "util/text.hpp"

namespace models {
namespace {

struct ModelInfo {
    std::string id;
    std::string provider;
    std::string display_name;
    std::string description;
    std::optional<std::string> tags;
    std::vector<std::string> icons;
};

struct ModelsResponse {
    std::vector<ModelInfo> models;
    std::string default_model;
    std::vector<std::string> valid_model_ids;
};

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kRetired{{
    {"gpt-4.1", "gpt-5.4"},
    {"gpt-4o", "gpt-5.4"},
    {"gpt-4o-mini", "gpt-4.1-nano"},
    {"gpt-5", "gpt-5.4"},
    {"gpt-5-mini", "gpt-4.1-nano"},
    {"gpt-5-nano", "gpt-4.1-nano"},
    {"claude-opus-4-20250514", "claude-opus-4-6"},
    {"claude-sonnet-4-20250514", "claude-sonnet-4-5"},
    {"claude-sonnet-3-5-20241022", "claude-sonnet-4-5"},
}};

constexpr std::string_view kRetryable[] = {
    "timeout", "timed out",
    "connection refused", "connection reset", "connection closed", "broken pipe",
    "dns resolution", "dns error", "dns lookup",
    "network error", "network unreachable", "network is unreachable",
    "tls handshake", "tls error", "ssl error", "ssl handshake",
    "status 500", "status 502", "status 503", "status 504",
    "http 500", "http 502", "http 503", "http 504",
    "500 internal server error", "502 bad gateway", "503 service unavailable", "504 gateway timeout",
    "internal server error", "bad gateway", "service unavailable", "gateway timeout", "server error", "overloaded",
    "status 429", "http 429", "429 too many requests", "rate limit", "too many requests",
};
static_assert(std::size(kRetryable) == 39);

std::atomic<KeyResolver> g_claude{nullptr};
std::atomic<KeyResolver> g_openai{nullptr};

}  // namespace
}  // namespace models

template <>
struct codec::Describe<models::ModelInfo> {
    using T = models::ModelInfo;
    static constexpr std::string_view name = "ModelInfo";
    static auto fields() {
        return std::tuple{req("id", &T::id),           req("provider", &T::provider),
                          req("display_name", &T::display_name), req("description", &T::description),
                          req("tags", &T::tags),       req("icons", &T::icons)};
    }
};

template <>
struct codec::Describe<models::ModelsResponse> {
    using T = models::ModelsResponse;
    static constexpr std::string_view name = "ModelsResponse";
    static auto fields() {
        return std::tuple{req("models", &T::models), req("default_model", &T::default_model),
                          req("valid_model_ids", &T::valid_model_ids)};
    }
};

namespace models {

Provider provider_of(std::string_view id) {
    return id.starts_with("claude-") ? Provider::Anthropic : Provider::OpenAI;
}

std::optional<std::string> get_fallback_model(const ModelsConfig& config, std::string_view id) {
    const ModelDefinition* m = config.find(id);
    if (!m) return std::nullopt;
    return m->fallback;
}

std::optional<std::string> get_fallback_model(std::string_view id) { return get_fallback_model(get_models_config(), id); }

bool is_retryable_error(std::string_view error_text) {
    std::string lower = util::lower_for_match(error_text);
    for (std::string_view phrase : kRetryable)
        if (lower.find(phrase) != std::string::npos) return true;
    return lower.find("streaming error") != std::string::npos && lower.find("parse") == std::string::npos;
}

uint32_t get_model_max_tokens(const ModelsConfig& config, std::string_view id) {
    const ModelDefinition* m = config.find(id);
    return m ? m->max_tokens : kDefaultMaxTokens;
}

uint32_t get_model_max_tokens(std::string_view id) { return get_model_max_tokens(get_models_config(), id); }

void set_key_resolvers(KeyResolvers r) {
    g_claude.store(r.claude);
    g_openai.store(r.openai);
}

std::expected<std::string, std::string> resolve_key(Provider p) {
    KeyResolver r = p == Provider::Anthropic ? g_claude.load() : g_openai.load();
    if (!r) return std::unexpected(std::string("No API key resolver installed"));
    return r();
}

std::optional<std::string> get_api_key_for_model(std::string_view id) {
    auto key = resolve_key(provider_of(id));
    if (!key) return std::nullopt;
    return std::move(*key);
}

std::optional<std::string> migrate_model(const ModelsConfig& config, std::string_view id) {
    // a current id is never migrated, even when it is also listed as retired
    if (config.find(id)) return std::nullopt;
    for (const auto& [old_id, replacement] : kRetired)
        if (old_id == id) return std::string(replacement);
    return std::nullopt;
}

std::optional<std::string> migrate_model(std::string_view id) { return migrate_model(get_models_config(), id); }

std::string get_models_config_command() { return models_response_json(get_models_config()); }

std::string models_response_json(const ModelsConfig& c) {
    ModelsResponse r;
    for (const auto& m : c.models) {
        r.models.push_back(ModelInfo{m.id, m.provider, m.display_name, m.description, m.tags, m.icons});
        r.valid_model_ids.push_back(m.id);
    }
    r.default_model = c.defaults.coding_mode.primary;
    return codec::to_json(r);
}

}  // namespace models
