/*
 * Cuts rectangles out of RGBA images, unpacks PNG bytes through libpng's simplified API and turns
 * bytes into base64 text. The three functions do not call each other and keep no state between
 * calls. Each sizes its output buffer up front, then fills it in place.
 */
#include "capture/image.hpp"

#include <png.h>

#include <cstring>

namespace capture {

Image crop(const Image& img, uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
    Image out;
    out.width = width;
    out.height = height;
    // Widened before multiplying, as a 32-bit product would wrap: 40000 x 40000 x 4 is 6.4
    // billion.
    out.rgba.resize(size_t{width} * height * 4);
    const size_t src_stride = size_t{img.width} * 4;
    const size_t row_bytes = size_t{width} * 4;
    for (uint32_t row = 0; row < height; ++row) {
        std::memcpy(out.rgba.data() + row * row_bytes,
                    img.rgba.data() + (size_t{top} + row) * src_stride + size_t{left} * 4, row_bytes);
    }
    return out;
}

std::expected<Image, std::string> decode_png(std::string_view bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return std::unexpected(std::string(image.message));
    // Set between the header read and the sizing: libpng converts the pixels to this format, and
    // PNG_IMAGE_SIZE counts bytes by it.
    image.format = PNG_FORMAT_RGBA;
    Image out;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return std::unexpected(message);
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.resize((bytes.size() + 2) / 3 * 4);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    char* o = out.data();
    size_t i = 0;
    const size_t whole = bytes.size() / 3 * 3;
    for (; i < whole; i += 3) {
        uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    // Missing bytes count as zero bits: a lone 0x4D yields indices 19 and 16, hence "TQ==".
    if (size_t rest = bytes.size() - i; rest > 0) {
        uint32_t v = uint32_t{in[i]} << 16;
        if (rest == 2) v |= uint32_t{in[i + 1]} << 8;
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    return out;
}

}  // namespace capture
