// PNG encoding for screens. The image goes to a provider at every solve,
// so it should be small, and the user waits for it, so it should be quick.
//
// - Opaque images drop the alpha channel; images of at most 256 colours
//   become grey or palette images, packed below 8 bits when few enough.
// - Each band of rows gets the row filter (None, Sub, Paeth or Average)
//   whose bytes a fast deflate of the band's first rows packs smallest.
//   Text packs best unfiltered, photos with Average, some gradients with
//   Paeth or Sub; the usual per-row guess (least sum of differences) picks
//   badly on text, the trial does not. A band whose pixels mostly repeat
//   their left or upper neighbour (text, flat areas, undithered gradients)
//   is left unfiltered untried.
// - The rows are deflated in pieces on several threads and the pieces
//   joined into one zlib stream. A piece whose rows pack smaller unfiltered
//   is stored unfiltered: gradients and dither patterns repeat from row to
//   row, which the deflater finds in the raw bytes but not among the small
//   numbers that filters leave, and the band trial, which sees only its
//   own rows at a shallow level, misses that. Colour goes through
//   libdeflate, which packs smooth gradients far better than zlib in the
//   same time; photo noise and grey through zlib, whose "filtered" and
//   "Huffman only" strategies libdeflate lacks.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/image.hpp"

namespace capture {
namespace {

// Rows that share a filter, and how many of the first of them the trial
// compresses: half the band chooses about as well as all of it, and 46 KB
// of rows (8 at 1920 pixels) are too few for a steady choice.
constexpr uint32_t kBandRows = 32;
constexpr uint32_t kTrialRows = 16;
// Percent of a band's pixels equal to their left or upper neighbour from
// which the band is left unfiltered without a trial: most text on flat
// backgrounds (80-99 %) and undithered gradients (about 92 %), where the
// trial picks None anyway or, being shallow, wrongly; pictures and
// dithering stay below 80.
constexpr size_t kRepeatPercent = 88;
// libdeflate levels of the filter trials: single-channel trials need a
// level nearer the final one, as text on white packs differently at a
// shallow level.
constexpr int kColourTrialLevel = 1;
constexpr int kSingleChannelTrialLevel = 5;
// Deflaters of the stream (see deflate_pieces): levels, the ratio of a
// piece's bytes to its usual packed size below which it counts as noisy,
// and the percent of its bytes above which it counts as sensor noise.
constexpr int kLibdeflateLevel = 6;
constexpr int kLibdeflateDeepLevel = 8;
constexpr int kZlibLevel = 8;
constexpr int kZlibNoisyLevel = 6;
constexpr int kZlibMemLevel = 9;  // blocks twice zlib's usual size: fewer code tables
constexpr size_t kNoisyRatio = 5;
constexpr size_t kSensorNoisePercent = 40;
// A piece short of noisy goes the deep pass when a sample from its middle
// packs at least 3 % smaller that way: undithered gradients (a quarter
// smaller), dithered ones (a tenth), not text (which gains 0-2 % for three
// times the time).
constexpr size_t kDeepSample = 64 * 1024;
constexpr size_t kDeepSampleGain = 97;  // percent of the usual size
// Threads, and the least work worth one: a band, a piece of the stream.
constexpr unsigned kMaxThreads = 8;
constexpr size_t kMinPiece = 256 * 1024;
constexpr size_t kMaxChunk = 0x7fffffff;

enum class ColourType : uint8_t { Grey = 0, Rgb = 2, Palette = 3, Rgba = 6 };

struct Compressor {
    libdeflate_compressor* c;
    explicit Compressor(int level) : c(libdeflate_alloc_compressor(level)) {}
    ~Compressor() { libdeflate_free_compressor(c); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
};

// How the pixels are stored in the file.
struct Layout {
    ColourType type = ColourType::Rgba;
    uint8_t depth = 8;                   // bits a sample
    std::vector<uint8_t> palette;        // RGB triples
    std::unique_ptr<uint8_t[]> samples;  // grey level or palette index a pixel
    size_t row_bytes = 0;                // one row, unfiltered
    size_t filter_step = 4;              // bytes of one pixel, at least 1

