// The PNG encoder: every layout it picks decodes to the same pixels, and
// screen-like images come out no larger than libpng's own adaptive
// filtering at zlib level 8.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "capture/image.hpp"

namespace {

using capture::Image;

using Paint = std::function<void(uint32_t x, uint32_t y, uint8_t* rgba)>;

Image make(uint32_t w, uint32_t h, const Paint& paint) {
    Image img{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = img.rgba.data() + (size_t{y} * w + x) * 4;
            p[3] = 255;
            paint(x, y, p);
        }
    return img;
}

void grey(uint8_t* p, uint8_t v) { p[0] = p[1] = p[2] = v; }

// Colours from a hash of the position: no two neighbours alike.
uint32_t scramble(uint32_t x, uint32_t y) {
    uint32_t v = x * 0x9E3779B1u ^ (y + 0x7f4a7c15u) * 0x85EBCA77u;
    return v ^ (v >> 15);
}

// What the file declares: bit depth and colour type.
std::pair<int, int> header(const std::string& png) {
    if (png.size() < 33) return {-1, -1};
    return {static_cast<uint8_t>(png[24]), static_cast<uint8_t>(png[25])};
}

TEST(PngEncode, DecodesToTheSamePixelsInEveryLayout) {
    // Sizes cross the band edges (32 rows, 16 tried), odd widths cross the
    // packing of sub-byte samples, and the large ones are filtered by
    // several threads and deflated in several pieces, which hold whole rows
    // unless a row is too long for one (the widest).
    const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1},   {1, 40},   {37, 1},    {3, 5},      {7, 33},
                                                   {33, 17}, {1001, 3}, {641, 401}, {1503, 701}, {100003, 3}};
    struct Case {
        const char* name;
        Paint paint;
        int depth, colour_type;
    };
    const Case cases[] = {
        {"translucent", [](uint32_t x, uint32_t y, uint8_t* p) { grey(p, uint8_t(x)), p[3] = uint8_t(y * 7); }, 8, 6},
        {"many colours",
         [](uint32_t x, uint32_t y, uint8_t* p) {
             uint32_t v = scramble(x, y);
             p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
         },
         8, 2},
        {"256 colours",
         [](uint32_t x, uint32_t y, uint8_t* p) { p[0] = uint8_t(scramble(x, y)), p[1] = 9, p[2] = 200; }, 8, 3},
        {"16 colours",
         [](uint32_t x, uint32_t y, uint8_t* p) { p[0] = uint8_t(scramble(x, y) % 16 * 3), p[1] = 1, p[2] = 2; }, 4, 3},
        {"4 colours",
         [](uint32_t x, uint32_t y, uint8_t* p) { p[0] = 10, p[1] = uint8_t(scramble(x, y) % 4), p[2] = 2; }, 2, 3},
        {"2 colours",
         [](uint32_t x, uint32_t y, uint8_t* p) { p[0] = 10, p[1] = 20, p[2] = uint8_t(scramble(x, y) % 2); }, 1, 3},
        {"grey levels", [](uint32_t x, uint32_t y, uint8_t* p) { grey(p, uint8_t(scramble(x, y) % 250)); }, 8, 0},
        {"grey in 16 steps", [](uint32_t x, uint32_t y, uint8_t* p) { grey(p, uint8_t(scramble(x, y) % 16 * 17)); }, 4,
         0},
        {"grey in 4 steps", [](uint32_t x, uint32_t y, uint8_t* p) { grey(p, uint8_t(scramble(x, y) % 4 * 85)); }, 2,
         0},
        {"black and white", [](uint32_t x, uint32_t y, uint8_t* p) { grey(p, scramble(x, y) % 2 ? 255 : 0); }, 1, 0},
    };
    for (const auto& c : cases)
        for (auto [w, h] : sizes) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(w) + "x" + std::to_string(h));
            Image img = make(w, h, c.paint);
            auto png = capture::encode_png(img);
            ASSERT_TRUE(png) << png.error();
            auto back = capture::decode_png(*png);
            ASSERT_TRUE(back) << back.error();
            EXPECT_EQ(back->width, w);
            EXPECT_EQ(back->height, h);
            EXPECT_TRUE(back->rgba == img.rgba);
            // A tiny image may hold fewer colours than the case paints; the
            // big ones hold them all.
            if (w * h > 10000) {
                EXPECT_EQ(header(*png), std::make_pair(c.depth, c.colour_type));
            }
        }
}

// The filter byte of every row of an 8-bit colour file.
std::set<int> row_filters(const std::string& png) {
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
               uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
    };
    std::string stream;
    for (size_t at = 8; at + 8 <= png.size(); at += 12 + u32(at))
        if (png.compare(at + 4, 4, "IDAT") == 0) stream.append(png, at + 8, u32(at));
    const size_t line = size_t{u32(16)} * 3 + 1;
    std::string rows(line * u32(20), '\0');
    uLongf size = rows.size();
    if (uncompress(reinterpret_cast<Bytef*>(rows.data()), &size, reinterpret_cast<const Bytef*>(stream.data()),
                   stream.size()) != Z_OK)
        return {};
    std::set<int> filters;
    for (size_t at = 0; at < size; at += line) filters.insert(uint8_t(rows[at]));
    return filters;
}

