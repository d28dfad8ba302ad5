// The account's sign-in and sign-out commands: the sign-in address, the
// browser's return, the callback that starts a session, and sign-out.
//
// The bodies block (locks, the credential file, HTTP): run them on the run
// time's blocking pool.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "auth/session_state.hpp"
#include "auth/status.hpp"
#include "codec/record.hpp"
#include "http/endpoints.hpp"

namespace auth {

// Command `auth_login`: the sign-in address for the page to open.
std::expected<std::string, std::string> auth_login(const std::string& provider, const CsrfState& csrf,
                                                   const auth::PkceVerifierState& pkce,
                                                   const http::Endpoints& endpoints = http::Endpoints::program());

// Command `validate_oauth_state`: uses up the pending state when the browser
// came back with an error; answers null when it matched.
std::expected<void, std::string> validate_oauth_state(const std::string& oauth_state, const CsrfState& csrf);

// Command `auth_handle_callback`: checks the state, exchanges code and
// verifier for a session, installs it, starts the refresh task and answers
// the new status. A sign-out that comes while it runs wins.
std::expected<auth::AuthStatus, std::string> auth_handle_callback(const std::string& code,
                                                                  const std::optional<std::string>& oauth_state,
                                                                  const AuthSessionState& state,
                                                                  const CsrfState& csrf,
                                                                  const auth::PkceVerifierState& pkce,
                                                                  const auth::AppHandlePtr& app);

// Command `auth_logout`: stops the refresh task, forgets the session and
// its provider keys, deletes the refresh token, the user's own keys and the
// cached sign-in, emits "auth-state-changed". Always answers null; failures
// are logged.
std::expected<void, std::string> auth_logout(const AuthSessionState& state, auth::AppHandle& app);

// Arguments of `auth_login`.
struct AuthLoginArgs {
    std::string provider;
};

// Arguments of `validate_oauth_state`.
struct ValidateOauthStateArgs {
    std::string oauth_state;
};

// Arguments of `auth_handle_callback`: the state may be left out.
struct AuthCallbackArgs {
    std::string code;
    std::optional<std::string> oauth_state;
};

}  // namespace auth

template <>
struct codec::Describe<auth::AuthLoginArgs> {
    using T = auth::AuthLoginArgs;
    static constexpr std::string_view name = "AuthLoginArgs";
    static auto fields() {
        return std::tuple{req("provider", &T::provider)};
    }
};

template <>
struct codec::Describe<auth::ValidateOauthStateArgs> {
    using T = auth::ValidateOauthStateArgs;
    static constexpr std::string_view name = "ValidateOauthStateArgs";
    static auto fields() {
        return std::tuple{req("oauthState", &T::oauth_state)};
    }
};

template <>
struct codec::Describe<auth::AuthCallbackArgs> {
    using T = auth::AuthCallbackArgs;
    static constexpr std::string_view name = "AuthCallbackArgs";
    static auto fields() {
        return std::tuple{req("code", &T::code), opt("oauthState", &T::oauth_state)};
    }
};
