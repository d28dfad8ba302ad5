// Serving the embedded UI for the app scheme: path fallbacks, content types
// and, for pages, a content-security policy with fresh nonces.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/assets.hpp"

namespace shell {

inline constexpr std::string_view kScriptNoncePlaceholder = "__TALLOWMERE_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__TALLOWMERE_STYLE_NONCE__";

struct AssetResponse {
    int status = 200;
    std::string mime;
    std::string body;
    std::optional<std::string> csp;  // only for pages
    std::string path;                // the asset that answered
};

// A random number for a nonce: the decimal form of 8 random bytes.
using NonceSource = std::function<std::uint64_t()>;
std::uint64_t random_nonce();

// Replaces every nonce placeholder in `html` with a fresh number and returns
// the policy extended with those nonces and the given hash sources.
std::string page_csp(std::string_view policy, std::string& html, std::span<const std::string_view> script_hashes,
                     const NonceSource& nonce = random_nonce);

// The asset answering a request path (as it appears in the URL).
AssetResponse serve_asset(const AssetTable& table, std::string_view policy, std::string_view request_path,
                          const NonceSource& nonce = random_nonce);

// "%41b" -> "Ab"; malformed escapes stay as they are.
std::string percent_decode(std::string_view s);

}  // namespace shell
