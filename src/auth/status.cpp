/*
 * Turns the held session and the cached sign-in into one of three states and writes that state as
 * a JSON object. The command reads the credential cache inside the session's read callback, so the
 * slot stays held during that file access, and passes both to the pure decision function. The
 * writer then picks the members by the state's type.
 */
#include "auth/status.hpp"

#include "credentials/store.hpp"
#include "runtime/clock.hpp"

namespace auth {

AuthStatus get_auth_status(const std::optional<AuthSession>& session, const std::optional<CachedLogin>& cached) {
    const util::UtcTime now = util::UtcTime::from_wall(rt::wall_now());
    // A held session settles the answer alone: the cached sign-in is not consulted, even when the
    // session is long expired. With expiry at 12:00:00, 11:59:59 is authenticated, 12:00:00 to
    // 15:59:59 is grace, and 16:00:00 is unauthenticated.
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
                // Reached for Unauthenticated; a further alternative with a reason member would
                // also compile into this branch.
                w.string("unauthenticated");
                w.key("reason");
                w.string(f.reason);
            }
        },
        s.form);
    w.end_object();
}
