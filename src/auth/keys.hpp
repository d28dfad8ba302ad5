// Which API key each model call uses, and the page's key commands.
//
// A key comes from the user's own key first (credential store, encrypted
// file, environment), then from the provider key delivered with the account
// session (SUBSCRIPTION_KEYS). The session holder is only ever tried without
// waiting: a resolution that meets a writer fails for that one call.
// The key text never goes to the page or a log line.
#pragma once

#include <expected>
#include <string>

#include "codec/record.hpp"

namespace auth {

enum class KeySource { Byok, Subscription, None };

struct KeySourceStatus {
    KeySource source = KeySource::None;
};

struct KeyStatusResponse {
    KeySourceStatus openai;
    KeySourceStatus claude;
};

// The key, or "No Claude API key found. Add your own key in Settings, or
// subscribe for API access." (OpenAI alike). Callable from any thread.
std::expected<std::string, std::string> resolve_claude_key_sync();
std::expected<std::string, std::string> resolve_openai_key_sync();

// Puts the two resolvers behind models::resolve_key; the programs call this
// once at start-up.
void install_key_resolvers();

// Command bodies. An error is the text the page receives; a void success
// answers null.
std::expected<void, std::string> save_api_key(const std::string& api_key);
std::expected<void, std::string> save_claude_api_key(const std::string& api_key);
std::expected<void, std::string> delete_api_key();
std::expected<void, std::string> delete_claude_api_key();
std::expected<KeyStatusResponse, std::string> get_key_status();
std::expected<KeyStatusResponse, std::string> remove_byok_key(const std::string& provider);
// true when a key is available; never the key itself.
std::expected<bool, std::string> get_api_key();
std::expected<bool, std::string> get_claude_api_key();

// Arguments of `save_api_key`, `save_claude_api_key` and the two key checks.
struct ApiKeyArgs {
    std::string api_key;
};

// Arguments of `remove_byok_key`.
struct RemoveByokKeyArgs {
    std::string provider;
};

}  // namespace auth

template <>
struct codec::EnumNames<auth::KeySource> {
    static constexpr std::string_view name = "KeySource";
    static constexpr std::array<std::pair<std::string_view, auth::KeySource>, 3> values{{
        {"byok", auth::KeySource::Byok},
        {"subscription", auth::KeySource::Subscription},
        {"none", auth::KeySource::None},
    }};
};

template <>
struct codec::Describe<auth::KeySourceStatus> {
    using T = auth::KeySourceStatus;
    static constexpr std::string_view name = "KeySourceStatus";
    static auto fields() { return std::tuple{req("source", &T::source)}; }
};

template <>
struct codec::Describe<auth::KeyStatusResponse> {
    using T = auth::KeyStatusResponse;
    static constexpr std::string_view name = "KeyStatusResponse";
    static auto fields() { return std::tuple{req("openai", &T::openai), req("claude", &T::claude)}; }
};

template <>
struct codec::Describe<auth::ApiKeyArgs> {
    using T = auth::ApiKeyArgs;
    static constexpr std::string_view name = "ApiKeyArgs";
    static auto fields() {
        return std::tuple{req("apiKey", &T::api_key)};
    }
};

template <>
struct codec::Describe<auth::RemoveByokKeyArgs> {
    using T = auth::RemoveByokKeyArgs;
    static constexpr std::string_view name = "RemoveByokKeyArgs";
    static auto fields() {
        return std::tuple{req("provider", &T::provider)};
    }
};
