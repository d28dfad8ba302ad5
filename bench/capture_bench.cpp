// Full-screen capture as the command does it (grab, PNG, base64) beside
// ImageMagick's `import -window root png:- | base64 -w0` on the same X
// server and the same screen, for several kinds of screen content: PNG size
// and time of each, side by side.
//
//   cmake -S . -B build -DTALLOWMERE_BUILD_BENCH=ON
//   cmake --build build --target bench_capture_bench
//   ./build/bench/bench_capture_bench [runs] [--versus PATH]
//
// Starts its own 1920x1080 Xvfb. Screens: an editor drawn by hand (glyph-
// sized speckles, a photo-like noisy corner), three pages rendered by
// headless Chromium and put on the root window (a code editor beside a
// problem statement with a photo-like picture and gradients, a terminal,
// and a black-on-white document), a photo over the whole screen, a desktop
// with a gradient wallpaper rendered by Chromium too (which dithers it), the
// same desktop over a smooth wallpaper drawn without dithering, a smooth
// diagonal gradient over the whole screen, and a grey ramp from black to
// white over the whole screen as Chromium draws it. Each side runs `runs`
// times (default 9), in turns, after one warm-up each; medians are printed.
// BENCH_SHOTS=<folder> keeps each screen as `import` wrote it.
//
// `--versus PATH` runs another build of this program (one from before a
// change) as a child on the same screens, in the same turns, and prints its
// PNG size and CPU beside ours: before and after under the same load. Ours
// then runs in a child too, so that both start alike.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "capture/backend.hpp"
#include "capture/capture.hpp"
#include "capture/image.hpp"
#include "common/screens.hpp"
#include "support/xvfb.hpp"

extern char** environ;
namespace fs = std::filesystem;

namespace {

constexpr uint16_t kWidth = 1920, kHeight = 1080;

// 0x00RRGGBB pixels, as the root window of a 24-bit Xvfb takes them.
using Screen = std::vector<uint32_t>;

// Rows of glyph-sized speckled blocks on a dark background, a few coloured
// panels and a noisy photo-like area.
Screen editor_like_screen() {
    Screen px(size_t{kWidth} * kHeight, 0x1e1e1e);
    std::mt19937 rng(42);
    const uint32_t palette[] = {0xd4d4d4, 0x569cd6, 0xce9178, 0x6a9955, 0xdcdcaa, 0xc586c0, 0x9cdcfe};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < 260; ++x) px[size_t(y) * kWidth + x] = 0x252526;  // side bar
    for (int line = 0; line * 18 + 14 < kHeight; ++line) {
        int x = 300 + int(rng() % 80);
        const int end = 300 + int(rng() % 1400);
        while (x + 8 < end) {
            uint32_t colour = palette[rng() % std::size(palette)];
            int word = 2 + int(rng() % 10);
            for (int g = 0; g < word && x + 8 < kWidth; ++g, x += 8)
                for (int gy = 2; gy < 14; ++gy)
                    for (int gx = 1; gx < 7; ++gx)
                        if (rng() % 3 == 0) px[size_t(line * 18 + gy) * kWidth + x + gx] = colour;
            x += 8;
        }
    }
    for (int y = 700; y < 1000; ++y)
        for (int x = 1400; x < 1850; ++x) {
            uint32_t r = (x * 255 / kWidth) ^ (rng() % 16), g = (y * 255 / kHeight) ^ (rng() % 16), b = rng() % 64;
            px[size_t(y) * kWidth + x] = (r << 16) | (g << 8) | b;
        }
    return px;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string html_escape(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// One line of C++ with comments, strings and a few keywords coloured.
std::string highlight(const std::string& line) {
    static const char* kKeywords[] = {"namespace", "return", "if",     "else",   "for",      "auto",  "const",
                                      "struct",    "class",  "static", "switch", "case",     "while", "template",
                                      "void",      "int",    "bool",   "std",    "uint32_t", "size_t"};
    std::string out;
    size_t i = 0;
    while (i < line.size()) {
        if (line.compare(i, 2, "//") == 0) {
            out += "<span class=c>" + html_escape(line.substr(i)) + "</span>";
            break;
        }
        if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            end = end == std::string::npos ? line.size() : end + 1;
            out += "<span class=s>" + html_escape(line.substr(i, end - i)) + "</span>";
            i = end;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(line[i])) || line[i] == '_') {
            size_t end = i;
            while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_'))
                ++end;
            std::string word = line.substr(i, end - i);
            bool keyword = std::find_if(std::begin(kKeywords), std::end(kKeywords),
                                        [&](const char* k) { return word == k; }) != std::end(kKeywords);
            out += keyword ? "<span class=k>" + word + "</span>" : word;
            i = end;
            continue;
        }
        out += html_escape(std::string(1, line[i]));
        ++i;
    }
    return out;
}

