// The account session the service issues: its reply record, the calls that
// start and refresh it, and the routine that installs a new one.
//
// The calls block their thread (HTTP through `AUTH_CLIENT`); run them on the
// run time's blocking pool. Nothing here logs a token, a key or a code.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "auth/provider_keys.hpp"
#include "auth/session_state.hpp"
#include "codec/record.hpp"
#include "http/endpoints.hpp"
#include "http/http.hpp"
#include "util/datetime.hpp"

namespace auth {

// The service's reply on session start and refresh.
struct SessionResponse {
    std::string app_jwt;
    std::string user_email;
    util::UtcTime expires_at;  // any offset in the text, held as UTC
    std::string refresh_token;
    std::optional<ProviderKeys> provider_keys;
};

// A new session and the refresh token to store beside it.
struct SessionGrant {
    AuthSession session;
    std::string refresh_token;
};

// The client of every service call: 2 idle connections per host, closed
// after 10 idle seconds, no client-wide time limit.
extern http::SharedClient AUTH_CLIENT;

inline constexpr std::chrono::seconds kSessionCallLimit{30};

// "<origin>/api": the root of the service's session and usage paths.
std::string service_api_base(const http::Endpoints& endpoints);

// One line about an error body, for error texts: "<empty body>",
// "<HTML response, N bytes, title: \"...\">" (a title cut after 200
// characters, with "…"), "<HTML response, N bytes>", or the text with white
// space collapsed, cut after 200 characters ("… (truncated, N bytes
// total)"). N counts the bytes as received. The `secrets` the request sent
// are masked (util::mask_secrets) as they would be before anything is cut
// (a secret cut at the edge is still masked), but only in what is kept.
std::string summarize_error_body(std::string_view body, std::initializer_list<std::string_view> secrets = {});

// Reads a reply: a JSON object with the keys above (others ignored; a key
// twice, a wrong type or a missing required key refuse it). A control byte
// in `app_jwt` refuses it too: the token goes into request headers. The
// error never quotes text from the reply.
std::expected<SessionResponse, std::string> parse_session_response(std::string_view body);

// The session a reply describes (no provider keys: both none).
SessionGrant session_from_response(SessionResponse response);

// POST /api/session/refresh with {"refresh_token": ...}. Changes nothing.
// Errors: "Failed to contact auth server: {}" (also when the body does not
// arrive whole in time), "Auth server returned {}: {}" (the token masked in
// the summary), "Failed to parse refresh response: {}".
std::expected<SessionGrant, std::string> refresh_session(const http::Endpoints& endpoints,
                                                         const std::string& refresh_token,
                                                         std::chrono::milliseconds limit = kSessionCallLimit);

// POST /api/session/start with {"code": ..., "code_verifier": ...}. Changes
// nothing. Errors as `refresh_session` (code and verifier masked), with
// "Failed to parse auth response: {}".
std::expected<SessionGrant, std::string> start_session(const http::Endpoints& endpoints, const std::string& code,
                                                       const std::string& code_verifier,
                                                       std::chrono::milliseconds limit = kSessionCallLimit);

// The generation of the session holder now: read it before the work that
// leads to an installation (before reading the refresh token).
uint64_t session_generation(const AuthSessionState& state);

enum class InstallKind {
    Refresh,  // the same account's session renewed
    SignIn,   // a new sign-in: also makes older refreshes stale
};

// Installs a new session: stores the refresh token, replaces the provider
// keys, stores the cached sign-in (e-mail, now), puts the session in the
// holder and emits "auth-state-changed". Holds the session's write lock
// through all of it (keys taken inside it, as sign-out does). A grant whose
// `generation` is no longer the holder's (a sign-out or another sign-in came
// in between) is dropped before anything is written; answers whether it was
// installed. File failures are logged and do not stop the installation.
bool apply_session_refresh(SessionGrant grant, ProviderKeysLock& keys, const AuthSessionState& state,
                           AppHandle& app, uint64_t generation, InstallKind kind = InstallKind::Refresh);

}  // namespace auth

// RFC 3339 text in JSON.
template <>
struct codec::Codec<util::UtcTime> {
    static Status read(const Value& v, util::UtcTime& out, Ctx& c);
    static void write(Writer& w, const util::UtcTime& t);
};

template <>
struct codec::Describe<auth::SessionResponse> {
    using T = auth::SessionResponse;
    static constexpr std::string_view name = "SessionResponse";
    static auto fields() {
        return std::tuple{req("app_jwt", &T::app_jwt), req("user_email", &T::user_email),
                          req("expires_at", &T::expires_at), req("refresh_token", &T::refresh_token),
                          opt("provider_keys", &T::provider_keys)};
    }
};
