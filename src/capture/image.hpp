// RGBA images in memory: cropping, PNG encoding and decoding, base64.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace capture {

// 8-bit RGBA, rows top to bottom, no padding.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;

    bool empty() const { return width == 0 || height == 0; }
};

// Copy of the rectangle at (left, top); the caller keeps it inside the image.
Image crop(const Image& img, uint32_t left, uint32_t top, uint32_t width, uint32_t height);

// PNG file bytes, as small as a quick encoding allows (png_encode.cpp).
std::expected<std::string, std::string> encode_png(const Image& img);

// Any PNG, converted to 8-bit RGBA.
std::expected<Image, std::string> decode_png(std::string_view png);

// Standard alphabet with padding (RFC 4648).
std::string base64_encode(std::string_view bytes);

}  // namespace capture
