// Reason phrases come from our own table, never from the peer: error texts
// must read the same whatever the server wrote after the code.
#include <algorithm>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "http/http.hpp"

namespace http {

namespace {

// The registered status codes and their phrases, sorted by code.
constexpr std::pair<uint16_t, std::string_view> kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

}  // namespace

// Binary search over kReasons, so the table must stay sorted by code with no code listed twice; an
// entry out of place can hide codes that are in the table.
std::optional<std::string_view> reason_phrase(uint16_t status) {
    auto it = std::lower_bound(std::begin(kReasons), std::end(kReasons), status,
                               [](const auto& entry, uint16_t code) { return entry.first < code; });
    // lower_bound stops at the first entry that is not below `status`, which may be a larger code:
    // 306 lands on the entry for 307 and 600 on the end, and both give nothing.
    if (it == std::end(kReasons) || it->first != status) return std::nullopt;
    return it->second;
}

std::string status_text(uint16_t status) {
    auto phrase = reason_phrase(status);
    // The number is kept even when no phrase is known: 404 gives "404 Not Found", 299 gives "299
    // <unknown status code>".
    return fmt::format("{} {}", status, phrase ? *phrase : std::string_view("<unknown status code>"));
}

// Refuses control characters, carriage return and line feed among them, since either could end the
// header line early and let the rest of the value pass as another header. Tab is the one
// exception. An empty value and bytes from 128 up are accepted.
bool valid_header_value(std::string_view value) {
    // The loop variable has to be unsigned: as a signed char a byte from 128 up would be negative
    // and fail the `c < 32` test.
    for (unsigned char c : value)
        if ((c < 32 && c != '\t') || c == 127) return false;
    return true;
}

// Accepts a non-empty run of ASCII letters, digits and the punctuation listed below. A space, a
// colon or a byte above 127 makes the whole name invalid.
bool valid_header_name(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        // The ranges are spelled out, so the result does not depend on the locale as it would with
        // std::isalnum.
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

}  // namespace http
