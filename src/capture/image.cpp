#include "capture/image.hpp"

#include <png.h>
#include <zlib.h>

#include <cstring>

namespace capture {

Image crop(const Image& img, uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
    Image out;
    out.width = width;
    out.height = height;
    out.rgba.resize(size_t{width} * height * 4);
    const size_t src_stride = size_t{img.width} * 4;
    const size_t row_bytes = size_t{width} * 4;
    for (uint32_t row = 0; row < height; ++row) {
        std::memcpy(out.rgba.data() + row * row_bytes,
                    img.rgba.data() + (size_t{top} + row) * src_stride + size_t{left} * 4, row_bytes);
    }
    return out;
}

namespace {

struct PngWriteState {
    std::string out;
    std::string error;
};

void png_append(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
    state->out.append(reinterpret_cast<const char*>(data), length);
}

void png_flush_noop(png_structp) {}

void png_error_to_state(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
    state->error = message ? message : "unknown libpng error";
    png_longjmp(png, 1);
}

void png_warning_ignore(png_structp, png_const_charp) {}

}  // namespace

std::expected<std::string, std::string> encode_png(const Image& img) {
    if (img.empty()) return std::unexpected("image has no pixels");
    if (img.rgba.size() != size_t{img.width} * img.height * 4)
        return std::unexpected("image buffer does not match its size");

    PngWriteState state;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, png_error_to_state, png_warning_ignore);
    if (!png) return std::unexpected("out of memory");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return std::unexpected("out of memory");
    }
    // libpng reports errors by longjmp; nothing with a destructor is created
    // between here and the end of the writing.
    std::vector<png_bytep> rows(img.height);
    for (uint32_t r = 0; r < img.height; ++r)
        rows[r] = const_cast<png_bytep>(img.rgba.data() + size_t{r} * img.width * 4);
    state.out.reserve(img.rgba.size() / 4);

    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::unexpected(state.error);
    }
    png_set_write_fn(png, &state, png_append, png_flush_noop);
    png_set_IHDR(png, info, img.width, img.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Speed over size: the fastest deflate level without row filters. On
    // screens of text this was the quickest setting tried and its files
    // were smaller than with the Sub or Up filters at the same level.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::move(state.out);
}

std::expected<Image, std::string> decode_png(std::string_view bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return std::unexpected(std::string(image.message));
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
