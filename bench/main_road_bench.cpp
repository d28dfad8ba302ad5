// The main road: a solve's hotkey to the first solution section drawn and
// to the whole answer drawn, with the providers answering at once.
//
//   ./build/bench/bench_main_road_bench [runs] [--frames DIR] [--timeline] [--stalls] [--app PATH]
//                                       [--versus PATH]
//
// Each run starts the test-endpoint app as the end-to-end tests do (its own
// 1920x1080 Xvfb, openbox and session bus, a fresh home, the account service
// and both providers loopback fakes), signs in through the sign-in button
// and the browser's callback, waits for the main view, presses a solve's
// hotkey with xdotool (started ahead, so its start is not counted) and polls
// the window's pixels: the first section is drawn when the streamed answer's
// first section heading shows (its bar's colour in the answer box), the
// whole answer when the "Solution Ready" badge does. Three solves in each
// round, each in a fresh app, in turns:
//
//   capture             the screen capture hotkey over Xvfb's plain root
//   capture, gradient   the same over a smooth gradient wallpaper (a screen
//                       whose PNG is large and slow to encode and decode)
//   clipboard           the clipboard hotkey on a problem's text: the same
//                       road without the capture and its image
//
// The fakes' times of the requests and of their replies split the road:
//
//   key → extraction request    capture (or clipboard read), key look-ups,
//                               the request's start
//   extraction round            the request's upload and the fake's reply
//   → generation request        the reply read, the page's next call
//   → first chunk               the generation request to the fake's first chunk
//   first chunk → drawn         the page reading and drawing the first section
//
// Runs: 12 rounds by default; medians and ranges, and each capture's
// first section over the clipboard's in the same round. --frames keeps
// every distinct frame of each solve of the last round (DIR/app/capture/…,
// DIR/versus/…), named by its ms from the key; --timeline prints each run's
// log lines from the key on, with their ms from it (TALLOWMERE_LOG=debug for
// every step); --stalls adds to it when the page's main thread could not run
// a 16 ms timer for 20 ms or more (a timer installed through the
// test-endpoint app's page probe: each stall's start and length). --app runs
// another test-endpoint app in place of this build's; --versus a second one
// in the same turns.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/keyboard.hpp"
#include "common/probe.hpp"
#include "common/screens.hpp"
#include "support/child_process.hpp"
#include "support/fake_service.hpp"
#include "support/files.hpp"
#include "support/page_probe.hpp"
#include "support/provider_streams.hpp"
#include "support/sign_in.hpp"
#include "support/solve_fixture.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bench::Clock;