    bool single_channel() const { return type == ColourType::Grey || type == ColourType::Palette; }
};

// Runs tasks 0 … count - 1 on up to `threads` threads, this one among
// them. Each thread makes its worker (a callable taking the task's number,
// false when it failed) once, so scratch space lives per thread. False
// when a task failed or threw.
template <class MakeWorker>
bool run_parallel(size_t count, size_t threads, MakeWorker make_worker) {
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    auto work = [&] {
        try {
            auto task = make_worker();
            for (size_t i; ok && (i = next.fetch_add(1)) < count;)
                if (!task(i)) ok = false;
        } catch (...) {  // out of memory in a thread must not end the program
            ok = false;
        }
    };
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t helpers = std::max<size_t>(1, std::min({threads, cores, size_t{kMaxThreads}, count})) - 1;
    std::vector<std::thread> pool;
    try {
        pool.reserve(helpers);
        for (size_t i = 0; i < helpers; ++i) pool.emplace_back(work);
    } catch (const std::exception&) {  // fewer threads, same result
    }
    work();
    for (auto& t : pool) t.join();
    return ok;
}

uint32_t load_pixel(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

bool opaque(const Image& img) {
    const uint8_t* p = img.rgba.data();
    const size_t n = img.rgba.size();
    uint8_t all = 0xff;
    for (size_t i = 3; i < n; i += 4) all &= p[i];
    return all == 0xff;
}

// Palette and the index of every pixel, for an opaque image of at most 256
// colours. Most screens have more (anti-aliased text, photos, gradients),
// so the colours are counted before any index is written.
bool index_colours(const Image& img, std::vector<uint8_t>& palette, std::unique_ptr<uint8_t[]>& indices) {
    // Open addressing; a slot holds the colour, whose alpha byte marks it
    // used (the image is opaque), and its index beside it.
    constexpr uint32_t kSlots = 1024;
    std::array<uint32_t, kSlots> keys{};
    std::array<uint8_t, kSlots> values{};
    uint32_t count = 0;
    const size_t pixels = size_t{img.width} * img.height;
    const uint8_t* src = img.rgba.data();
    auto slot_of = [&](uint32_t px) {
        uint32_t slot = (px * 0x9E3779B1u) >> 22;
        while (keys[slot] != px && keys[slot] != 0) slot = (slot + 1) & (kSlots - 1);
        return slot;
    };
    uint32_t last = ~load_pixel(src);
    for (size_t i = 0; i < pixels; ++i) {
        const uint32_t px = load_pixel(src + i * 4);
        if (px == last) continue;
        last = px;
        const uint32_t slot = slot_of(px);
        if (keys[slot] != 0) continue;
        if (count == 256) return false;
        keys[slot] = px;
        values[slot] = static_cast<uint8_t>(count++);
        palette.insert(palette.end(), src + i * 4, src + i * 4 + 3);
    }
    indices = std::make_unique_for_overwrite<uint8_t[]>(pixels);
    last = ~load_pixel(src);
    uint8_t last_index = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const uint32_t px = load_pixel(src + i * 4);
        if (px != last) {
            last = px;
            last_index = values[slot_of(px)];
        }
        indices[i] = last_index;
    }
    return true;
}

// Smallest bit depth that holds every value (palette indices below
// `count`, or grey levels that are exact multiples of the depth's step).
uint8_t palette_depth(size_t count) { return count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8; }

uint8_t grey_depth(const std::vector<uint8_t>& palette) {
    for (uint8_t depth : {1, 2, 4}) {
        const unsigned step = 255 / ((1u << depth) - 1);
        bool fits = true;
        for (size_t i = 0; i < palette.size() && fits; i += 3) fits = palette[i] % step == 0;
        if (fits) return depth;
    }
    return 8;
}

Layout choose_layout(const Image& img) {
    Layout lay;
    if (!opaque(img)) {
        lay.type = ColourType::Rgba;
    } else if (std::unique_ptr<uint8_t[]> indices; index_colours(img, lay.palette, indices)) {
        bool grey = true;
        for (size_t i = 0; i < lay.palette.size() && grey; i += 3)
            grey = lay.palette[i] == lay.palette[i + 1] && lay.palette[i] == lay.palette[i + 2];
        if (grey) {
            // Store the level itself; a grey file needs no palette.
            std::array<uint8_t, 256> level{};
            for (size_t i = 0; i < lay.palette.size(); i += 3) level[i / 3] = lay.palette[i];
            lay.depth = grey_depth(lay.palette);
            const unsigned step = 255 / ((1u << lay.depth) - 1);
            for (auto& v : level) v = static_cast<uint8_t>(v / step);
            for (size_t i = 0, n = size_t{img.width} * img.height; i < n; ++i) indices[i] = level[indices[i]];
            lay.type = ColourType::Grey;
            lay.palette.clear();
        } else {
            lay.type = ColourType::Palette;
            lay.depth = palette_depth(lay.palette.size() / 3);
        }
        lay.samples = std::move(indices);
    } else {
        lay.type = ColourType::Rgb;
        lay.palette.clear();
    }
    const size_t channels = lay.type == ColourType::Rgba ? 4 : lay.type == ColourType::Rgb ? 3 : 1;
    lay.row_bytes = (size_t{img.width} * channels * lay.depth + 7) / 8;
    lay.filter_step = std::max<size_t>(1, channels * lay.depth / 8);
    return lay;
}

// Row `y` as the file stores it before filtering.
void raw_row(const Image& img, const Layout& lay, uint32_t y, uint8_t* out) {
    const size_t w = img.width;
    switch (lay.type) {
        case ColourType::Rgba:
            std::memcpy(out, img.rgba.data() + y * w * 4, w * 4);
            return;
        case ColourType::Rgb: {
            const uint8_t* src = img.rgba.data() + y * w * 4;
            for (size_t x = 0; x < w; ++x) {
                out[x * 3] = src[x * 4];
                out[x * 3 + 1] = src[x * 4 + 1];
                out[x * 3 + 2] = src[x * 4 + 2];
            }
            return;
        }
        case ColourType::Grey:
        case ColourType::Palette: {
            const uint8_t* src = lay.samples.get() + y * w;
            if (lay.depth == 8) {
                std::memcpy(out, src, w);
                return;
            }
            const unsigned per_byte = 8 / lay.depth;
            std::memset(out, 0, lay.row_bytes);
            for (size_t x = 0; x < w; ++x)
                out[x / per_byte] |= static_cast<uint8_t>(src[x] << (8 - lay.depth * (1 + x % per_byte)));
            return;
        }
    }
}

enum Filter : uint8_t { kNone = 0, kSub = 1, kAverage = 3, kPaeth = 4 };

// Paeth from the second pixel of a row on. Eight bytes at a time in 16-bit
// lanes, which the compiler keeps in one SSE register: the trial filters
// every band that way, and byte by byte it cost a tenth of the encoding.
void paeth_rest(const uint8_t* cur, const uint8_t* prev, size_t n, size_t step, uint8_t* out) {
    using Bytes = uint8_t __attribute__((vector_size(8)));
    using Lanes = int16_t __attribute__((vector_size(16)));
    auto lanes = [](const uint8_t* p) {
        Bytes v;
        std::memcpy(&v, p, sizeof v);
        return __builtin_convertvector(v, Lanes);
    };
    size_t i = step;
    for (; i + 8 <= n; i += 8) {
        const Lanes a = lanes(cur + i - step), b = lanes(prev + i), c = lanes(prev + i - step);
        Lanes pa = b - c, pb = a - c, pc = pa + pb;
        pa = pa < 0 ? -pa : pa;
        pb = pb < 0 ? -pb : pb;
        pc = pc < 0 ? -pc : pc;
        // Masks rather than nested selects, which the compiler does lane by lane.
        const Lanes use_a = (pa <= pb) & (pa <= pc), use_b = pb <= pc;
        const Lanes pred = (a & use_a) | (((b & use_b) | (c & ~use_b)) & ~use_a);
        const Bytes r = __builtin_convertvector(lanes(cur + i) - pred, Bytes);
        std::memcpy(out + i, &r, sizeof r);
    }
    for (; i < n; ++i) {
        const int a = cur[i - step], b = prev[i], c = prev[i - step];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        out[i] = static_cast<uint8_t>(cur[i] - pred);
    }
}

// Whether at least kRepeatPercent of the pixels of rows y0 … y0 + rows - 1
// (less each row's first) equal their left or upper neighbour. Stops as
// soon as the answer is known, so a photo's band costs a few rows.
bool mostly_repeats(const Image& img, uint32_t y0, uint32_t rows) {
    const size_t w = img.width;
    if (w < 2) return false;
    const size_t counted = (w - 1) * rows;
    size_t misses_left = counted - (counted * kRepeatPercent + 99) / 100;
    for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* row = img.rgba.data() + (y0 + r) * w * 4;
        const uint8_t* up = y0 + r == 0 ? row : row - w * 4;  // the top row has none above
        size_t misses = 0;
        for (size_t x = 1; x < w; ++x) {
            const uint32_t p = load_pixel(row + x * 4);
            misses += p != load_pixel(row + x * 4 - 4) && (up == row || p != load_pixel(up + x * 4));
        }
        if (misses > misses_left) return false;
        misses_left -= misses;
    }
    return true;
}

// One filtered row: the filter's byte, then the row. `prev` is the row
// above, all zeros for the first.
void filter_row(Filter f, const uint8_t* cur, const uint8_t* prev, size_t n, size_t step, uint8_t* out) {
    *out++ = f;
    step = std::min(step, n);
    switch (f) {
        case kNone:
            std::memcpy(out, cur, n);
            return;
        case kSub:
            std::memcpy(out, cur, step);
            for (size_t i = step; i < n; ++i) out[i] = static_cast<uint8_t>(cur[i] - cur[i - step]);
            return;
        case kAverage:
            for (size_t i = 0; i < step; ++i) out[i] = static_cast<uint8_t>(cur[i] - prev[i] / 2);
            for (size_t i = step; i < n; ++i) out[i] = static_cast<uint8_t>(cur[i] - (cur[i - step] + prev[i]) / 2);
            return;
        case kPaeth:
            for (size_t i = 0; i < step; ++i) out[i] = static_cast<uint8_t>(cur[i] - prev[i]);
            paeth_rest(cur, prev, n, step, out);
            return;
    }
}

// Filters every band of rows into `out`, each band with the filter whose
// bytes compress smallest; false when out of memory.
bool filter_image(const Image& img, const Layout& lay, uint8_t* out) {
    const size_t line = lay.row_bytes + 1;
    const uint32_t bands = (img.height + kBandRows - 1) / kBandRows;
    const int trial_level = lay.single_channel() ? kSingleChannelTrialLevel : kColourTrialLevel;
    auto make_worker = [&] {
        auto trial = std::make_shared<Compressor>(trial_level);
        if (!trial->c) throw std::bad_alloc();
        std::vector<uint8_t> raw(lay.row_bytes * (kBandRows + 1));
        std::vector<uint8_t> candidate(line * kTrialRows);
        std::vector<uint8_t> packed(libdeflate_deflate_compress_bound(trial->c, candidate.size()));
        return [&, trial, raw = std::move(raw), candidate = std::move(candidate),
                packed = std::move(packed)](size_t band) mutable {
            auto filter_rows = [&](Filter f, uint32_t rows, uint8_t* target) {
                for (uint32_t r = 0; r < rows; ++r)
                    filter_row(f, raw.data() + (r + 1) * lay.row_bytes, raw.data() + r * lay.row_bytes, lay.row_bytes,
                               lay.filter_step, target + r * line);
            };
            const uint32_t y0 = uint32_t(band) * kBandRows, rows = std::min(kBandRows, img.height - y0);
            // raw holds the row above the band (zeros at the top), then the band.
            if (y0 == 0)
                std::memset(raw.data(), 0, lay.row_bytes);
            else
                raw_row(img, lay, y0 - 1, raw.data());
            for (uint32_t r = 0; r < rows; ++r) raw_row(img, lay, y0 + r, raw.data() + (r + 1) * lay.row_bytes);
            if (mostly_repeats(img, y0, rows)) {
                filter_rows(kNone, rows, out + y0 * line);
                return true;
            }
            const uint32_t tried = std::min(kTrialRows, rows);
            size_t best = SIZE_MAX;
            Filter chosen = kNone;
            for (Filter f : {kNone, kSub, kPaeth, kAverage}) {
                // Average wins only on photos, where None does not.
                if (f == kAverage && chosen == kNone) break;
                filter_rows(f, tried, candidate.data());
                const size_t size =
                    libdeflate_deflate_compress(trial->c, candidate.data(), tried * line, packed.data(), packed.size());
                if (size != 0 && size < best) {
                    best = size;
                    chosen = f;
                }
            }
            filter_rows(chosen, rows, out + y0 * line);
            return true;
        };
    };
    // Small images are not worth a thread.
    const size_t threads = size_t{img.width} * img.height < 200'000 ? 1 : kMaxThreads;
    return run_parallel(bands, threads, make_worker);
}

// A raw deflate stream cut into pieces that join by concatenation: every
// piece but the last ends on a byte boundary without a final block.
using Pieces = std::vector<std::string>;

// libdeflate writes whole streams: its last block is marked final and the
// stream ends anywhere in a byte. zlib's decoder tells where each block
// starts; clearing the final block's mark and closing with an empty stored
// block (three zero bits, then the byte-aligned lengths 0000 FFFF) makes
// the piece one that more may follow.
bool make_joinable(std::string& piece) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(piece.data());
    z.avail_in = static_cast<uInt>(piece.size());
    std::array<Bytef, 64 * 1024> sink;
    // Bit offsets: where the block being decoded started, where the final
    // block started and where it ended.
    size_t block_start = 0, last_block_start = 0, end = 0;
    for (int rc = Z_OK; rc != Z_STREAM_END;) {
        z.next_out = sink.data();
        z.avail_out = sink.size();
        rc = inflate(&z, Z_BLOCK);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        if (rc == Z_OK && (z.data_type & 128)) {  // stopped at the end of a block
            const size_t bit = (piece.size() - z.avail_in) * 8 - (z.data_type & 7);
            if (z.data_type & 64) {  // the final one
                last_block_start = block_start;
                end = bit;
            } else {
                block_start = bit;
            }
        }
    }
    inflateEnd(&z);
    if (end == 0 || (end + 7) / 8 != piece.size()) return false;
    piece[last_block_start / 8] &= static_cast<char>(~(1u << (last_block_start % 8)));
    if (end % 8) piece.back() &= static_cast<char>((1u << (end % 8)) - 1);
    piece.resize((end + 3 + 7) / 8, '\0');
    piece.append("\x00\x00\xff\xff", 4);
    return true;
}

// A piece by libdeflate: a whole stream, to be made joinable.
std::string libdeflate_piece(libdeflate_compressor* c, const uint8_t* data, size_t size) {
    std::string out;
    out.resize_and_overwrite(libdeflate_deflate_compress_bound(c, size), [&](char* p, size_t n) {
        return libdeflate_deflate_compress(c, data, size, p, n);
    });
    return out;
}

// A piece by zlib, primed with the 32 KB before it so matches reach across
// the cut, ended by a sync flush (which closes with the empty stored block)
// or, for the last, a final block. Empty when zlib failed.
std::string zlib_piece(const uint8_t* data, size_t from, size_t size, bool last, int level, int strategy) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, kZlibMemLevel, strategy) != Z_OK) return {};
    const size_t window = std::min<size_t>(from, 32 * 1024);
    bool ok = window == 0 || deflateSetDictionary(&z, data + from - window, static_cast<uInt>(window)) == Z_OK;
    std::string out;
    out.resize_and_overwrite(deflateBound(&z, size) + 16, [&](char* p, size_t n) {
        z.next_in = const_cast<Bytef*>(data + from);
        z.avail_in = static_cast<uInt>(size);
        z.next_out = reinterpret_cast<Bytef*>(p);
        z.avail_out = static_cast<uInt>(n);
        ok = ok && deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH) == (last ? Z_STREAM_END : Z_OK) && z.avail_in == 0 &&
             z.avail_out > 0;
        return ok ? n - z.avail_out : 0;
    });
    deflateEnd(&z);
    return out;
}

