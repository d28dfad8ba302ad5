#include "util/base64.hpp"

#include <array>

#include <fmt/format.h>

namespace util {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kBad = 0xFF;

constexpr std::array<uint8_t, 256> make_table() {
    std::array<uint8_t, 256> t{};
    for (auto& x : t) x = kBad;
    for (uint8_t k = 0; k < 64; ++k) t[static_cast<unsigned char>(kAlphabet[k])] = k;
    return t;
}
constexpr auto kTable = make_table();

size_t padding_of(std::string_view text) {
    size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    return pad;
}

}  // namespace

std::string base64_encode(std::span<const uint8_t> in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t k = 0;
    for (; k + 3 <= in.size(); k += 3) {
        uint32_t n = (uint32_t{in[k]} << 16) | (uint32_t{in[k + 1]} << 8) | in[k + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    size_t rest = in.size() - k;
    if (rest == 1) {
        uint32_t n = uint32_t{in[k]} << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        uint32_t n = (uint32_t{in[k]} << 16) | (uint32_t{in[k + 1]} << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string base64url_encode(std::span<const uint8_t> bytes) {
    std::string out = base64_encode(bytes);
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    return base64_encode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<size_t> base64_decoded_size(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    return text.size() / 4 * 3 - padding_of(text);
}

std::expected<std::vector<uint8_t>, std::string> base64_decode(std::string_view text) {
    size_t pad = padding_of(text);
    size_t body = text.size() - pad;
    for (size_t k = 0; k < body; ++k) {
        unsigned char c = static_cast<unsigned char>(text[k]);
        if (kTable[c] == kBad) return std::unexpected(fmt::format("Invalid symbol {}, offset {}.", c, k));
    }
    if (text.size() % 4 != 0) return std::unexpected(fmt::format("Invalid input length: {}", text.size()));

    std::vector<uint8_t> out;
    out.reserve(body / 4 * 3 + 2);
    size_t k = 0;
    for (; k + 4 <= body; k += 4) {
        uint32_t n = (uint32_t{kTable[static_cast<unsigned char>(text[k])]} << 18) |
                     (uint32_t{kTable[static_cast<unsigned char>(text[k + 1])]} << 12) |
                     (uint32_t{kTable[static_cast<unsigned char>(text[k + 2])]} << 6) |
                     kTable[static_cast<unsigned char>(text[k + 3])];
        out.push_back(static_cast<uint8_t>(n >> 16));
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(n));
    }
    size_t rest = body - k;
    if (rest == 2 || rest == 3) {
        uint32_t n = (uint32_t{kTable[static_cast<unsigned char>(text[k])]} << 18) |
                     (uint32_t{kTable[static_cast<unsigned char>(text[k + 1])]} << 12);
        if (rest == 3) n |= uint32_t{kTable[static_cast<unsigned char>(text[k + 2])]} << 6;
        // The bits past the last whole byte must be zero, so that each byte
        // string has exactly one encoding.
        uint32_t leftover = rest == 2 ? (n & 0xFFFF) : (n & 0xFF);
        if (leftover != 0) {
            size_t last = k + rest - 1;
            return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.",
                                               static_cast<unsigned char>(text[last]), last));
        }
        out.push_back(static_cast<uint8_t>(n >> 16));
        if (rest == 3) out.push_back(static_cast<uint8_t>(n >> 8));
    }
    return out;
}

}  // namespace util
