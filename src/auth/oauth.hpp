// Starting a sign-in: the sign-in page address with a fresh OAuth state and
// PKCE challenge (S256), and taking the pending values back when the
// browser returns. The pending values live in memory only.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "auth/session_state.hpp"
#include "codec/record.hpp"
#include "http/endpoints.hpp"

namespace auth {

// base64url without padding of the SHA-256 of the verifier text.
std::string pkce_challenge(std::string_view verifier);

// "<service>/auth/<provider>?state=…&code_challenge=…&code_challenge_method=S256"
// for "github" or "google"; stores the new state and verifier as the pending
// sign-in (replacing any earlier one). Any other provider: "Unsupported OAuth
// provider: {}", and the pending sign-in stays as it was.
std::expected<std::string, std::string> get_oauth_url(const std::string& provider, const CsrfState& csrf,
                                                      const PkceVerifierState& pkce,
                                                      const http::Endpoints& endpoints = http::Endpoints::program());

// Takes the pending state out (it is used up whatever the outcome) and
// compares it with the received one.
std::expected<void, std::string> validate_csrf_state(const std::string& received, const CsrfState& csrf);

// Takes the pending verifier out.
std::expected<std::string, std::string> consume_pkce_verifier(const PkceVerifierState& pkce);

// Command `auth_login`: the sign-in address for the page to open.
std::expected<std::string, std::string> auth_login(const std::string& provider, const CsrfState& csrf,
                                                   const auth::PkceVerifierState& pkce,
                                                   const http::Endpoints& endpoints = http::Endpoints::program());

// Command `validate_oauth_state`: uses up the pending state when the browser
// came back with an error; answers null when it matched.
std::expected<void, std::string> validate_oauth_state(const std::string& oauth_state, const CsrfState& csrf);

// Arguments of `auth_login`.
struct AuthLoginArgs {
    std::string provider;
};

// Arguments of `validate_oauth_state`.
struct ValidateOauthStateArgs {
    std::string oauth_state;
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
