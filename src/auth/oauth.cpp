/*
 * Builds the address that starts a browser sign-in and gives back, once, the two values it left
 * pending. get_oauth_url draws a random state and a random verifier, puts the state and only the
 * verifier's hash in the address, and stores both originals in the caller's holders. When the
 * browser returns, validate_csrf_state and consume_pkce_verifier each empty their own holder, so a
 * second callback for the same sign-in fails.
 */
#include "auth/oauth.hpp"

#include <array>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "util/base64.hpp"

namespace auth {
namespace {

std::unexpected<std::string> fail(std::string s) { return std::unexpected(std::move(s)); }

bool random_bytes(std::span<uint8_t> out) { return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1; }

// High half of the byte first: 0x4f becomes "4f".
std::string hex(std::span<const uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace

// The 32 digest bytes come out as 43 characters.
std::string pkce_challenge(std::string_view verifier) {
    std::array<uint8_t, 32> digest{};
    unsigned int len = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest.data(), &len, EVP_sha256(), nullptr);
    return util::base64url_encode(digest);
}

std::expected<std::string, std::string> get_oauth_url(const std::string& provider, const CsrfState& csrf,
                                                      const PkceVerifierState& pkce,
                                                      const http::Endpoints& endpoints) {
    if (provider != "github" && provider != "google")
        return fail(fmt::format("Unsupported OAuth provider: {}", provider));
    // 32 bytes each: the state becomes 64 hex characters, the verifier 43 base64url characters,
    // the shortest length PKCE accepts.
    std::array<uint8_t, 32> state_bytes{};
    std::array<uint8_t, 32> verifier_bytes{};
    if (!random_bytes(state_bytes) || !random_bytes(verifier_bytes))
        return fail("Failed to generate random bytes for sign-in");
    std::string state = hex(state_bytes);
    std::string verifier = util::base64url_encode(verifier_bytes);
    // Built before the strings are moved into the holders below, which leaves them unusable here.
    std::string url = fmt::format("{}/auth/{}?state={}&code_challenge={}&code_challenge_method=S256",
                                  endpoints.service, provider, state, pkce_challenge(verifier));
    // State lock first, verifier lock inside it: the only place holding both.
    csrf.with([&](std::optional<std::string>& pending_state) {
        pending_state = std::move(state);
        pkce.with([&](std::optional<std::string>& pending_verifier) { pending_verifier = std::move(verifier); });
    });
    return url;
}

std::expected<void, std::string> validate_csrf_state(const std::string& received, const CsrfState& csrf) {
    // Reading and clearing are one step inside the holder's access, so of two callbacks only one
    // gets the value.
    auto pending = csrf.with([](std::optional<std::string>& s) { return std::exchange(s, std::nullopt); });
    if (!pending) return fail("No pending OAuth state: callback without login initiation");
    if (*pending != received) return fail("OAuth state mismatch: possible CSRF attack");
    return {};
}

std::expected<std::string, std::string> consume_pkce_verifier(const PkceVerifierState& pkce) {
    auto pending = pkce.with([](std::optional<std::string>& v) { return std::exchange(v, std::nullopt); });
    if (!pending) return fail("No pending PKCE verifier: callback without login initiation");
    return std::move(*pending);
}

}  // namespace auth