// Whether the deep level packs a sample from the middle of a piece enough
// smaller than the usual one to be worth its time on the whole piece.
bool deep_gains(libdeflate_compressor* usual, libdeflate_compressor* deep, const uint8_t* data, size_t size) {
    const size_t n = std::min(size, kDeepSample);
    const uint8_t* sample = data + (size - n) / 2;
    const size_t usual_size = libdeflate_piece(usual, sample, n).size();
    return libdeflate_piece(deep, sample, n).size() * 100 < usual_size * kDeepSampleGain;
}

// Rows of a piece left as they are, each after its None byte.
void unfiltered_rows(const Image& img, const Layout& lay, size_t first_row, size_t rows, uint8_t* out) {
    const size_t line = lay.row_bytes + 1;
    for (size_t r = 0; r < rows; ++r) {
        out[r * line] = kNone;
        raw_row(img, lay, uint32_t(first_row + r), out + r * line + 1);
    }
}

// Every piece between the cuts (which fall between rows), on several
// threads, by the deflater that packs its kind of content smallest. First
// each piece with filtered rows that is not noisy is packed unfiltered too,
// and `data` takes the unfiltered rows where they pack smaller; then:
// - colour: libdeflate at level 6; a piece that packs to under 1/5 of its
//   bytes is tried again at level 8, which gains up to a quarter on
//   gradients for three times the time, when a sample says it gains; one
//   that packs to over 1/5 (photos, their noise) is tried with zlib's
//   filtered strategy, which leaves out the short matches that cost more
//   than they save in noise, about 5 % smaller there, or, over 2/5 (sensor
//   noise on every pixel), with no matches at all, smaller still and
//   several times quicker.
// - grey: zlib's filtered strategy at level 8; anti-aliased grey levels are
//   that kind of noise. Pieces left unfiltered by the first step (dither
//   patterns) keep zlib's short matches too, 5 % smaller there.
// - palette indices, a third of the bytes of colour: libdeflate at level 8
//   and zlib at level 8, the smaller kept (zlib wins on flat screens,
//   libdeflate on bitmap text).
std::optional<Pieces> deflate_pieces(const Image& img, const Layout& lay, uint8_t* data,
                                     const std::vector<size_t>& cuts) {
    const size_t line = lay.row_bytes + 1;
    const bool colour = lay.type == ColourType::Rgb || lay.type == ColourType::Rgba;
    Pieces pieces(cuts.size() - 1);
    // The usual level's packing of each colour piece, as the stream may keep
    // it, and which pieces were left unfiltered for packing smaller so.
    Pieces usual_packed(pieces.size());
    std::vector<char> unfiltered(pieces.size(), false);
    auto make_chooser = [&] {
        auto usual = std::make_shared<Compressor>(kLibdeflateLevel);
        if (!usual->c) throw std::bad_alloc();
        return [&, usual, plain = std::vector<uint8_t>()](size_t i) mutable {
            const size_t from = cuts[i], size = cuts[i + 1] - from;
            const bool whole_rows = from % line == 0 && size % line == 0;
            bool filtered = false;
            for (size_t at = from; whole_rows && at < from + size && !filtered; at += line)
                filtered = data[at] != kNone;
            std::string packed;
            if (colour) packed = libdeflate_piece(usual->c, data + from, size);
            if (filtered && (!colour || packed.size() * kNoisyRatio < size)) {
                if (!colour) packed = libdeflate_piece(usual->c, data + from, size);
                plain.resize(size);
                unfiltered_rows(img, lay, from / line, size / line, plain.data());
                std::string plain_packed = libdeflate_piece(usual->c, plain.data(), size);
                if (plain_packed.size() < packed.size()) {
                    std::memcpy(data + from, plain.data(), size);
                    packed = std::move(plain_packed);
                    unfiltered[i] = true;
                }
            }
            if (colour) usual_packed[i] = std::move(packed);
            return true;
        };
    };
    // The second round primes zlib with the bytes before each piece, which
    // the first may change.
    if (!run_parallel(pieces.size(), kMaxThreads, make_chooser)) return std::nullopt;
    auto make_worker = [&] {
        auto usual = std::make_shared<Compressor>(kLibdeflateLevel);
        auto deep = std::make_shared<Compressor>(kLibdeflateDeepLevel);
        if (!usual->c || !deep->c) throw std::bad_alloc();
        return [&, usual, deep](size_t i) {
            const size_t from = cuts[i], size = cuts[i + 1] - from;
            const bool last = i + 1 == pieces.size();
            std::string best;
            bool from_libdeflate = false;
            auto consider = [&](std::string candidate, bool libdeflate) {
                if (candidate.empty() || (!best.empty() && candidate.size() >= best.size())) return;
                best = std::move(candidate);
                from_libdeflate = libdeflate;
            };
            switch (lay.type) {
                case ColourType::Rgb:
                case ColourType::Rgba: {
                    const size_t packed = usual_packed[i].size();
                    consider(std::move(usual_packed[i]), true);
                    if (packed * kNoisyRatio < size && deep_gains(usual->c, deep->c, data + from, size))
                        consider(libdeflate_piece(deep->c, data + from, size), true);
                    if (packed * 100 > size * kSensorNoisePercent)
                        consider(zlib_piece(data, from, size, last, kZlibNoisyLevel, Z_HUFFMAN_ONLY), false);
                    else if (packed * kNoisyRatio > size)
                        consider(zlib_piece(data, from, size, last, kZlibNoisyLevel, Z_FILTERED), false);
                    break;
                }
                case ColourType::Grey:
                    // Short matches carry a repeating pattern's raw bytes.
                    consider(
                        zlib_piece(data, from, size, last, kZlibLevel, unfiltered[i] ? Z_DEFAULT_STRATEGY : Z_FILTERED),
                        false);
                    break;
                case ColourType::Palette:
                    consider(libdeflate_piece(deep->c, data + from, size), true);
                    consider(zlib_piece(data, from, size, last, kZlibLevel, Z_DEFAULT_STRATEGY), false);
                    break;
            }
            if (best.empty() || (from_libdeflate && !last && !make_joinable(best))) return false;
            pieces[i] = std::move(best);
            return true;
        };
    };
    if (!run_parallel(pieces.size(), kMaxThreads, make_worker)) return std::nullopt;
    return pieces;
}

