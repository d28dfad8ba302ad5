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

}  // namespace auth