// A smooth gradient with noise on every pixel, as a camera takes it.
void photo_pixel(uint32_t x, uint32_t y, uint8_t* p, std::mt19937& rng) {
    p[0] = uint8_t(70 + (x + y) % 512 / 4 + rng() % 7);
    p[1] = uint8_t(110 + y % 256 / 3 + rng() % 7);
    p[2] = uint8_t(200 - x % 384 / 4 + rng() % 7);
}

// A diagonal gradient of about 200 levels, each pixel dithered to the
// level above or below by a 4 x 4 pattern, as a browser draws a wide
// gradient.
void dithered_gradient_pixel(uint32_t x, uint32_t y, uint8_t* p, std::mt19937&) {
    static constexpr uint32_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const uint32_t t = (x * 3 + y * 2) * 16 * 200 / (1280 * 3 + 720 * 2);  // in 1/16 of a level
    const uint32_t d = kBayer[y % 4][x % 4];
    p[0] = uint8_t(30 + (t + d) / 16);
    p[1] = uint8_t(60 + (t * 3 / 4 + d) / 16);
    p[2] = uint8_t(200 - (t / 2 + d) / 16);
}

// A diagonal gradient through three colours, each pixel rounded to the
// nearest level without dithering, as a desktop draws its wallpaper: every
// row is the one above shifted by a fraction of a pixel.
void smooth_gradient_pixel(uint32_t x, uint32_t y, uint8_t* p, std::mt19937&) {
    const double t = (x * 1280.0 + y * 720.0) / (1280.0 * 1280 + 720.0 * 720), u = t < 0.4 ? t / 0.4 : (t - 0.4) / 0.6;
    const double from[2][3] = {{30, 60, 114}, {42, 82, 152}}, to[2][3] = {{42, 82, 152}, {109, 213, 237}};
    for (int c = 0; c < 3; ++c)
        p[c] = uint8_t(std::lround(from[t >= 0.4][c] + (to[t >= 0.4][c] - from[t >= 0.4][c]) * u));
}

// Black to white from left to right, each pixel dithered to the level
// above or below by an 8 x 8 pattern, as a browser draws a full-screen
// ramp: the rows repeat every eight.
void dithered_grey_ramp_pixel(uint32_t x, uint32_t y, uint8_t* p, std::mt19937&) {
    static constexpr uint32_t kBayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                              {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                              {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                              {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
    const uint32_t t = x * 255 * 64 / 1279;  // in 1/64 of a level
    grey(p, uint8_t(std::min<uint32_t>(255, (t + kBayer[y % 8][x % 8]) / 64)));
}

TEST(PngEncode, EachRowFilterDecodesToTheSamePixels) {
    // Widths and heights cross the bands (32 rows, 16 tried) and the
    // filters' first pixel of a row and first row of the image.
    const std::pair<uint32_t, uint32_t> sizes[] = {{301, 70}, {1001, 33}, {97, 129}};
    struct Case {
        const char* name;
        std::function<void(uint32_t, uint32_t, uint8_t*, std::mt19937&)> paint;
        std::set<int> filters;  // one of them at least is used
    };
    const Case cases[] = {
        {"speckles",
         [](uint32_t x, uint32_t y, uint8_t* p, std::mt19937&) {
             const uint32_t v = scramble(x, y);
             grey(p, 30);
             if (v % 5 == 0) p[0] = uint8_t(v >> 8), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 24);
         },
         {0}},
        {"smooth gradient",
         [](uint32_t x, uint32_t y, uint8_t* p, std::mt19937&) {
             p[0] = uint8_t(x * 255 / 1001), p[1] = uint8_t(y * 2), p[2] = uint8_t((x + y) / 3);
         },
         {1, 4}},
        {"photo", photo_pixel, {3}},
    };
    for (const auto& c : cases)
        for (auto [w, h] : sizes) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(w) + "x" + std::to_string(h));
            std::mt19937 rng(3);
            Image img = make(w, h, [&](uint32_t x, uint32_t y, uint8_t* p) { c.paint(x, y, p, rng); });
            auto png = capture::encode_png(img);
            ASSERT_TRUE(png) << png.error();
            ASSERT_EQ(header(*png), std::make_pair(8, 2));
            const std::set<int> used = row_filters(*png);
            EXPECT_TRUE(std::ranges::any_of(c.filters, [&](int f) { return used.contains(f); }))
                << ::testing::PrintToString(used);
            auto back = capture::decode_png(*png);
            ASSERT_TRUE(back) << back.error();
            EXPECT_TRUE(back->rgba == img.rgba);
        }
}

TEST(PngEncode, RefusesImagesItCannotWrite) {
    EXPECT_FALSE(capture::encode_png(Image{}));
    EXPECT_FALSE(capture::encode_png(Image{4, 4, std::vector<uint8_t>(10)}));
}