// The zlib stream of the filtered rows, deflated in pieces of at least
// kMinPiece bytes on up to kMaxThreads threads; pieces may leave their
// rows unfiltered in `data`.
std::expected<std::string, std::string> deflate_rows(const Image& img, const Layout& lay, uint8_t* data, size_t size) {
    // Pieces stay below 1 GiB, well inside zlib's 32-bit counters, and hold
    // whole rows unless a row alone is larger than a piece should be.
    const size_t line = lay.row_bytes + 1;
    const size_t count =
        std::max({size_t{1}, std::min(size / kMinPiece, size_t{kMaxThreads}), size / (size_t{1} << 29) + 1});
    std::vector<size_t> cuts;
    if (line <= kMinPiece) {
        const size_t rows = size / line, rows_each = (rows + count - 1) / count;
        for (size_t i = 0; i * rows_each < rows; ++i) cuts.push_back(i * rows_each * line);
        cuts.push_back(size);
    } else {
        for (size_t i = 0; i <= count; ++i) cuts.push_back(size / count * i + (i == count ? size % count : 0));
    }
    auto pieces = deflate_pieces(img, lay, data, cuts);
    if (!pieces) return std::unexpected("PNG compression failed");
    size_t total = 6;
    for (const auto& p : *pieces) total += p.size();
    std::string stream;
    stream.reserve(total);
    stream.append("\x78\xda", 2);  // deflate, 32 KB window, best compression; a multiple of 31
    for (const auto& p : *pieces) stream += p;
    const uint32_t adler = libdeflate_adler32(1, data, size);
    const char tail[4] = {char(adler >> 24), char(adler >> 16), char(adler >> 8), char(adler)};
    stream.append(tail, 4);
    return stream;
}

