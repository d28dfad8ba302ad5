#include "auth/status.hpp"

#include <mutex>
#include <shared_mutex>

#include "auth/oauth.hpp"
#include "auth/refresh_timer.hpp"
#include "auth/session.hpp"
#include "credentials/store.hpp"
#include "logging/log.hpp"
#include "runtime/clock.hpp"

namespace auth {
namespace {

constexpr std::string_view kLog = "tallowmere::auth";

}  // namespace

AuthStatus get_auth_status(const std::optional<AuthSession>& session, const std::optional<CachedLogin>& cached) {
    const util::UtcTime now = util::UtcTime::from_wall(rt::wall_now());
    if (session) {
        if (now < session->expires_at) return {Authenticated{session->user_email, session->expires_at}};
        if (now < session->expires_at.plus_seconds(kGraceSeconds))
            return {GracePeriod{session->user_email, "JWT expired, within grace window"}};
        return {Unauthenticated{"Session expired"}};
    }
    if (cached && now < cached->last_verified.plus_seconds(kGraceSeconds))
        return {GracePeriod{cached->user_email, "No active session, within grace window"}};
    return {Unauthenticated{"Not logged in"}};
}

std::optional<CachedLogin> read_cached_auth_state() {
    auto cache = credentials::get_auth_cache();
    if (!cache) return std::nullopt;
    auto when = util::parse_rfc3339(cache->second);
    if (!when) return std::nullopt;
    return CachedLogin{std::move(cache->first), *when};
}

std::expected<auth::AuthStatus, std::string> get_auth_state(const AuthSessionState& state) {
    return state.read([](const auth::SessionSlot& slot) {
        return auth::get_auth_status(slot.session, auth::read_cached_auth_state());
    });
}

std::expected<void, std::string> auth_logout(const AuthSessionState& state, auth::AppHandle& app) {
    using auth::kLog;
    if (auto* slot = REFRESH_TIMER.get()) {
        std::lock_guard lock(slot->mutex);
        if (auto running = std::exchange(slot->running, std::nullopt)) {
            auth::stop_refresh_timer(std::move(*running));
            logx::info(kLog, "Background refresh timer stopped on logout");
        }
    }
    state.write([&](auth::SessionSlot& slot) {
        slot.session.reset();
        ++slot.generation;  // a refresh or sign-in already under way is now stale
        if (auto* keys = auth::SUBSCRIPTION_KEYS.get()) {
            std::unique_lock lock(keys->mutex);
            keys->keys = {};
            logx::debug(kLog, "Subscription keys cleared on logout");
        }
        if (auto r = credentials::delete_openai_key(); !r.success)
            logx::error(kLog, "Failed to delete BYOK OpenAI key on logout: {}", r.message);
        if (auto r = credentials::delete_claude_key(); !r.success)
            logx::error(kLog, "Failed to delete BYOK Claude key on logout: {}", r.message);
        if (auto r = credentials::delete_refresh_token(); !r.success)
            logx::error(kLog, "Failed to delete refresh token: {}", r.message);
        if (auto r = credentials::clear_auth_cache(); !r)
            logx::error(kLog, "Failed to clear auth cache: {}", r.error());
        (void)app.emit("auth-state-changed", "null");
    });
    return {};
}

std::expected<auth::AuthStatus, std::string> auth_handle_callback(const std::string& code,
                                                                  const std::optional<std::string>& oauth_state,
                                                                  const AuthSessionState& state,
                                                                  const CsrfState& csrf,
                                                                  const auth::PkceVerifierState& pkce,
                                                                  const auth::AppHandlePtr& app) {
    // Read first: a sign-out from here on makes this sign-in stale.
    const uint64_t generation = auth::session_generation(state);
    if (!oauth_state) return std::unexpected(std::string("Missing OAuth state parameter"));
    if (auto ok = auth::validate_csrf_state(*oauth_state, csrf); !ok) return std::unexpected(ok.error());
    auto verifier = auth::consume_pkce_verifier(pkce);
    if (!verifier) return std::unexpected(verifier.error());
    auto grant = auth::start_session(app->endpoints(), code, *verifier);
    if (!grant) return std::unexpected(grant.error());
    auth::ProviderKeysLock* keys = auth::SUBSCRIPTION_KEYS.get();
    if (!keys) return std::unexpected(std::string("Subscription keys not initialized"));
    if (auth::apply_session_refresh(std::move(*grant), *keys, state, *app, generation, auth::InstallKind::SignIn))
        spawn_refresh_timer(state, app);
    return get_auth_state(state);
}

}  // namespace auth

void codec::Codec<auth::AuthStatus>::write(Writer& w, const auth::AuthStatus& s) {
    w.begin_object();
    std::visit(
        [&](const auto& f) {
            using F = std::decay_t<decltype(f)>;
            w.key("status");
            if constexpr (std::is_same_v<F, auth::Authenticated>) {
                w.string("authenticated");
                w.key("user_email");
                w.string(f.user_email);
                w.key("expires_at");
                w.string(util::format_rfc3339(f.expires_at));
            } else if constexpr (std::is_same_v<F, auth::GracePeriod>) {
                w.string("grace_period");
                w.key("user_email");
                w.string(f.user_email);
                w.key("reason");
                w.string(f.reason);
            } else {
                w.string("unauthenticated");
                w.key("reason");
                w.string(f.reason);
            }
        },
        s.form);
    w.end_object();
}