namespace {

// The bar behind a solution section's heading in GitHub Dark, in the answer
// box; the main view and the waiting screens draw none of it.
constexpr support::Rgb kSectionHeading{0x11, 0x18, 0x23};
constexpr support::Area kAnswerBox{20, 60, 780, 420};
constexpr size_t kHeadingPixels = 2000;

constexpr const char* kScreen = "1920x1080x24";
constexpr uint32_t kScreenWidth = 1920, kScreenHeight = 1080;

// The problem the clipboard solve reads.
constexpr const char* kProblemText =
    "Two Sum. Given an array of integers nums and an integer target, return the indices of the two numbers "
    "that add up to target. Each input has exactly one solution, and the same element is not used twice.";

// The solves of a round.
struct Kind {
    const char* name;
    const char* keys;
    bool wallpaper;  // a gradient wallpaper under the window
    bool clipboard;  // the problem's text on the clipboard
};
const std::array<Kind, 3> kKinds{{
    {"capture", "ctrl+alt+f", false, false},
    {"capture, gradient", "ctrl+alt+f", true, false},
    {"clipboard", "ctrl+alt+c", false, true},
}};

// A 16 ms page timer that keeps each stretch of 20 ms or more it could not
// run: when it was due (ms since the epoch) and how late it ran.
constexpr const char* kInstallStalls =
    "const s = window.__benchStalls = { list: [], last: performance.now() };"
    " s.timer = setInterval(() => { const now = performance.now(), late = now - s.last - 16;"
    " if (late >= 20) s.list.push([performance.timeOrigin + s.last + 16, late]); s.last = now; }, 16); return 1;";
constexpr const char* kReadStalls = "return window.__benchStalls.list.flat().map(Math.round).join(' ');";

// The page's stalls as "ok <due> <late> <due> <late> …", printed in ms from
// the key at `t0`.
void print_stalls(const std::string& reply, Clock::time_point t0) {
    const double epoch_t0 =
        std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count() -
        bench::ms_since(t0);
    std::vector<double> v;
    for (const char* p = reply.c_str() + std::min<size_t>(reply.size(), 4); *p;) {
        char* end = nullptr;
        const double x = std::strtod(p, &end);
        if (end == p) break;
        v.push_back(x);
        p = end;
    }
    for (size_t i = 0; i + 1 < v.size(); i += 2)
        if (v[i] >= epoch_t0) std::printf("  %7.0f  (page stalled %.0f ms)\n", v[i] - epoch_t0, v[i + 1]);
}

// When the fakes wrote their replies' pieces.
struct ReplyTimes {
    std::mutex mutex;
    std::optional<Clock::time_point> extraction_reply, first_chunk;
};

struct Road {
    double first_section = 0, whole_answer = 0;
    double to_extraction = 0, extraction_round = 0, to_generation = 0, to_first_chunk = 0, chunk_to_drawn = 0;
};

const std::array<std::pair<const char*, double Road::*>, 7> kColumns{{
    {"key to the first section drawn", &Road::first_section},
    {"key to the whole answer drawn", &Road::whole_answer},
    {"  key to the extraction request", &Road::to_extraction},
    {"  extraction round", &Road::extraction_round},
    {"  to the generation request", &Road::to_generation},
    {"  generation request to the first chunk", &Road::to_first_chunk},
    {"  first chunk to the first section drawn", &Road::chunk_to_drawn},
}};

struct Options {
    std::optional<fs::path> frames;
    bool timeline = false;
    bool stalls = false;
};

std::optional<Road> run_once(const Kind& kind, const std::optional<fs::path>& program, const Options& o) {
    auto times = std::make_shared<ReplyTimes>();
    support::FakeService service;
    auto answer = support::openai_reply(support::pieces(support::kTwoSumAnswer, 60));
    // Piece 0 only opens the assistant's message; piece 1 is the first text.
    answer.on_piece = [times](size_t i) {
        std::lock_guard lock(times->mutex);
        if (i == 1) times->first_chunk = Clock::now();
    };
    auto extraction = support::FakeReply::json(200, support::extraction_reply());
    extraction.on_piece = [times](size_t) {
        std::lock_guard lock(times->mutex);
        times->extraction_reply = Clock::now();
    };
    support::script_solve(service, std::move(answer), std::move(extraction));

    support::TempDir browser_dir;
    const auto browser = support::install_fake_browser(browser_dir.path);
    const std::string socket = (browser_dir.path / "probe").string();
    std::vector<std::string> env{browser.env};
    if (o.stalls) env.push_back(support::page_probe_env(socket));
    const char* log = std::getenv("TALLOWMERE_LOG");
    auto started = support::TestApp::start({.endpoints = service.endpoints(),
                                            .screen = kScreen,
                                            .settings_json = support::window_settings_json(),
                                            .env = std::move(env),
                                            .log = log ? log : "info",
                                            .program = program});
    if (!started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return std::nullopt;
    }
    support::TestApp& app = **started;
    // The web processes go with the app, not later in the next run.
    struct Reaper {
        support::TestApp& app;
        ~Reaper() {
            if (app.pid() > 0) bench::kill_descendants(app.pid());
        }
    } reaper{app};
    auto fail = [&](const std::string& what) -> std::optional<Road> {
        std::fprintf(stderr, "%s: %s\n%s\n", kind.name, what.c_str(), app.log().c_str());
        return std::nullopt;
    };
    bench::X x(app.display());
    if (kind.wallpaper && !x.set_wallpaper(bench::smooth_gradient(kScreenWidth, kScreenHeight)))
        return fail("the wallpaper was not set");
    if (auto page = app.wait_for_page(); !page) return fail(page.error());
    if (auto login = support::sign_in_through_browser(app, browser, "code-1"); !login) return fail(login.error());
    if (!support::wait_for(
            [&] {
                auto image = x.window_image(app.pid());
                return image && support::pixels_of(*image, support::kInfo) > 2000;
            },
            30s))
        return fail("the main view did not show");
    if (kind.clipboard) {
        // xclip stays behind as the clipboard's owner until the X server goes.
        app.run({"sh", "-c", "printf %s \"$1\" | xclip -selection clipboard", "sh", kProblemText});
        if (app.run({"xclip", "-o", "-selection", "clipboard"}) != kProblemText)
            return fail("the clipboard did not take the problem");
    }
    std::optional<support::PageProbe> probe;
    if (o.stalls) {
        probe.emplace(socket);
        if (!probe->connect(20s) || probe->call(kInstallStalls) != "ok 1")
            return fail("the page probe did not take the timer (is this a test-endpoint app with it?)");
    }
    // The hotkeys register half a second after the window; the session
    // settles.
    std::this_thread::sleep_for(1500ms);
    bench::Keyboard keyboard(app.display());
    if (!keyboard.ready()) return fail("xdotool did not start");
    std::this_thread::sleep_for(200ms);

    std::optional<double> first_section, whole_answer;
    std::vector<std::pair<double, capture::Image>> kept;
    const auto t0 = Clock::now();
    keyboard.press(kind.keys);
    while (bench::ms_since(t0) < 60000 && !whole_answer) {
        auto image = x.window_image(app.pid());
        if (!image) continue;
        const double at = bench::ms_since(t0);
        if (!first_section && support::pixels_of(*image, kSectionHeading, kAnswerBox) > kHeadingPixels) first_section = at;
        if (support::pixels_of(*image, support::kSuccess, support::kBadges) > 300 &&
            support::pixels_of(*image, support::kInfo, support::kBadges) == 0)
            whole_answer = at;
        if (o.frames && (kept.empty() || kept.back().second.rgba != image->rgba))
            kept.emplace_back(at, std::move(*image));
        std::this_thread::sleep_for(1ms);
    }
    if (o.frames) {
        std::string folder = kind.name;
        for (char& c : folder)
            if (c == ' ' || c == ',') c = '-';
        for (const auto& [at, image] : kept)
            if (auto png = capture::encode_png(image))
                support::put(*o.frames / folder / fmt::format("{:06.0f}.png", at), *png);
    }
    if (!first_section || !whole_answer) return fail("the answer was not drawn within a minute");
    if (o.timeline) {
        bench::print_timeline(app.log(), t0, 0);
        if (probe)
            if (auto stalls = probe->call(kReadStalls)) print_stalls(*stalls, t0);
        std::printf("  %7.0f  (first section drawn)\n  %7.0f  (whole answer drawn)\n", *first_section, *whole_answer);
    }

    const auto extractions = service.requests("/v1/messages");
    const auto generations = service.requests("/v1/chat/completions");
    std::lock_guard lock(times->mutex);
    if (extractions.empty() || generations.empty() || !times->extraction_reply || !times->first_chunk)
        return fail("the fakes did not see the whole road");
    Road r;
    r.first_section = *first_section;
    r.whole_answer = *whole_answer;
    r.to_extraction = bench::ms_between(t0, extractions.front().head_at);
    r.extraction_round = bench::ms_between(extractions.front().head_at, *times->extraction_reply);
    r.to_generation = bench::ms_between(*times->extraction_reply, generations.front().head_at);
    r.to_first_chunk = bench::ms_between(generations.front().head_at, *times->first_chunk);
    r.chunk_to_drawn = *first_section - bench::ms_between(t0, *times->first_chunk);
    return r;
}

void print_table(const std::string& title, const std::vector<std::optional<Road>>& roads, int runs) {
    std::vector<Road> done;
    for (const auto& r : roads)
        if (r) done.push_back(*r);
    std::printf("\n%s: %zu of %d runs\n", title.c_str(), done.size(), runs);
    std::printf("%-42s %8s %8s %8s\n", "ms", "median", "min", "max");
    for (const auto& [label, member] : kColumns) {
        std::vector<double> v;
        for (const auto& r : done) v.push_back(r.*member);
        const auto s = bench::stats(v);
        std::printf("%-42s %8.0f %8.0f %8.0f\n", label, s.median, s.min, s.max);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 12;
    std::optional<fs::path> frames, app, versus;
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--frames" && i + 1 < argc) frames = argv[++i];
        else if (a == "--timeline") options.timeline = true;
        else if (a == "--stalls") options.timeline = options.stalls = true;
        else if (a == "--app" && i + 1 < argc) app = argv[++i];
        else if (a == "--versus" && i + 1 < argc) versus = argv[++i];
        else runs = std::max(1, std::atoi(a.c_str()));
    }
    if (!app && !support::test_app_program()) {
        std::fprintf(stderr, "the test-endpoint app is not built (-DTALLOWMERE_TEST_ENDPOINTS=ON)\n");
        return 1;
    }
    // The app, and the one to compare it with in the same turns.
    std::vector<std::pair<std::string, std::optional<fs::path>>> sides{{"app", app}};
    if (versus) sides.emplace_back("versus", versus);
    for (const auto& [name, program] : sides) run_once(kKinds[0], program, {});  // disk cache, fonts
    // By side and kind, one entry a round (none when the run failed).
    std::map<std::string, std::map<std::string, std::vector<std::optional<Road>>>> roads;
    for (int i = 0; i < runs; ++i) {
        char load[64] = "";
        if (FILE* f = std::fopen("/proc/loadavg", "r")) {
            if (!std::fgets(load, sizeof load, f)) load[0] = 0;
            std::fclose(f);
        }
        std::fprintf(stderr, "round %d, load %.14s\n", i + 1, load);
        for (const auto& [name, program] : sides)
            for (const auto& kind : kKinds) {
                if (options.timeline)
                    std::printf("run %d, %s, %s (ms from the key):\n", i + 1, name.c_str(), kind.name);
                Options o = options;
                if (i + 1 == runs && frames) o.frames = *frames / name;
                auto r = run_once(kind, program, o);
                roads[name][kind.name].push_back(r);
                if (!r) continue;
                std::fprintf(stderr,
                             "  %-6s %-18s first section %5.0f ms, whole answer %5.0f ms (%.0f + %.0f + %.0f + %.0f "
                             "+ %.0f)\n",
                             name.c_str(), kind.name, r->first_section, r->whole_answer, r->to_extraction,
                             r->extraction_round, r->to_generation, r->to_first_chunk, r->chunk_to_drawn);
            }
    }
    bool all = true;
    for (const auto& [name, program] : sides) {
        const std::string who = program ? program->string() : name;
        for (const auto& kind : kKinds) {
            const auto& list = roads[name][kind.name];
            print_table("Main road of " + who + ", " + kind.name + ", the providers answering at once", list, runs);
            all = all && std::all_of(list.begin(), list.end(), [](const auto& r) { return r.has_value(); });
        }
        // Per round, so a change of the machine's load hits both alike.
        const auto& clipboard = roads[name]["clipboard"];
        std::printf("\n%s: the first section drawn, capture over clipboard in the same round: median (min-max)\n",
                    who.c_str());
        for (const char* capture : {"capture", "capture, gradient"}) {
            std::vector<double> ratios;
            const auto& list = roads[name][capture];
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i] && clipboard[i]) ratios.push_back(list[i]->first_section / clipboard[i]->first_section);
            const auto s = bench::stats(ratios);
            std::printf("  %-20s %.2f (%.2f-%.2f), %zu rounds\n", capture, s.median, s.min, s.max, s.n);
        }
    }
    return all ? 0 : 1;
}