// Smooth noise in [0, 1): random values on a grid, blended between them,
// summed over octaves.
class ValueNoise {
public:
    explicit ValueNoise(uint32_t seed) {
        std::mt19937 rng(seed);
        for (auto& v : grid_) v = float(rng() % 10000) / 10000.0f;
    }
    float operator()(float x, float y, int octaves) const {
        float sum = 0, amplitude = 0.5f, total = 0;
        for (int o = 0; o < octaves; ++o, x *= 2, y *= 2, amplitude /= 2) {
            sum += amplitude * at(x, y);
            total += amplitude;
        }
        return sum / total;
    }

private:
    static constexpr int kSize = 256;
    float cell(int x, int y) const { return grid_[size_t(y & (kSize - 1)) * kSize + size_t(x & (kSize - 1))]; }
    float at(float x, float y) const {
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        float fx = x - float(x0), fy = y - float(y0);
        fx = fx * fx * (3 - 2 * fx);
        fy = fy * fy * (3 - 2 * fy);
        const float top = cell(x0, y0) + (cell(x0 + 1, y0) - cell(x0, y0)) * fx;
        const float bottom = cell(x0, y0 + 1) + (cell(x0 + 1, y0 + 1) - cell(x0, y0 + 1)) * fx;
        return top + (bottom - top) * fy;
    }
    std::array<float, kSize * kSize> grid_;
};

// A picture with the look of a photo: sky with clouds and a sun, two
// ranges of textured hills, sensor noise on every pixel.
capture::Image photo(uint32_t width, uint32_t height) {
    ValueNoise noise(7);
    std::mt19937 rng(11);
    std::normal_distribution<float> grain(0.0f, 3.0f);
    capture::Image img{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const float u = float(x) / float(width), v = float(y) / float(height);
            float r = 70 + 130 * v, g = 120 + 100 * v, b = 200 + 40 * v;  // sky
            const float cloud = std::max(0.0f, noise(u * 6, v * 10, 6) - 0.45f) * 2.2f;
            r += (255 - r) * cloud, g += (255 - g) * cloud, b += (255 - b) * cloud;
            const float sun = std::exp(-((u - 0.7f) * (u - 0.7f) * 9 + (v - 0.25f) * (v - 0.25f) * 25) * 8);
            r += (255 - r) * sun, g += (246 - g) * sun, b += (208 - b) * sun;
            const float far_ridge = 0.55f + 0.12f * std::sin(u * 9) + 0.08f * noise(u * 8, 3, 5);
            const float near_ridge = 0.72f + 0.1f * std::sin(u * 5 + 1) + 0.1f * noise(u * 6, 9, 5);
            if (v > far_ridge) {
                const float t = noise(u * 60, v * 60, 4);
                r = 60 + 40 * t, g = 90 + 50 * t, b = 70 + 30 * t;
            }
            if (v > near_ridge) {
                const float t = noise(u * 120, v * 90, 5);
                r = 40 + 70 * t * v, g = 70 + 90 * t, b = 20 + 30 * t;
            }
            uint8_t* p = img.rgba.data() + (size_t{y} * width + x) * 4;
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t(std::clamp((c == 0 ? r : c == 1 ? g : b) + grain(rng), 0.0f, 255.0f));
            p[3] = 255;
        }
    return img;
}

