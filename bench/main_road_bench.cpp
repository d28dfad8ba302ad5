// The main road: the capture hotkey to the first solution section drawn and
// to the whole answer drawn, with the providers answering at once.
//
//   ./build/bench/bench_main_road_bench [runs] [--frames DIR] [--timeline] [--app PATH] [--versus PATH]
//
// Each run starts the test-endpoint app as the end-to-end tests do (its own
// Xvfb, openbox and session bus, a fresh home, the account service and both
// providers loopback fakes), signs in through the sign-in button and the
// browser's callback, waits for the main view, presses the capture hotkey
// with xdotool (started ahead, so its start is not counted) and polls the
// window's pixels: the first section is drawn when the streamed answer's
// first section heading shows (its bar's colour in the answer box), the
// whole answer when the "Solution Ready" badge does. The fakes' times of the
// requests and of their replies split the road:
//
//   key → extraction request    capture, key look-ups, the request's start
//   extraction round            the request's upload and the fake's reply
//   → generation request        the reply read, the page's next call
//   → first chunk               the generation request to the fake's first chunk
//   first chunk → drawn         the page reading and drawing the first section
//
// Runs: 12 by default; medians and ranges. --frames keeps every distinct
// frame of the last run, named by its ms from the key; --timeline prints
// each run's log lines from the key on, with their ms from it
// (TALLOWMERE_LOG=debug for every step). --app runs another test-endpoint
// app in place of this build's; --versus a second one in the same turns.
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
#include "support/child_process.hpp"
#include "support/fake_service.hpp"
#include "support/files.hpp"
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

std::optional<Road> run_once(const std::optional<fs::path>& program, const std::optional<fs::path>& frames,
                             bool timeline) {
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
    const char* log = std::getenv("TALLOWMERE_LOG");
    auto started = support::TestApp::start({.endpoints = service.endpoints(),
                                            .settings_json = support::window_settings_json(),
                                            .env = {browser.env},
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
        std::fprintf(stderr, "%s\n%s\n", what.c_str(), app.log().c_str());
        return std::nullopt;
    };
    if (auto page = app.wait_for_page(); !page) return fail(page.error());
    if (auto login = support::sign_in_through_browser(app, browser, "code-1"); !login) return fail(login.error());
    bench::X x(app.display());
    if (!support::wait_for(
            [&] {
                auto image = x.window_image(app.pid());
                return image && support::pixels_of(*image, support::kInfo) > 2000;
            },
            30s))
        return fail("the main view did not show");
    // The hotkeys register half a second after the window; the session
    // settles.
    std::this_thread::sleep_for(1500ms);
    bench::Keyboard keyboard(app.display());
    if (!keyboard.ready()) return fail("xdotool did not start");
    std::this_thread::sleep_for(200ms);

    std::optional<double> first_section, whole_answer;
    std::vector<std::pair<double, capture::Image>> kept;
    const auto t0 = Clock::now();
    keyboard.press("ctrl+alt+f");
    while (bench::ms_since(t0) < 60000 && !whole_answer) {
        auto image = x.window_image(app.pid());
        if (!image) continue;
        const double at = bench::ms_since(t0);
        if (!first_section && support::pixels_of(*image, kSectionHeading, kAnswerBox) > kHeadingPixels) first_section = at;
        if (support::pixels_of(*image, support::kSuccess, support::kBadges) > 300 &&
            support::pixels_of(*image, support::kInfo, support::kBadges) == 0)
            whole_answer = at;
        if (frames && (kept.empty() || kept.back().second.rgba != image->rgba)) kept.emplace_back(at, std::move(*image));
        std::this_thread::sleep_for(1ms);
    }
    if (frames)
        for (const auto& [at, image] : kept)
            if (auto png = capture::encode_png(image)) support::put(*frames / fmt::format("{:06.0f}.png", at), *png);
    if (!first_section || !whole_answer) return fail("the answer was not drawn within a minute");
    if (timeline) {
        bench::print_timeline(app.log(), t0, 0);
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

void print_table(const std::string& title, const std::vector<Road>& roads, int runs) {
    std::printf("\n%s: %zu of %d runs\n", title.c_str(), roads.size(), runs);
    std::printf("%-42s %8s %8s %8s\n", "ms", "median", "min", "max");
    for (const auto& [label, member] : kColumns) {
        std::vector<double> v;
        for (const auto& r : roads) v.push_back(r.*member);
        const auto s = bench::stats(v);
        std::printf("%-42s %8.0f %8.0f %8.0f\n", label, s.median, s.min, s.max);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 12;
    std::optional<fs::path> frames, app, versus;
    bool timeline = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--frames" && i + 1 < argc) frames = argv[++i];
        else if (a == "--timeline") timeline = true;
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
    for (const auto& [name, program] : sides) run_once(program, std::nullopt, false);  // disk cache, fonts
    std::map<std::string, std::vector<Road>> roads;
    for (int i = 0; i < runs; ++i)
        for (const auto& [name, program] : sides) {
            if (timeline) std::printf("run %d, %s (ms from the key):\n", i + 1, name.c_str());
            auto r = run_once(program, i + 1 == runs ? frames : std::nullopt, timeline);
            if (!r) continue;
            roads[name].push_back(*r);
            std::fprintf(
                stderr,
                "run %2d %-6s: first section %5.0f ms, whole answer %5.0f ms (%.0f + %.0f + %.0f + %.0f + %.0f)\n",
                i + 1, name.c_str(), r->first_section, r->whole_answer, r->to_extraction, r->extraction_round,
                r->to_generation, r->to_first_chunk, r->chunk_to_drawn);
        }
    bool all = true;
    for (const auto& [name, program] : sides) {
        print_table("Main road of " + (program ? program->string() : name) +
                        ", capture hotkey to the answer drawn, providers answering at once",
                    roads[name], runs);
        all = all && roads[name].size() == size_t(runs);
    }
    return all ? 0 : 1;
}
