// Full-screen capture at 1920x1080, from the request to the base64 text,
// beside ImageMagick's `import -window root png:-` on the same X server.
//
//   cmake -S . -B build -DTALLOWMERE_BUILD_BENCH=ON && cmake --build build
//   ./build/bench/bench_capture_bench
//
// Starts its own Xvfb and paints a screen that looks like an editor full of
// text (flat screens compress too well to tell anything).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>

#include "capture/capture.hpp"
#include "support/xvfb.hpp"

extern char** environ;

namespace {

constexpr uint16_t kWidth = 1920, kHeight = 1080;

// Rows of glyph-sized speckled blocks on a dark background, a few coloured
// panels and a noisy photo-like area.
std::vector<uint32_t> editor_like_screen() {
    std::vector<uint32_t> px(size_t{kWidth} * kHeight, 0x1e1e1e);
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

void paint(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, s->root, 0, nullptr);
    auto px = editor_like_screen();
    for (uint16_t y = 0; y < kHeight; y += 64) {
        uint16_t rows = std::min<uint16_t>(64, kHeight - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, gc, kWidth, rows, 0, int16_t(y), 0, 24,
                      uint32_t(kWidth) * rows * 4, reinterpret_cast<const uint8_t*>(px.data() + size_t{y} * kWidth));
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// Runs `import` and reads its PNG from a pipe, as a caller would.
size_t run_import() {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const char* argv[] = {"import", "-window", "root", "png:-", nullptr};
    pid_t pid;
    int rc = posix_spawnp(&pid, "import", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    size_t total = 0;
    char buf[65536];
    ssize_t n;
    while (rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0) total += size_t(n);
    close(fds[0]);
    if (rc == 0) waitpid(pid, nullptr, 0);
    return total;
}

void BM_CaptureFullscreen(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        auto r = capture::capture_fullscreen();
        if (!r) {
            state.SkipWithError(r.error().c_str());
            return;
        }
        bytes = r->data.size();
        benchmark::DoNotOptimize(r->data.data());
    }
    state.counters["base64_bytes"] = double(bytes);
}
BENCHMARK(BM_CaptureFullscreen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportPng(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) bytes = run_import();
    if (!bytes) state.SkipWithError("import produced nothing (is ImageMagick installed?)");
    state.counters["png_bytes"] = double(bytes);
}
BENCHMARK(BM_ImportPng)->Unit(benchmark::kMillisecond)->UseRealTime();

// Where the time of a capture goes.
void BM_GrabOnly(benchmark::State& state) {
    auto backend = capture::make_default_backend();
    auto monitors = backend->monitors();
    for (auto _ : state) benchmark::DoNotOptimize(backend->capture_monitor(monitors->front()));
}
BENCHMARK(BM_GrabOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodePng(benchmark::State& state) {
    auto backend = capture::make_default_backend();
    auto img = backend->capture_monitor(backend->monitors()->front());
    size_t bytes = 0;
    for (auto _ : state) bytes = capture::encode_png(*img)->size();
    state.counters["png_bytes"] = double(bytes);
}
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Base64(benchmark::State& state) {
    std::string png(1 << 20, 'x');
    for (auto _ : state) benchmark::DoNotOptimize(capture::base64_encode(png));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(png.size()));
}
BENCHMARK(BM_Base64)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's mean time so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (!r.error_occurred) ms[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    auto x = testsupport::Xvfb::start("1920x1080x24");
    if (!x) {
        std::fprintf(stderr, "cannot start Xvfb: %s\n", x.error().c_str());
        return 1;
    }
    setenv("DISPLAY", x->display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    paint(x->display());

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto ours = reporter.ms.find("BM_CaptureFullscreen/real_time");
    auto theirs = reporter.ms.find("BM_ImportPng/real_time");
    if (ours != reporter.ms.end() && theirs != reporter.ms.end() && ours->second > 0)
        std::printf("\nimport / capture_fullscreen = %.1f (capture %.1f ms, import %.1f ms)\n",
                    theirs->second / ours->second, ours->second, theirs->second);
    return 0;
}
