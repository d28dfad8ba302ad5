// The sign-in status the page sees.
//
// `get_auth_state` blocks (the session lock, the credential file): run it on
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

}  // namespace auth

template <>
struct codec::Codec<auth::AuthStatus> {
    static void write(Writer& w, const auth::AuthStatus& s);
};
