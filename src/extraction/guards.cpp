/*
 * Guards both ends of an extraction: a time window before the request, a size and format check on
 * the image, and a search for JSON in the reply. The three entry points do not call each other.
 * Only the time window keeps state between calls, under a mutex.
 */
#include "extraction/guards.hpp"

#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "codec/json.hpp"
#include "runtime/clock.hpp"
#include "util/base64.hpp"
#include "util/text.hpp"

namespace extraction {

// The moment the last extraction request passed the rate limit.
struct LastExtractionTime {
    std::mutex mutex;
    // Empty until a first request passes, so that one finds no window to wait for.
    std::optional<rt::Clock::time_point> at;
};
static LastExtractionTime LAST_EXTRACTION_TIME;

std::expected<void, std::string> check_rate_limit() {
    using namespace std::chrono;
    constexpr auto window = seconds(2);
    // Deferred so that a failing lock() throws inside the try and becomes an error text. The guard
    // itself lives to the end of the function, which makes test and store one step: two
    // simultaneous requests cannot both pass.
    std::unique_lock<std::mutex> lock(LAST_EXTRACTION_TIME.mutex, std::defer_lock);
    try {
        lock.lock();
    } catch (const std::system_error& e) {
        return std::unexpected(fmt::format("Rate limiter lock error: {}", e.what()));
    }
    auto now = rt::mono_now();
    if (auto& last = LAST_EXTRACTION_TIME.at) {
        // A clock reading before the stored instant counts as no time at all.
        auto elapsed = now > *last ? now - *last : rt::Clock::time_point::duration::zero();
        if (elapsed < window) {
            // The cast drops the fraction and the message adds one, so it does not say 0. At 1.2 s
            // elapsed, 0.8 s remain, which gives 0 + 1 = 1.
            auto remaining = duration_cast<seconds>(window - elapsed).count();
            return std::unexpected(fmt::format(
                "Please wait {} seconds before making another extraction request", remaining + 1));
        }
    }
    LAST_EXTRACTION_TIME.at = now;
    return {};
}

std::expected<DecodedImage, std::string> process_base64_image(std::string_view image) {
    std::string media_type = "image/png";
    std::string_view payload = image;
    if (image.starts_with("data:")) {
        size_t comma = image.find(',');
        // Base64 has no comma, so exactly one must separate header and payload.
        if (comma == std::string_view::npos || image.find(',', comma + 1) != std::string_view::npos)
            return std::unexpected(std::string("Invalid data URL format"));
        // Offset 5 skips "data:". In "data:image/jpeg;base64,AAAA" the semicolon is at 15, so
        // substr(5, 10) gives "image/jpeg". Without a semicolon the PNG default stays.
        size_t semi = image.find(';', 5);
        if (semi != std::string_view::npos) media_type = std::string(image.substr(5, semi - 5));
        payload = image.substr(comma + 1);
    }
    // Refuse an oversized image from its encoded length, before allocating.
    if (auto size = util::base64_decoded_size(payload); size && *size > kMaxImageBytes)
        return std::unexpected(fmt::format("Image too large: {} bytes (max {} bytes)", *size, kMaxImageBytes));
    // A payload whose size could not be computed also gets here, and the decoder reports what is
    // wrong.
    auto bytes = util::base64_decode(payload);
    if (!bytes) return std::unexpected(fmt::format("Failed to decode base64: {}", bytes.error()));
    return DecodedImage{std::move(*bytes), std::move(media_type)};
}

namespace {

bool parses(std::string_view text) { return codec::parse_json(text).has_value(); }

// The text between `open` and the next "```" after it, trimmed; empty when
// either marker is missing.
std::optional<std::string_view> fenced(std::string_view text, std::string_view open) {
    size_t start = text.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    // Starts past the opening marker, or its own backticks would be found as the closing ones.
    std::string_view rest = text.substr(start + open.size());
    size_t end = rest.find("```");
    if (end == std::string_view::npos) return std::nullopt;
    return util::trim_unicode(rest.substr(0, end));
}

// The object that starts at the first "{" and ends at the "}" that balances
// it, braces inside strings not counted.
std::optional<std::string_view> balanced_object(std::string_view text) {
    size_t start = text.find('{');
    if (start == std::string_view::npos) return std::nullopt;
    // In {"a":"}"} the inner brace lies in a string, so depth stays 1 until the last one and all
    // nine characters are returned.
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (size_t k = start; k < text.size(); ++k) {
        char c = text[k];
        // The character after a backslash is skipped, so \" does not end a string.
        if (escaped) {
            escaped = false;
            continue;
        }
        if (c == '\\' && in_string) {
            escaped = true;
        } else if (c == '"') {
            in_string = !in_string;
        } else if (!in_string && c == '{') {
            ++depth;
        } else if (!in_string && c == '}') {
            if (--depth == 0) return text.substr(start, k - start + 1);
        }
    }
    return std::nullopt;
}

}  // namespace

// A candidate that does not parse falls through to the next form. Only the first fence of each
// sort and the first object are tried.
std::expected<std::string, std::string> extract_json_from_response(std::string_view content) {
    std::string_view trimmed = util::trim_unicode(content);

    if (trimmed.starts_with('{') && trimmed.ends_with('}') && parses(trimmed)) return std::string(trimmed);

    if (auto body = fenced(trimmed, "```json"); body && parses(*body)) return std::string(*body);

    // The newline in the marker keeps out fences with a language tag, and the brace test keeps out
    // arrays and bare values.
    if (auto body = fenced(trimmed, "```\n"); body && body->starts_with('{') && parses(*body))
        return std::string(*body);

    if (auto object = balanced_object(trimmed); object && parses(*object)) return std::string(*object);

    return std::unexpected(fmt::format("Could not extract valid JSON from response. Content preview: {}",
                                       util::utf8_prefix(trimmed, 200)));
}

}  // namespace extraction