void put_u32(std::string& s, uint32_t v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    s.append(b, 4);
}

size_t open_chunk(std::string& s, const char* type) {
    const size_t start = s.size();
    put_u32(s, 0);
    s.append(type, 4);
    return start;
}

// A chunk whose data is already in `s` after its length and type.
void close_chunk(std::string& s, size_t start) {
    const size_t data_len = s.size() - start - 8;
    for (int i = 0; i < 4; ++i) s[start + i] = char(data_len >> (24 - 8 * i));
    put_u32(s, libdeflate_crc32(0, s.data() + start + 4, data_len + 4));
}

}  // namespace

std::expected<std::string, std::string> encode_png(const Image& img) {
    if (img.empty()) return std::unexpected("image has no pixels");
    if (img.rgba.size() != size_t{img.width} * img.height * 4)
        return std::unexpected("image buffer does not match its size");
    if (img.width > 0x7fffffffu || img.height > 0x7fffffffu) return std::unexpected("image is too large for PNG");

    const Layout lay = choose_layout(img);
    const size_t filtered_size = (lay.row_bytes + 1) * img.height;
    auto filtered = std::make_unique_for_overwrite<uint8_t[]>(filtered_size);
    if (!filter_image(img, lay, filtered.get())) return std::unexpected("out of memory");
    auto stream = deflate_rows(img, lay, filtered.get(), filtered_size);
    if (!stream) return std::unexpected(stream.error());
    filtered.reset();

    std::string png("\x89PNG\r\n\x1a\n", 8);
    png.reserve(64 + lay.palette.size() + stream->size() + 12 * (stream->size() / kMaxChunk + 1));
    size_t at = open_chunk(png, "IHDR");
    put_u32(png, img.width);
    put_u32(png, img.height);
    // depth, colour type, deflate, adaptive filtering, no interlace
    const char header_tail[5] = {char(lay.depth), char(lay.type), 0, 0, 0};
    png.append(header_tail, 5);
    close_chunk(png, at);
    if (lay.type == ColourType::Palette) {
        at = open_chunk(png, "PLTE");
        png.append(reinterpret_cast<const char*>(lay.palette.data()), lay.palette.size());
        close_chunk(png, at);
    }
    // A chunk holds less than 2 GiB; only giant images need more than one.
    for (size_t from = 0; from < stream->size(); from += kMaxChunk) {
        at = open_chunk(png, "IDAT");
        png.append(*stream, from, std::min(kMaxChunk, stream->size() - from));
        close_chunk(png, at);
    }
    at = open_chunk(png, "IEND");
    close_chunk(png, at);
    return png;
}

}  // namespace capture