// libpng at zlib level 8 with its per-row adaptive filtering, in the colour
// type ours picked: what a common screenshot tool writes.
std::string reference_png(const Image& img, int colour_type) {
    struct Out {
        std::string bytes;
    } out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<Out*>(png_get_io_ptr(p))->bytes.append(reinterpret_cast<char*>(data), n);
        },
        nullptr);
    png_set_IHDR(png, info, img.width, img.height, 8, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_compression_level(png, 8);
    png_write_info(png, info);
    const size_t channels = colour_type == PNG_COLOR_TYPE_GRAY ? 1 : 3;
    std::vector<uint8_t> row(size_t{img.width} * channels);
    for (uint32_t y = 0; y < img.height; ++y) {
        for (uint32_t x = 0; x < img.width; ++x)
            std::memcpy(row.data() + x * channels, img.rgba.data() + (size_t{y} * img.width + x) * 4, channels);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out.bytes;
}

// Lines of glyph-sized speckles in a few colours with soft edges, on a flat
// background, beside a noisy photo-like gradient when `photo` is set.
Image screen_like(uint32_t w, uint32_t h, bool colour, bool photo) {
    std::mt19937 rng(5);
    Image img = make(w, h, [&](uint32_t, uint32_t, uint8_t* p) { grey(p, colour ? 30 : 255); });
    const uint8_t inks[][3] = {{212, 212, 212}, {86, 156, 214}, {206, 145, 120}, {106, 153, 85}};
    for (uint32_t line = 0; line * 18 + 16 < h; ++line)
        for (uint32_t x = 8; x + 8 < w * 2 / 3; x += 8) {
            if (rng() % 7 == 0) continue;  // a space
            const uint8_t* ink = inks[colour ? (x / 64 + line) % 4 : 0];
            for (uint32_t gy = 3; gy < 15; ++gy)
                for (uint32_t gx = 1; gx < 7; ++gx) {
                    if (rng() % 3) continue;
                    const unsigned cover = 96 + rng() % 160;  // anti-aliased edges
                    uint8_t* p = img.rgba.data() + (size_t{line * 18 + gy} * w + x + gx) * 4;
                    for (int c = 0; c < 3; ++c)
                        p[c] = uint8_t((colour ? ink[c] : 0) * cover / 255 + p[c] * (255 - cover) / 255);
                }
        }
    if (photo)
        for (uint32_t y = h / 4; y < h * 3 / 4; ++y)
            for (uint32_t x = w * 2 / 3; x < w; ++x) {
                uint8_t* p = img.rgba.data() + (size_t{y} * w + x) * 4;
                p[0] = uint8_t(60 + x * 120 / w + rng() % 9);
                p[1] = uint8_t(90 + y * 100 / h + rng() % 9);
                p[2] = uint8_t(140 - y * 80 / h + rng() % 9);
            }
    return img;
}

TEST(PngEncode, ScreensComeOutNoLargerThanLibpngAtLevel8) {
    struct Case {
        const char* name;
        Image img;
        int colour_type;
    };
    auto painted = [](uint32_t w, uint32_t h, void (*paint)(uint32_t, uint32_t, uint8_t*, std::mt19937&)) {
        std::mt19937 rng(9);
        return make(w, h, [&](uint32_t x, uint32_t y, uint8_t* p) { paint(x, y, p, rng); });
    };
    const Case cases[] = {
        {"dark editor with a photo", screen_like(1280, 720, true, true), PNG_COLOR_TYPE_RGB},
        {"black text on white", screen_like(1280, 720, false, false), PNG_COLOR_TYPE_GRAY},
        {"photo", painted(1280, 720, photo_pixel), PNG_COLOR_TYPE_RGB},
        {"dithered gradient", painted(1280, 720, dithered_gradient_pixel), PNG_COLOR_TYPE_RGB},
        {"smooth gradient", painted(1280, 720, smooth_gradient_pixel), PNG_COLOR_TYPE_RGB},
        {"dithered grey ramp", painted(1280, 720, dithered_grey_ramp_pixel), PNG_COLOR_TYPE_GRAY},
        // Pieces left unfiltered above pieces packed by zlib, which reads
        // the bytes before its piece as they end up in the file.
        {"tinted dithered ramp above a photo",
         painted(1280, 720,
                 [](uint32_t x, uint32_t y, uint8_t* p, std::mt19937& rng) {
                     if (y >= 360) return photo_pixel(x, y, p, rng);
                     dithered_grey_ramp_pixel(x, y, p, rng);
                     p[1] = uint8_t(p[0] / 2 + 40), p[2] = uint8_t(255 - p[0]);
                 }),
         PNG_COLOR_TYPE_RGB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ours = capture::encode_png(c.img);
        ASSERT_TRUE(ours);
        EXPECT_EQ(header(*ours).second, c.colour_type);
        const std::string theirs = reference_png(c.img, c.colour_type);
        ASSERT_FALSE(theirs.empty());
        EXPECT_LE(ours->size(), theirs.size()) << double(ours->size()) / double(theirs.size());
        auto back = capture::decode_png(*ours);
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->rgba == c.img.rgba);
    }
}

}  // namespace
