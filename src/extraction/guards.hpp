// Checks made before an extraction request, and recovery of the JSON text
// from a model's free-form reply. Every failure is one English message that
// callers pass on unchanged or wrap; the retry rule of the model catalogue
// matches phrases in these texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace extraction {

// At most one extraction request every two seconds, process-wide. Reads the
// monotonic clock of rt::mono_now. A refused request leaves the window as
// it was; a passing one starts a new window even if the request fails later.
// "Please wait {} seconds before making another extraction request".
std::expected<void, std::string> check_rate_limit();

inline constexpr size_t kMaxImageBytes = 10 * 1024 * 1024;

struct DecodedImage {
    std::vector<uint8_t> bytes;
    std::string media_type;
};

// A screenshot from the page: base64, plain or as a "data:<type>;base64,"
// URL. Refuses a decoded size above kMaxImageBytes before decoding.
std::expected<DecodedImage, std::string> process_base64_image(std::string_view image);

// The JSON text inside a model reply: the whole reply, a ```json fence, a
// plain fence holding an object, or the first brace-balanced object. The
// result is a slice of the reply, known to parse as JSON.
std::expected<std::string, std::string> extract_json_from_response(std::string_view content);

}  // namespace extraction
