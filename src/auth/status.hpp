// The sign-in status the page sees, the sign-in callback, and sign-out.
//
// The command bodies block (locks, the credential file, HTTP): run them on
// the run time's blocking pool.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "auth/session_state.hpp"
#include "codec/record.hpp"
#include "util/datetime.hpp"

namespace auth {

// After a session's expiry, or after the last confirmed sign-in when no
// session is held, the page stays open this long.
inline constexpr int64_t kGraceSeconds = 14400;

// The e-mail and time of the last confirmed sign-in, kept in the credential
// file.
struct CachedLogin {
    std::string user_email;
    util::UtcTime last_verified;
};

struct Authenticated {
    std::string user_email;
    util::UtcTime expires_at;
};
struct GracePeriod {
    std::string user_email;
    std::string reason;
};
struct Unauthenticated {
    std::string reason;
};

// Written as {"status":"authenticated","user_email":…,"expires_at":…},
// {"status":"grace_period","user_email":…,"reason":…} or
// {"status":"unauthenticated","reason":…}.
struct AuthStatus {
    std::variant<Authenticated, GracePeriod, Unauthenticated> form;
};

// From the held session, else the cached sign-in, at the wall clock's now.
// Limits are strict: a time exactly at a limit is past it.
AuthStatus get_auth_status(const std::optional<AuthSession>& session, const std::optional<CachedLogin>& cached);

// The cached sign-in, or nothing (no file, unreadable, a member missing, a
// time that is not RFC 3339). Logs nothing.
std::optional<CachedLogin> read_cached_auth_state();

// Command `get_auth_state`: never fails.
std::expected<auth::AuthStatus, std::string> get_auth_state(const AuthSessionState& state);

// Command `auth_logout`: stops the refresh task, forgets the session and
// its provider keys, deletes the refresh token, the user's own keys and the
// cached sign-in, emits "auth-state-changed". Always answers null; failures
// are logged.
std::expected<void, std::string> auth_logout(const AuthSessionState& state, auth::AppHandle& app);

// Command `auth_handle_callback`: checks the state, exchanges code and
// verifier for a session, installs it, starts the refresh task and answers
// the new status. A sign-out that comes while it runs wins.
std::expected<auth::AuthStatus, std::string> auth_handle_callback(const std::string& code,
                                                                  const std::optional<std::string>& oauth_state,
                                                                  const AuthSessionState& state,
                                                                  const CsrfState& csrf,
                                                                  const auth::PkceVerifierState& pkce,
                                                                  const auth::AppHandlePtr& app);

// Arguments of `auth_handle_callback`: the state may be left out.
struct AuthCallbackArgs {
    std::string code;
    std::optional<std::string> oauth_state;
};

}  // namespace auth

template <>
struct codec::Codec<auth::AuthStatus> {
    static void write(Writer& w, const auth::AuthStatus& s);
};

template <>
struct codec::Describe<auth::AuthCallbackArgs> {
    using T = auth::AuthCallbackArgs;
    static constexpr std::string_view name = "AuthCallbackArgs";
    static auto fields() {
        return std::tuple{req("code", &T::code), opt("oauthState", &T::oauth_state)};
    }
};
