/*
 * Carries an account from the sign-in address to a running session and back to signed out. The
 * callback checks the pending state, trades code and verifier for a grant, installs it and only
 * then starts the refresh task. Sign-out stops that task first, then clears memory and stored
 * credentials under the session's write lock. The two may overlap: the session generation, read at
 * the start of the callback and raised by sign-out, settles which one holds.
 */
#include "auth/sign_in.hpp"

#include <mutex>
#include <shared_mutex>

#include "auth/oauth.hpp"
#include "auth/refresh_timer.hpp"
#include "auth/session.hpp"
#include "credentials/store.hpp"
#include "logging/log.hpp"

namespace auth {
namespace {

constexpr std::string_view kLog = "tallowmere::auth";

}  // namespace

// Pass the same holders here as to auth_handle_callback, or copies, which share one value: the
// callback checks the state and takes the verifier from them.
std::expected<std::string, std::string> auth_login(const std::string& provider, const CsrfState& csrf,
                                                   const auth::PkceVerifierState& pkce,
                                                   const http::Endpoints& endpoints) {
    return auth::get_oauth_url(provider, csrf, pkce, endpoints);
}

std::expected<void, std::string> validate_oauth_state(const std::string& oauth_state, const CsrfState& csrf) {
    return auth::validate_csrf_state(oauth_state, csrf);
}

std::expected<auth::AuthStatus, std::string> auth_handle_callback(const std::string& code,
                                                                  const std::optional<std::string>& oauth_state,
                                                                  const AuthSessionState& state,
                                                                  const CsrfState& csrf,
                                                                  const auth::PkceVerifierState& pkce,
                                                                  const auth::AppHandlePtr& app) {
    // Read first: a sign-out from here on makes this sign-in stale.
    const uint64_t generation = auth::session_generation(state);
    // Answered before either pending value is touched, so a return without a state uses up
    // neither.
    if (!oauth_state) return std::unexpected(std::string("Missing OAuth state parameter"));
    if (auto ok = auth::validate_csrf_state(*oauth_state, csrf); !ok) return std::unexpected(ok.error());
    // Taken only after the state matched, and before the HTTP call.
    auto verifier = auth::consume_pkce_verifier(pkce);
    if (!verifier) return std::unexpected(verifier.error());
    auto grant = auth::start_session(app->endpoints(), code, *verifier);
    if (!grant) return std::unexpected(grant.error());
    auth::ProviderKeysLock* keys = auth::SUBSCRIPTION_KEYS.get();
    if (!keys) return std::unexpected(std::string("Subscription keys not initialized"));
    // If the generation was 7 at the start and a sign-out made it 8, this answers false and no
    // task is started. That is not an error: the caller gets the status as it now stands. The
    // session lock is free again before the task starts.
    if (auth::apply_session_refresh(std::move(*grant), *keys, state, *app, generation, auth::InstallKind::SignIn))
        spawn_refresh_timer(state, app);
    return get_auth_state(state);
}

std::expected<void, std::string> auth_logout(const AuthSessionState& state, auth::AppHandle& app) {
    using auth::kLog;
    // Null before start-up has created the holder; there is then no task to stop. This lock is
    // released before the session lock is taken, so the two are never nested here.
    if (auto* slot = REFRESH_TIMER.get()) {
        std::lock_guard lock(slot->mutex);
        // Empties the slot as it takes the timer out, so a second sign-out finds nothing to stop.
        if (auto running = std::exchange(slot->running, std::nullopt)) {
            auth::stop_refresh_timer(std::move(*running));
            logx::info(kLog, "Background refresh timer stopped on logout");
        }
    }
    // Stopping the task does not wait for it, so a refresh may still be about to install. Holding
    // the write lock through the deletions keeps it from storing a token in between; once it gets
    // the lock, the raised generation turns it away.
    state.write([&](auth::SessionSlot& slot) {
        slot.session.reset();
        ++slot.generation;  // a refresh or sign-in already under way is now stale
        if (auto* keys = auth::SUBSCRIPTION_KEYS.get()) {
            std::unique_lock lock(keys->mutex);
            keys->keys = {};
            logx::debug(kLog, "Subscription keys cleared on logout");
        }
        // Each deletion is tried whatever became of the one before, so one failure does not leave
        // the rest in place.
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

}  // namespace auth
