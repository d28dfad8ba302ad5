// Standard base64 (RFC 4648 alphabet, "=" padding), strict on decoding.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace util {

std::string base64_encode(std::span<const uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// URL-safe base64 ("-" and "_" for "+" and "/") without padding.
std::string base64url_encode(std::span<const uint8_t> bytes);

// Size that `text` decodes to, computed from its length and padding alone
// (nothing is decoded); empty when the length is not a multiple of four.
std::optional<size_t> base64_decoded_size(std::string_view text);

// Decodes padded standard base64. Refuses any other character (white space
// included), misplaced padding, a length that is not a multiple of four and
// a last symbol with non-zero leftover bits; the error describes the fault.
std::expected<std::vector<uint8_t>, std::string> base64_decode(std::string_view text);

}  // namespace util
