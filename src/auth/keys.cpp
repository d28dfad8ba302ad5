/*
 * Decides which API key is used for each provider: the user's own stored key first, then the
 * subscription key of the session held in SUBSCRIPTION_KEYS. A Provider record carries the look-up
 * function, the session field and the texts, so resolve and source_of serve both providers. The
 * session keys' lock is only tried, not waited for, so a look-up that meets a writer goes on
 * without them. Saving and deleting go to the credentials store.
 */
#include "auth/keys.hpp"

#include <mutex>
#include <shared_mutex>

#include "auth/provider_keys.hpp"
#include "credentials/store.hpp"
#include "logging/log.hpp"
#include "models/selection.hpp"

namespace auth {
namespace {

constexpr std::string_view kLog = "tallowmere::auth";

struct Provider {
    std::expected<std::string, std::string> (*own_key)();
    // A pointer to member: applied to a ProviderKeys, it picks claude_key or openai_key.
    std::optional<std::string> ProviderKeys::*session_key;
    std::string_view contention;
    std::string_view using_session;
    std::string_view not_found;
};

const Provider kClaude{
    &credentials::get_claude_key, &ProviderKeys::claude_key,
    "resolve_claude_key_sync: SUBSCRIPTION_KEYS read lock contention \u2014 subscription key unavailable this call",
    "Using subscription Claude key",
    "No Claude API key found. Add your own key in Settings, or subscribe for API access."};
const Provider kOpenAI{
    &credentials::get_openai_key, &ProviderKeys::openai_key,
    "resolve_openai_key_sync: SUBSCRIPTION_KEYS read lock contention \u2014 subscription key unavailable this call",
    "Using subscription OpenAI key",
    "No OpenAI API key found. Add your own key in Settings, or subscribe for API access."};

std::expected<std::string, std::string> resolve(const Provider& p) {
    // Any failure to get the own key, not just a missing one, leads on to the session key, and its
    // error text is dropped.
    if (auto own = p.own_key()) return std::move(*own);
    if (ProviderKeysLock* holder = SUBSCRIPTION_KEYS.get()) {
        std::shared_lock lock(holder->mutex, std::try_to_lock);
        // A writer holds the lock: the call warns and then ends with the not_found error, though a
        // later call may succeed.
        if (!lock.owns_lock()) {
            logx::warn(kLog, "{}", p.contention);
        } else if (const auto& key = holder->keys.*p.session_key) {
            logx::debug(kLog, "{}", p.using_session);
            // The copy for the caller is made before the lock is released at the end of the scope.
            return *key;
        }
    }
    return std::unexpected(std::string(p.not_found));
}

// Keeps the same order as resolve, so the reported source matches the key that would be used. A
// non-null session must be read under its lock, which the caller holds.
KeySource source_of(const Provider& p, const ProviderKeys* session) {
    if (p.own_key()) return KeySource::Byok;
    if (session && session->*p.session_key) return KeySource::Subscription;
    return KeySource::None;
}

}  // namespace

std::expected<std::string, std::string> resolve_claude_key_sync() { return resolve(kClaude); }
std::expected<std::string, std::string> resolve_openai_key_sync() { return resolve(kOpenAI); }

void install_key_resolvers() {
    models::set_key_resolvers({.claude = &resolve_claude_key_sync, .openai = &resolve_openai_key_sync});
}

std::expected<void, std::string> save_api_key(const std::string& api_key) {
    auto r = credentials::save_openai_key(api_key);
    if (!r.success) return std::unexpected(std::move(r.message));
    // Logs where the key was stored, not the key.
    logx::debug(kLog, "OpenAI API key saved via {}", r.location);
    return {};
}

std::expected<void, std::string> save_claude_api_key(const std::string& api_key) {
    auto r = credentials::save_claude_key(api_key);
    if (!r.success) return std::unexpected(std::move(r.message));
    logx::debug(kLog, "Claude API key saved via {}", r.location);
    return {};
}

std::expected<void, std::string> delete_api_key() {
    auto r = credentials::delete_openai_key();
    if (!r.success) return std::unexpected(std::move(r.message));
    return {};
}

std::expected<void, std::string> delete_claude_api_key() {
    auto r = credentials::delete_claude_key();
    if (!r.success) return std::unexpected(std::move(r.message));
    return {};
}

std::expected<KeyStatusResponse, std::string> get_key_status() {
    // One read attempt held across both look-ups, so both answers see the
    // same session keys.
    std::shared_lock<std::shared_mutex> lock;
    const ProviderKeys* session = nullptr;
    if (ProviderKeysLock* holder = SUBSCRIPTION_KEYS.get()) {
        // Moved into the outer variable so that the lock outlives this block and session stays
        // readable below. If the lock is not obtained, session stays null and a subscription key
        // is not reported this time.
        lock = std::shared_lock(holder->mutex, std::try_to_lock);
        if (lock.owns_lock()) session = &holder->keys;
    }
    KeyStatusResponse r;
    r.openai.source = source_of(kOpenAI, session);
    r.claude.source = source_of(kClaude, session);
    return r;
}

std::expected<KeyStatusResponse, std::string> remove_byok_key(const std::string& provider) {
    credentials::CredentialResult r;
    // The match is exact: "OpenAI" is refused before anything is deleted.
    if (provider == "openai") r = credentials::delete_openai_key();
    else if (provider == "claude") r = credentials::delete_claude_key();
    else return std::unexpected(fmt::format("Unknown provider: {}. Expected 'openai' or 'claude'.", provider));
    if (!r.success) return std::unexpected(std::move(r.message));
    // Read again after the deletion, because a subscription key may now take over: the source then
    // changes from Byok to Subscription, not to None.
    return get_key_status();
}

// Tells only that a key can be resolved and does not hand it out. A missing key is an error, not
// false.
std::expected<bool, std::string> get_api_key() {
    auto key = resolve_openai_key_sync();
    if (!key) return std::unexpected(std::move(key.error()));
    return true;
}

std::expected<bool, std::string> get_claude_api_key() {
    auto key = resolve_claude_key_sync();
    if (!key) return std::unexpected(std::move(key.error()));
    return true;
}

}  // namespace auth
