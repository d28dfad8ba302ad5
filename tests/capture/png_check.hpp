// Decoding what the capture commands answer, for checks.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "capture/image.hpp"
#include "capture/types.hpp"

namespace capture_test {

// Stops at the first padding sign and does not check the length. A foreign character yields a
// marker text instead of an error, which then fails the signature check in decode_result.
inline std::string base64_decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        int v = value(c);
        if (v < 0) return "<invalid base64>";
        // Old bits are never cleared; they shift out at the top, and only the low `bits` bits
        // still count.
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // For "Zg==", Z is 25 and g is 32, so acc is 1632 with 12 bits; shifting right by 4
            // gives 102, the letter f.
            out += static_cast<char>((acc >> bits) & 0xff);
        }
    }
    return out;
}

// The PNG inside a result, decoded; fails the test when it is not a PNG of
// the size the result claims.
inline capture::Image decode_result(const capture::CaptureResult& r) {
    std::string png = base64_decode(r.data);
    static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
    EXPECT_EQ(std::string_view(png).substr(0, 8), kSignature);
    auto img = capture::decode_png(png);
    EXPECT_TRUE(img.has_value()) << (img ? "" : img.error());
    if (!img) return {};
    EXPECT_EQ(img->width, r.width);
    EXPECT_EQ(img->height, r.height);
    return *img;
}

// Drops alpha and checks no bounds: x and y must lie inside the image.
inline std::array<uint8_t, 3> pixel(const capture::Image& img, uint32_t x, uint32_t y) {
    const uint8_t* p = img.rgba.data() + (size_t{y} * img.width + x) * 4;
    return {p[0], p[1], p[2]};
}

}  // namespace capture_test