std::string photo_data_url(uint32_t width, uint32_t height) {
    auto png = capture::encode_png(photo(width, height));
    return "data:image/png;base64," + capture::base64_encode(png ? *png : std::string());
}

// A screen-sized image as root window pixels.
Screen screen_of(const capture::Image& img) {
    Screen px(size_t{kWidth} * kHeight);
    for (size_t i = 0; i < px.size(); ++i) {
        const uint8_t* p = img.rgba.data() + i * 4;
        px[i] = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
    return px;
}

std::string editor_page(const fs::path& source) {
    auto code = lines_of(read_file(source / "src/capture/x11.cpp"));
    std::string pre;
    for (size_t i = 0; i < std::min<size_t>(code.size(), 60); ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%4zu  ", i + 1);
        pre += "<span class=n>" + std::string(number) + "</span>" + highlight(code[i]) + "\n";
    }
    std::string tree;
    for (const char* name : {"src", "capture", "backend.hpp", "capture.cpp", "image.cpp", "png_encode.cpp", "x11.cpp",
                             "wayland.cpp", "portal.cpp", "tests", "bench", "ui", "CMakeLists.txt", "README.md"})
        tree += std::string("&#9656; ") + name + "<br>";
    return R"(<!doctype html><html><head><meta charset=utf-8><style>
body{margin:0;width:1920px;height:1080px;overflow:hidden;font-family:"DejaVu Sans",sans-serif;background:#1e1e1e;color:#d4d4d4;display:flex}
.side{width:240px;background:#252526;padding:10px;font-size:13px;line-height:22px}
.main{flex:1;display:flex;flex-direction:column;min-width:0}
.tabs{height:36px;background:linear-gradient(#3c3c3c,#2d2d2d);display:flex}
.tab{padding:9px 18px;font-size:13px;border-right:1px solid #222}
.ed{flex:1;display:flex;min-height:0}
pre{margin:0;padding:8px;font:14px/18px "DejaVu Sans Mono",monospace;flex:1;overflow:hidden}
.k{color:#569cd6}.s{color:#ce9178}.c{color:#6a9955}.n{color:#858585}
.panel{width:760px;background:#f3f3f3;color:#222;padding:18px;font-size:15px;line-height:1.45;overflow:hidden}
.hdr{background:linear-gradient(90deg,#4b6cb7,#182848);color:#fff;padding:14px;border-radius:8px;font-size:20px;margin-bottom:12px}
.btn{display:inline-block;padding:8px 16px;border-radius:16px;background:radial-gradient(#7ad,#347);color:#fff;margin:0 8px 10px 0}
img{display:block;border-radius:6px;box-shadow:0 3px 10px rgba(0,0,0,.35)}
</style></head><body><div class=side>)" +
           tree + tree +
           R"(</div><div class=main><div class=tabs><div class=tab>x11.cpp</div><div class=tab>image.cpp</div><div class=tab>capture.cpp</div></div>
<div class=ed><pre>)" +
           pre +
           R"(</pre><div class=panel><div class=hdr>Two Sum: indices of the two numbers that add up to a target</div>
<span class=btn>Solve</span><span class=btn>Debug</span><span class=btn>Copy</span>)" +
           "<img src='" + photo_data_url(720, 420) + "'><p>" +
           html_escape(read_file(source / "README.md").substr(0, 2400)) + "</p></div></div></div></body></html>";
}

std::string terminal_page(const fs::path& source) {
    auto code = lines_of(read_file(source / "src/capture/wayland.cpp"));
    std::string pre;
    for (size_t i = 0; i < 57; ++i) {
        if (i % 9 == 0) pre += "<span style='color:#5f5'>user@host</span>:<span style='color:#59f'>~/src</span>$ ";
        pre += html_escape(code[i % code.size()]) + "\n";
    }
    return R"(<!doctype html><html><body style="margin:0;background:#101010;color:#ddd;font:15px/18.5px 'DejaVu Sans Mono',monospace;width:1920px;height:1080px;overflow:hidden"><pre style="margin:4px">)" +
           pre + "</pre></body></html>";
}

// A desktop: a wide gradient wallpaper (which Chromium dithers) under a
// top bar, a note and a dock; without the wallpaper, the rest on a
// transparent page to be laid over another.
std::string gradient_page(bool wallpaper = true) {
    return std::string(R"(<!doctype html><html><head><meta charset=utf-8><style>
body{margin:0;width:1920px;height:1080px;overflow:hidden;font-family:"DejaVu Sans",sans-serif;color:#fff;)") +
           (wallpaper ? "background:linear-gradient(135deg,#1e3c72,#2a5298 40%,#6dd5ed)}"
                      : "background:transparent}html{background:transparent}") +
           R"(
.bar{height:30px;background:rgba(0,0,0,.35);font-size:14px;line-height:30px;padding:0 16px;display:flex;justify-content:space-between}
.dock{position:absolute;left:660px;bottom:14px;width:600px;height:64px;border-radius:18px;background:rgba(255,255,255,.25);display:flex;gap:14px;padding:8px 14px;box-sizing:border-box}
.dock div{width:48px;height:48px;border-radius:12px;background:linear-gradient(#fa709a,#fee140)}
.note{position:absolute;left:1380px;top:90px;width:440px;padding:18px;border-radius:14px;background:rgba(255,255,255,.85);color:#222;font-size:15px;line-height:1.45;box-shadow:0 10px 30px rgba(0,0,0,.3)}
</style></head><body><div class=bar><span>Activities</span><span>Thu 17 Dec 18:14</span><span>EN</span></div>
<div class=note>Two Sum: given an array of integers and a target, return the indices of the two numbers that add up to the target.</div>
<div class=dock><div></div><div></div><div></div><div></div><div></div><div></div><div></div><div></div></div></body></html>)";
}

// Black to white from left to right over the whole screen: 256 grey levels,
// each about 7.5 pixels wide, dithered by Chromium.
std::string grey_ramp_page() {
    return R"html(<!doctype html><html><body style="margin:0;width:1920px;height:1080px;background:linear-gradient(90deg,#000,#fff)"></body></html>)html";
}

std::string document_page(const fs::path& source) {
    std::string text = html_escape(read_file(source / "README.md"));
    return R"(<!doctype html><html><body style="margin:0;background:#fff;color:#000;font:15px/1.4 'DejaVu Sans',sans-serif;width:1920px;height:1080px;overflow:hidden;column-count:3;column-gap:40px;padding:20px;box-sizing:border-box"><div style="white-space:pre-wrap">)" +
           text + text + "</div></body></html>";
}

// Runs a program with its output to `out_fd` (or /dev/null) and input from
// `in_fd` (or /dev/null); its pid, or -1.
pid_t spawn(const std::vector<std::string>& argv, int in_fd = -1, int out_fd = -1, int close_fd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (close_fd >= 0) posix_spawn_file_actions_addclose(&actions, close_fd);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// A page as headless Chromium draws it at the screen's size; with
// `transparent`, what the page leaves unpainted has no alpha.
std::expected<capture::Image, std::string> render_image(const std::string& html, const fs::path& dir,
                                                        bool transparent = false) {
    const fs::path page = dir / "page.html", shot = dir / "shot.png";
    std::ofstream(page) << html;
    fs::remove(shot);
    std::vector<std::string> argv = {"chromium",
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--no-first-run",
                                     "--disable-quic",
                                     "--hide-scrollbars",
                                     "--user-data-dir=" + (dir / "profile").string(),
                                     "--window-size=1920,1080",
                                     "--screenshot=" + shot.string()};
    if (transparent) argv.push_back("--default-background-color=00000000");
    argv.push_back("file://" + page.string());
    pid_t pid = spawn(argv);
    if (pid < 0) return std::unexpected(std::string("cannot start chromium"));
    waitpid(pid, nullptr, 0);
    auto img = capture::decode_png(read_file(shot));
    if (!img) return std::unexpected("no screenshot from chromium: " + img.error());
    if (img->width != kWidth || img->height != kHeight)
        return std::unexpected(std::string("screenshot of another size"));
    return img;
}

std::expected<Screen, std::string> render(const std::string& html, const fs::path& dir) {
    auto img = render_image(html, dir);
    if (!img) return std::unexpected(img.error());
    return screen_of(*img);
}

// `top` laid over `under` by its alpha.
capture::Image over(const capture::Image& top, capture::Image under) {
    for (size_t i = 0; i < under.rgba.size(); i += 4) {
        const unsigned a = top.rgba[i + 3];
        for (size_t c = 0; c < 3; ++c)
            under.rgba[i + c] = uint8_t((top.rgba[i + c] * a + under.rgba[i + c] * (255 - a) + 127) / 255);
    }
    return under;
}

void paint(const std::string& display, const Screen& px) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, s->root, 0, nullptr);
    for (uint16_t y = 0; y < kHeight; y += 64) {
        uint16_t rows = std::min<uint16_t>(64, kHeight - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, gc, kWidth, rows, 0, int16_t(y), 0, 24,
                      uint32_t(kWidth) * rows * 4, reinterpret_cast<const uint8_t*>(px.data() + size_t{y} * kWidth));
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

double cpu_ms(const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

// CPU of this process and all its threads so far.
double self_cpu_ms() {
    rusage r;
    getrusage(RUSAGE_SELF, &r);
    return cpu_ms(r);
}

// Bytes of the file inside a base64 text.
size_t decoded_size(const std::string& b64) {
    size_t pad = 0;
    for (size_t i = b64.size(); i > 0 && b64[i - 1] == '='; --i) ++pad;
    return b64.size() / 4 * 3 - pad;
}

struct Run {
    double wall_ms = 0, cpu_ms = 0;
    size_t png_bytes = 0;
    bool ok = false;
};

using Clock = std::chrono::steady_clock;

Run run_ours() {
    Run r;
    const double cpu0 = self_cpu_ms();
    auto t0 = Clock::now();
    auto result = capture::capture_fullscreen();
    r.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    r.cpu_ms = self_cpu_ms() - cpu0;
    if (!result) {
        std::fprintf(stderr, "capture failed: %s\n", result.error().c_str());
        return r;
    }
    r.png_bytes = decoded_size(result->data);
    r.ok = true;
    return r;
}

// `import -window root png:- | base64 -w0`, read from a pipe as a caller
// would read it.
Run run_import() {
    Run r;
    int png_pipe[2], text_pipe[2];
    if (pipe2(png_pipe, O_CLOEXEC) != 0) return r;
    if (pipe2(text_pipe, O_CLOEXEC) != 0) {
        close(png_pipe[0]);
        close(png_pipe[1]);
        return r;
    }
    auto t0 = Clock::now();
    pid_t import = spawn({"import", "-window", "root", "png:-"}, -1, png_pipe[1]);
    pid_t base64 = spawn({"base64", "-w0"}, png_pipe[0], text_pipe[1]);
    close(png_pipe[0]);
    close(png_pipe[1]);
    close(text_pipe[1]);
    std::string text;
    char buf[65536];
    for (ssize_t n; (n = read(text_pipe[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(text_pipe[0]);
    bool ok = import > 0 && base64 > 0;
    for (pid_t pid : {import, base64}) {
        if (pid <= 0) continue;
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        r.cpu_ms += cpu_ms(usage);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    r.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    r.png_bytes = decoded_size(text);
    r.ok = ok && r.png_bytes > 0;
    if (!r.ok) std::fprintf(stderr, "import | base64 failed (is ImageMagick installed?)\n");
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Where our time goes on the screen shown now: grab, PNG (wall and CPU),
// base64; one line.
std::string breakdown(int runs) {
    auto backend = capture::make_default_backend();
    auto monitors = backend->monitors();
    if (!monitors || monitors->empty()) return "no monitor";
    std::vector<double> grab, encode, encode_cpu, text;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        auto img = backend->capture_monitor(monitors->front());
        auto t1 = Clock::now();
        if (!img) return "grab failed";
        const double cpu0 = self_cpu_ms();
        auto png = capture::encode_png(*img);
        const double cpu1 = self_cpu_ms();
        auto t2 = Clock::now();
        if (!png) return "PNG failed";
        auto b64 = capture::base64_encode(*png);
        auto t3 = Clock::now();
        grab.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        encode.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        encode_cpu.push_back(cpu1 - cpu0);
        text.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
    }
    char line[160];
    std::snprintf(line, sizeof line, "median wall ms: grab %.1f, PNG %.1f (CPU %.1f ms), base64 %.1f", median(grab),
                  median(encode), median(encode_cpu), median(text));
    return line;
}

// Another build of this program, serving captures of the same display on
// request (see serve): one line of request, one line of answer.
class Versus {
public:
    static std::unique_ptr<Versus> start(const std::string& path) {
        int to[2], from[2];
        if (pipe2(to, O_CLOEXEC) != 0) return nullptr;
        if (pipe2(from, O_CLOEXEC) != 0) {
            close(to[0]);
            close(to[1]);
            return nullptr;
        }
        const pid_t pid = spawn({path, "--serve"}, to[0], from[1]);
        close(to[0]);
        close(from[1]);
        if (pid < 0) {
            close(to[1]);
            close(from[0]);
            return nullptr;
        }
        return std::unique_ptr<Versus>(new Versus(pid, to[1], fdopen(from[0], "r")));
    }
    Versus(const Versus&) = delete;
    Versus& operator=(const Versus&) = delete;
    ~Versus() {
        if (in_ >= 0) close(in_);  // the child ends at the end of its input
        if (out_) std::fclose(out_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }

    Run run() {
        Run r;
        int ok = 0;
        const std::string line = ask("run\n");
        if (std::sscanf(line.c_str(), "%d %zu %lf %lf", &ok, &r.png_bytes, &r.wall_ms, &r.cpu_ms) != 4) ok = 0;
        r.ok = ok == 1;
        if (!r.ok) std::fprintf(stderr, "the other build's capture failed\n");
        return r;
    }
    std::string split(int runs) { return ask("split " + std::to_string(runs) + "\n"); }

private:
    Versus(pid_t pid, int in, FILE* out) : pid_(pid), in_(in), out_(out) {}
    std::string ask(const std::string& request) {
        if (write(in_, request.data(), request.size()) != ssize_t(request.size())) return {};
        char line[512];
        if (!out_ || !std::fgets(line, sizeof line, out_)) return {};
        std::string s = line;
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    pid_t pid_;
    int in_;
    FILE* out_;
};

// The child's side of Versus, on the display in DISPLAY: "run" answers
// "ok bytes wall-ms cpu-ms" of one capture, "split N" the breakdown line.
int serve() {
    for (std::string request; std::getline(std::cin, request);) {
        if (request == "run") {
            const Run r = run_ours();
            std::printf("%d %zu %.3f %.3f\n", r.ok ? 1 : 0, r.png_bytes, r.wall_ms, r.cpu_ms);
        } else if (request.starts_with("split ")) {
            std::printf("%s\n", breakdown(std::max(1, std::atoi(request.c_str() + 6))).c_str());
        } else {
            std::printf("unknown request\n");
        }
        std::fflush(stdout);
    }
    return 0;
}

struct Figures {
    std::string screen;
    size_t ours_png = 0, import_png = 0, versus_png = 0;
    double ours_wall = 0, import_wall = 0, ours_cpu = 0, import_cpu = 0, ratio_wall = 0;
    double versus_wall = 0, versus_cpu = 0;
};

// All sides in turns, each run starting with the next side, so a change in
// the machine's load hits them alike. With `versus`, ours runs in `self`, a
// child like the other build's: a small fresh process takes fresh pages for
// every capture's buffers, which this one, warmed by drawing the screens,
// mostly reuses, and its CPU would not compare.
std::optional<Figures> measure(const std::string& name, int runs, Versus* versus, Versus* self) {
    Figures f{name};
    std::vector<std::function<Run()>> sides = {run_ours, run_import};
    if (self) sides[0] = [self] { return self->run(); };
    if (versus) sides.push_back([versus] { return versus->run(); });
    for (auto& side : sides)  // warm-up
        if (!side().ok) return std::nullopt;
    std::vector<double> ow, iw, oc, ic, vw, vc, ratios;
    for (int i = 0; i < runs; ++i) {
        std::vector<Run> got(sides.size());
        for (size_t k = 0; k < sides.size(); ++k) {
            const size_t side = (k + size_t(i)) % sides.size();
            got[side] = sides[side]();
            if (!got[side].ok) return std::nullopt;
        }
        const Run &o = got[0], &m = got[1];
        ow.push_back(o.wall_ms);
        iw.push_back(m.wall_ms);
        oc.push_back(o.cpu_ms);
        ic.push_back(m.cpu_ms);
        ratios.push_back(o.wall_ms / m.wall_ms);
        f.ours_png = o.png_bytes;
        f.import_png = m.png_bytes;
        if (versus) {
            vw.push_back(got[2].wall_ms);
            vc.push_back(got[2].cpu_ms);
            f.versus_png = got[2].png_bytes;
        }
    }
    f.ours_wall = median(ow);
    f.import_wall = median(iw);
    f.ours_cpu = median(oc);
    f.import_cpu = median(ic);
    f.ratio_wall = median(ratios);
    f.versus_wall = median(vw);
    f.versus_cpu = median(vc);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 9;
    std::string versus_path;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "--serve") return serve();
        if (a == "--versus" && k + 1 < argc) versus_path = argv[++k];
        else runs = std::max(1, std::atoi(a.c_str()));
    }
    auto x = testsupport::Xvfb::start("1920x1080x24");
    if (!x) {
        std::fprintf(stderr, "cannot start Xvfb: %s\n", x.error().c_str());
        return 1;
    }
    setenv("DISPLAY", x->display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    std::unique_ptr<Versus> versus, self;
    if (!versus_path.empty() && (!(versus = Versus::start(versus_path)) ||
                                 !(self = Versus::start(fs::read_symlink("/proc/self/exe").string())))) {
        std::fprintf(stderr, "cannot start %s or this program again\n", versus_path.c_str());
        return 1;
    }

    const fs::path source = TALLOWMERE_SOURCE_DIR;
    const fs::path dir = fs::temp_directory_path() / ("capture-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    struct Scene {
        const char* name;
        std::function<std::expected<Screen, std::string>()> make;
    };
    using Made = std::expected<Screen, std::string>;
    const Scene scenes[] = {
        {"editor (drawn)", [] { return Made(editor_like_screen()); }},
        {"web page", [&] { return render(editor_page(source), dir); }},
        {"terminal", [&] { return render(terminal_page(source), dir); }},
        {"document", [&] { return render(document_page(source), dir); }},
        {"photo", [] { return Made(screen_of(photo(kWidth, kHeight))); }},
        {"gradient", [&] { return render(gradient_page(), dir); }},
        {"smooth desktop",
         [&] {
             auto top = render_image(gradient_page(false), dir, true);
             if (!top) return Made(std::unexpected(top.error()));
             return Made(screen_of(over(*top, bench::smooth_gradient(kWidth, kHeight))));
         }},
        {"smooth gradient", [] { return Made(screen_of(bench::smooth_gradient(kWidth, kHeight))); }},
        {"grey ramp", [&] { return render(grey_ramp_page(), dir); }},
    };

    std::printf("Full-screen capture, 1920x1080, %d runs a side after a warm-up; medians%s%s\n", runs,
                versus ? "; versus: " : "", versus_path.c_str());
    std::vector<Figures> all;
    for (const auto& scene : scenes) {
        auto screen = scene.make();
        if (!screen) {
            std::printf("%s: skipped (%s)\n", scene.name, screen.error().c_str());
            continue;
        }
        paint(x->display(), *screen);
        auto f = measure(scene.name, runs, versus.get(), self.get());
        if (!f) {
            std::printf("%s: a run failed\n", scene.name);
            continue;
        }
        std::printf(
            "%s: PNG %zu bytes vs import %zu (%.3f); wall %.1f ms vs import|base64 %.1f ms (%.2f); "
            "cpu %.1f ms vs %.1f ms\n",
            f->screen.c_str(), f->ours_png, f->import_png, double(f->ours_png) / double(f->import_png), f->ours_wall,
            f->import_wall, f->ratio_wall, f->ours_cpu, f->import_cpu);
        std::printf("    ours, %s\n", self ? self->split(runs).c_str() : breakdown(runs).c_str());
        if (versus) {
            std::printf("    versus: PNG %zu bytes (%.3f); wall %.1f ms; cpu %.1f ms\n", f->versus_png,
                        double(f->versus_png) / double(f->import_png), f->versus_wall, f->versus_cpu);
            std::printf("    versus, %s\n", versus->split(runs).c_str());
        }
        all.push_back(*f);
        if (const char* keep = std::getenv("BENCH_SHOTS"); keep && *keep) {
            std::string file = scene.name;
            std::replace(file.begin(), file.end(), ' ', '-');
            file = (fs::path(keep) / file).string() + ".png";
            if (pid_t pid = spawn({"import", "-window", "root", file}); pid > 0) waitpid(pid, nullptr, 0);
        }
    }
    fs::remove_all(dir);

    std::printf("\n%-16s %12s %12s %6s   %10s %10s %6s   %8s %8s\n", "screen", "PNG ours", "PNG import", "ratio",
                "ms ours", "ms import", "ratio", "cpu ours", "import");
    for (const auto& f : all)
        std::printf("%-16s %12zu %12zu %6.3f   %10.1f %10.1f %6.2f   %8.1f %8.1f\n", f.screen.c_str(), f.ours_png,
                    f.import_png, double(f.ours_png) / double(f.import_png), f.ours_wall, f.import_wall, f.ratio_wall,
                    f.ours_cpu, f.import_cpu);
    std::printf(
        "(ms: wall time of the capture command's body, grab + PNG + base64, against "
        "`import -window root png:- | base64 -w0`; ratio: median of the per-run ratios; cpu: its CPU ms)\n");
    if (versus) {
        std::printf("\n%-16s %12s %12s %12s   %10s %10s %8s\n", "screen", "PNG versus", "PNG ours", "import",
                    "cpu versus", "cpu ours", "ratio");
        for (const auto& f : all)
            std::printf("%-16s %12.3f %12.3f %12zu   %10.1f %10.1f %8.2f\n", f.screen.c_str(),
                        double(f.versus_png) / double(f.import_png), double(f.ours_png) / double(f.import_png),
                        f.import_png, f.versus_cpu, f.ours_cpu, f.ours_cpu / f.versus_cpu);
        std::printf(
            "(PNG sizes as ratios to import's; cpu: median CPU ms of one capture, each build in its own "
            "process, in the same turns)\n");
    }
    return all.size() == std::size(scenes) ? 0 : 1;
}
