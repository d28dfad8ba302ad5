// Start-up time, memory and idle CPU of tallowmere-app as ratios to the
// floor: a minimal GTK 3 + WebKitGTK 4.1 program showing one static page in
// the same kind of window (bench/floor). Optionally beside a bare Chromium
// app window (`chromium --app=data:text/html,hi`).
//
//   ./build/bench/bench_startup_memory_bench [rounds] [--idle S] [--gap S] [--cpu S] [--chromium]
//                                            [--timeline] [--app PATH] [--versus PATH]
//
// Each program runs as the end-to-end tests run the app: its own Xvfb with
// openbox and a session bus, a fresh home; the app is the test-endpoint
// variant, its account service and providers loopback fakes. The programs
// run in turns, `rounds` times each (default 6), so the machine's load hits
// them alike; the ratios are taken within each round, then their median.
//
// - start-up: from the exec to the first moment the program's window is
//   mapped and shows more than a few colours (the app's page starts
//   transparent and draws itself once its reveal rules let it);
// - memory: PSS of the program and every process it started, `idle`
//   seconds (default 10) after that: the app on its sign-in screen;
// - CPU: their CPU time over those `idle` seconds (settling: what runs on
//   after the drawing; in ms per second, in all and second by second, the
//   X server's beside it) and, `gap` seconds (default 5) later, over the
//   next `cpu` seconds (default 10; idle);
// - the app then signs in (the sign-in button, the browser's callback),
//   presses the capture hotkey, and once the whole answer is drawn measures
//   the same again: the CPU of the seconds after the answer, its PSS and its
//   idle CPU on a finished answer.
//
// --app runs another test-endpoint app in place of this build's; --versus
// runs a second one in the same turns (a build before a change, say).
// --timeline prints the app's log lines with their time from the exec
// (TALLOWMERE_LOG=debug for the start-up steps); BENCH_SHOTS names a folder
// to keep each window as it was first seen drawn, and the app's on its
// finished answer once measured.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

enum class Kind { Floor, App, Chromium };

struct Side {
    std::string name;
    Kind kind;
    std::optional<fs::path> program;  // an app other than this build's
};

struct Phase {
    bench::CpuRate settling;  // while waiting `idle` seconds; the X server's beside
    std::vector<bench::CpuRate> settling_seconds;  // the same, second by second
    bench::TreeMemory memory;
    bench::CpuRate cpu;  // the `cpu` seconds after that
};

struct Run {
    std::optional<double> mapped_ms, drawn_ms;
    std::optional<Phase> idle;      // the app: its sign-in screen
    std::optional<double> solve_ms;  // the app: hotkey to the whole answer drawn
    std::optional<Phase> answered;  // the app: on its finished answer
};

struct Options {
    int rounds = 6;
    std::chrono::seconds idle{10};
    std::chrono::seconds gap{5};
    std::chrono::seconds cpu{10};
    bool timeline = false;
    std::optional<fs::path> shots;
};

std::optional<capture::Image> first_image(bench::X& x, pid_t pid, bool* mapped = nullptr) {
    for (xcb_window_t w : x.mapped_windows_of(pid)) {
        if (mapped) *mapped = true;
        if (auto image = x.image(w)) return image;
    }
    return std::nullopt;
}

// Polls the program's window until `done` holds for its pixels; when, in
// ms from `t0`.
std::optional<double> wait_for_window(bench::X& x, support::TestApp& app, Clock::time_point t0,
                                      const std::function<bool(const capture::Image&)>& done,
                                      std::chrono::seconds limit, std::optional<double>* mapped_ms = nullptr,
                                      const std::optional<fs::path>& shot = {}) {
    while (Clock::now() - t0 < limit && app.running()) {
        bool mapped = false;
        auto image = first_image(x, app.pid(), &mapped);
        if (mapped && mapped_ms && !*mapped_ms) *mapped_ms = bench::ms_since(t0);
        if (image && done(*image)) {
            const double at = bench::ms_since(t0);
            if (shot)
                if (auto png = capture::encode_png(*image)) support::put(*shot, *png);
            return at;
        }
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}

Phase measure(support::TestApp& app, const Options& o) {
    Phase p;
    auto settling = bench::cpu_rate(app.pid(), o.idle, 1s, app.x_server_pid());
    p.settling = settling.whole;
    p.settling_seconds = std::move(settling.steps);
    p.memory = bench::tree_memory(app.pid());
    std::this_thread::sleep_for(o.gap);
    p.cpu = bench::cpu_rate(app.pid(), o.cpu);
    return p;
}

// Signs the app in, presses the capture hotkey and waits for the whole
// answer; the time from the key to it, or nothing (said on stderr).
std::optional<double> solve(support::TestApp& app, bench::X& x, const support::FakeBrowser& browser) {
    if (!app.wait_for_page()) return std::nullopt;
    if (auto login = support::sign_in_through_browser(app, browser, "code-1"); !login) {
        std::fprintf(stderr, "sign-in: %s\n", login.error().c_str());
        return std::nullopt;
    }
    auto main_view = [](const capture::Image& i) { return support::pixels_of(i, support::kInfo) > 2000; };
    if (!wait_for_window(x, app, Clock::now(), main_view, 30s)) {
        std::fprintf(stderr, "the main view did not show\n");
        return std::nullopt;
    }
    // The hotkeys register half a second after the window; the session
    // settles.
    std::this_thread::sleep_for(1s);
    const auto t0 = Clock::now();
    if (!app.press("ctrl+alt+f")) return std::nullopt;
    auto answered = [](const capture::Image& i) {
        return support::pixels_of(i, support::kSuccess, support::kBadges) > 300 &&
               support::pixels_of(i, support::kInfo, support::kBadges) == 0;
    };
    auto at = wait_for_window(x, app, t0, answered, 60s);
    if (!at) std::fprintf(stderr, "the answer was not drawn\n");
    return at;
}

Run run_once(const Side& side, const Options& o) {
    support::FakeService service;
    support::script_solve(service, support::openai_reply(support::pieces(support::kTwoSumAnswer, 60)));
    support::TempDir browser_dir;
    const auto browser = support::install_fake_browser(browser_dir.path);
    support::TestAppOptions options{.endpoints = service.endpoints(), .env = {browser.env}};
    const char* log = std::getenv("TALLOWMERE_LOG");
    options.log = log ? log : "info";
    switch (side.kind) {
        case Kind::App:
            options.settings_json = support::window_settings_json();
            options.program = side.program;
            break;
        case Kind::Floor: options.program = FLOOR_PROGRAM; break;
        case Kind::Chromium:
            // Root needs --no-sandbox (--test-type keeps its warning bar off
            // the page); a fresh profile sits in the fresh home.
            options.program = "chromium";
            options.args = {"--no-sandbox", "--test-type", "--no-first-run", "--disable-background-networking",
                            "--app=data:text/html,hi"};
            break;
    }
    Run run;
    auto started = support::TestApp::start(std::move(options));
    if (!started) {
        std::fprintf(stderr, "%s: %s\n", side.name.c_str(), started.error().c_str());
        return run;
    }
    support::TestApp& app = **started;
    bench::X x(app.display());
    std::optional<fs::path> shot;
    if (o.shots) shot = *o.shots / (side.name + "-" + std::to_string(app.pid()) + ".png");
    run.drawn_ms = wait_for_window(x, app, app.started_at(), bench::painted, 30s, &run.mapped_ms, shot);
    if (!run.drawn_ms) {
        std::fprintf(stderr, "%s: no painted window within 30 s\n%s\n", side.name.c_str(), app.log().c_str());
    } else {
        run.idle = measure(app, o);
        if (side.kind == Kind::App) {
            run.solve_ms = solve(app, x, browser);
            if (run.solve_ms) {
                run.answered = measure(app, o);
                // The finished answer as it stays (its scrollbar and glow).
                if (shot)
                    if (auto image = first_image(x, app.pid()))
                        if (auto png = capture::encode_png(*image))
                            support::put(fs::path(*shot).replace_extension(".answered.png"), *png);
            } else {
                std::fprintf(stderr, "%s\n", app.log().c_str());
            }
        }
    }
    if (o.timeline && side.kind == Kind::App) {
        std::printf("  timeline (ms from exec):\n");
        bench::print_timeline(app.log(), app.started_at());
        if (run.mapped_ms) std::printf("  %7.0f  (window mapped)\n", *run.mapped_ms);
        if (run.drawn_ms) std::printf("  %7.0f  (window painted)\n", *run.drawn_ms);
    }
    if (app.pid() > 0) bench::kill_descendants(app.pid());
    return run;
}

// ---------------------------------------------------------------- report

std::string range(const bench::Stats& s, const char* format) {
    if (s.n == 0) return "-";
    char buf[96];
    std::string f = std::string(format) + " (" + format + "-" + format + ")";
    std::snprintf(buf, sizeof buf, f.c_str(), s.median, s.min, s.max);
    return buf;
}

template <class Get>
bench::Stats over(const std::vector<Run>& runs, Get get) {
    std::vector<double> v;
    for (const auto& r : runs)
        if (auto x = get(r)) v.push_back(*x);
    return bench::stats(std::move(v));
}

// Per round, the app's figure over the floor's, when both have it.
template <class AppGet, class FloorGet>
bench::Stats ratios(const std::vector<Run>& app, const std::vector<Run>& floor, AppGet app_get, FloorGet floor_get) {
    std::vector<double> v;
    for (size_t i = 0; i < std::min(app.size(), floor.size()); ++i) {
        auto a = app_get(app[i]);
        auto f = floor_get(floor[i]);
        if (a && f && *f > 0) v.push_back(*a / *f);
    }
    return bench::stats(std::move(v));
}

void print_by_process(const char* what, const std::vector<Run>& runs,
                      const std::function<const Phase*(const Run&)>& phase) {
    std::map<std::string, std::vector<double>> pss, uss, settling, cpu;
    for (const auto& r : runs)
        if (const Phase* p = phase(r)) {
            for (const auto& [name, m] : p->memory.by_name) pss[name].push_back(m.pss), uss[name].push_back(m.uss);
            for (const auto& [name, ms] : p->settling.by_name) settling[name].push_back(ms);
            for (const auto& [name, ms] : p->cpu.by_name) cpu[name].push_back(ms);
        }
    std::printf("  %s by process (PSS/USS MB, CPU ms/s settling/idle):", what);
    for (const auto& [name, v] : pss)
        std::printf("  %s %.1f/%.1f %.2f/%.2f", name.c_str(), bench::stats(v).median, bench::stats(uss[name]).median,
                    bench::stats(settling[name]).median, bench::stats(cpu[name]).median);
    std::printf("\n");
}

// Second by second while settling: the median over the rounds of each
// second's CPU, all processes together and each, the X server beside them;
// then the CPU of the whole stretch in ms.
void print_settling_seconds(const std::string& what, const std::vector<Run>& runs,
                            const std::function<const Phase*(const Run&)>& phase, std::chrono::seconds idle) {
    struct Second {
        std::vector<double> all, x;
        std::map<std::string, std::vector<double>> by_name;
    };
    std::vector<Second> seconds;
    std::vector<double> in_all, x_in_all;
    for (const auto& r : runs)
        if (const Phase* p = phase(r)) {
            for (size_t i = 0; i < p->settling_seconds.size(); ++i) {
                if (seconds.size() <= i) seconds.resize(i + 1);
                const auto& step = p->settling_seconds[i];
                seconds[i].all.push_back(step.total);
                seconds[i].x.push_back(step.beside);
                for (const auto& [name, ms] : step.by_name) seconds[i].by_name[name].push_back(ms);
            }
            in_all.push_back(p->settling.total * double(idle.count()));
            x_in_all.push_back(p->settling.beside * double(idle.count()));
        }
    if (seconds.empty()) return;
    std::printf("  %s settling, CPU ms/s second by second (median over the rounds; the X server apart):\n",
                what.c_str());
    for (size_t i = 0; i < seconds.size(); ++i) {
        std::printf("    %2zu s  all %6.1f", i + 1, bench::stats(seconds[i].all).median);
        for (const auto& [name, v] : seconds[i].by_name)
            std::printf("  %s %.1f", name.c_str(), bench::stats(v).median);
        std::printf("  | X server %.1f\n", bench::stats(seconds[i].x).median);
    }
    std::printf("    in all over the %lld s: %s ms of CPU (X server %s ms)\n", static_cast<long long>(idle.count()),
                range(bench::stats(in_all), "%.0f").c_str(), range(bench::stats(x_in_all), "%.0f").c_str());
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    bool chromium = false;
    std::optional<fs::path> app_program, versus;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--idle" && i + 1 < argc) o.idle = std::chrono::seconds(std::atoi(argv[++i]));
        else if (a == "--gap" && i + 1 < argc) o.gap = std::chrono::seconds(std::max(0, std::atoi(argv[++i])));
        else if (a == "--cpu" && i + 1 < argc) o.cpu = std::chrono::seconds(std::max(1, std::atoi(argv[++i])));
        else if (a == "--timeline") o.timeline = true;
        else if (a == "--chromium") chromium = true;
        else if (a == "--app" && i + 1 < argc) app_program = argv[++i];
        else if (a == "--versus" && i + 1 < argc) versus = argv[++i];
        else o.rounds = std::max(1, std::atoi(a.c_str()));
    }
    if (!app_program && !support::test_app_program()) {
        std::fprintf(stderr, "the test-endpoint app is not built (-DTALLOWMERE_TEST_ENDPOINTS=ON)\n");
        return 1;
    }
    if (const char* keep = std::getenv("BENCH_SHOTS"); keep && *keep) o.shots = keep;

    std::vector<Side> sides{{"floor", Kind::Floor, {}}, {"app", Kind::App, app_program}};
    if (versus) sides.push_back({"versus", Kind::App, versus});
    if (chromium) sides.push_back({"chromium --app", Kind::Chromium, {}});
    std::map<std::string, std::vector<Run>> runs;
    // One warm-up each (disk cache, fonts), then the counted rounds.
    {
        Options warm = o;
        warm.idle = warm.cpu = 1s;
        warm.gap = 0s;
        warm.timeline = false;
        for (const auto& side : sides) run_once(side, warm);
    }
    for (int i = 0; i < o.rounds; ++i)
        for (const auto& side : sides) {
            if (o.timeline) std::printf("round %d, %s\n", i + 1, side.name.c_str());
            runs[side.name].push_back(run_once(side, o));
            const Run& r = runs[side.name].back();
            std::fprintf(stderr, "round %d %-8s drawn %6.0f ms, PSS %6.1f MB (alone %6.1f), CPU %6.2f/%6.2f ms/s",
                         i + 1, side.name.c_str(), r.drawn_ms.value_or(-1), r.idle ? r.idle->memory.total.pss : -1,
                         r.idle ? r.idle->memory.alone : -1, r.idle ? r.idle->settling.total : -1,
                         r.idle ? r.idle->cpu.total : -1);
            if (r.answered)
                std::fprintf(
                    stderr,
                    "; answer drawn %6.0f ms after the key, then PSS %6.1f MB (alone %6.1f), CPU %6.2f/%6.2f ms/s "
                    "(%.0f ms in all over %lld s, X server %.0f ms)",
                    *r.solve_ms, r.answered->memory.total.pss, r.answered->memory.alone, r.answered->settling.total,
                    r.answered->cpu.total, r.answered->settling.total * double(o.idle.count()),
                    static_cast<long long>(o.idle.count()), r.answered->settling.beside * double(o.idle.count()));
            std::fprintf(stderr, "\n");
        }

    const auto& floor = runs["floor"];
    auto drawn = [](const Run& r) { return r.drawn_ms; };
    auto idle_pss = [](const Run& r) { return r.idle ? std::optional(r.idle->memory.total.pss) : std::nullopt; };
    auto answered_pss = [](const Run& r) {
        return r.answered ? std::optional(r.answered->memory.total.pss) : std::nullopt;
    };
    auto idle_alone = [](const Run& r) { return r.idle ? std::optional(r.idle->memory.alone) : std::nullopt; };
    auto answered_alone = [](const Run& r) {
        return r.answered ? std::optional(r.answered->memory.alone) : std::nullopt;
    };
    auto idle_phase = [](const Run& r) { return r.idle ? &*r.idle : nullptr; };
    auto answered_phase = [](const Run& r) { return r.answered ? &*r.answered : nullptr; };

    std::printf("\nStart-up, memory and idle CPU, %d rounds in turns, fresh home each; median (min-max)\n", o.rounds);
    std::printf(
        "(drawn: exec to the window showing its page drawn; memory: the program and all its processes %lld s "
        "after that, alone: their resident pages each counted once; CPU: all of them, settling over those %lld s, "
        "idle over the %lld s from %lld s after it)\n",
        static_cast<long long>(o.idle.count()), static_cast<long long>(o.idle.count()),
        static_cast<long long>(o.cpu.count()), static_cast<long long>((o.idle + o.gap).count()));
    for (const auto& side : sides)
        if (side.program) std::printf("%s: %s\n", side.name.c_str(), side.program->c_str());
    std::printf("\n%-20s %18s %20s %20s %20s %20s %18s\n", "program", "drawn ms", "PSS MB", "alone MB", "USS MB",
                "CPU settling ms/s", "CPU idle ms/s");
    auto row = [&](const std::string& label, const std::vector<Run>& rs,
                   const std::function<const Phase*(const Run&)>& ph, bool with_drawn) {
        auto field = [&](auto get) {
            return over(rs, [&](const Run& r) -> std::optional<double> {
                const Phase* p = ph(r);
                return p ? std::optional(get(*p)) : std::nullopt;
            });
        };
        std::printf("%-20s %18s %20s %20s %20s %20s %18s\n", label.c_str(),
                    with_drawn ? range(over(rs, drawn), "%.0f").c_str() : "",
                    range(field([](const Phase& p) { return p.memory.total.pss; }), "%.1f").c_str(),
                    range(field([](const Phase& p) { return p.memory.alone; }), "%.1f").c_str(),
                    range(field([](const Phase& p) { return p.memory.total.uss; }), "%.1f").c_str(),
                    range(field([](const Phase& p) { return p.settling.total; }), "%.2f").c_str(),
                    range(field([](const Phase& p) { return p.cpu.total; }), "%.2f").c_str());
    };
    for (const auto& side : sides) {
        row(side.kind == Kind::App ? side.name + " (sign-in)" : side.name, runs[side.name], idle_phase, true);
        if (side.kind == Kind::App) row(side.name + " (answer)", runs[side.name], answered_phase, false);
    }

    for (const auto& side : sides) {
        if (side.kind != Kind::App) continue;
        const auto& app = runs[side.name];
        std::printf("\n%s over the floor, per round: median (min-max)\n", side.name.c_str());
        std::printf("  start-up (exec to drawn)     %s\n", range(ratios(app, floor, drawn, drawn), "%.2f").c_str());
        std::printf("  PSS on the sign-in screen    %s\n",
                    range(ratios(app, floor, idle_pss, idle_pss), "%.2f").c_str());
        std::printf("  PSS on a finished answer     %s\n",
                    range(ratios(app, floor, answered_pss, idle_pss), "%.2f").c_str());
        std::printf("  alone on the sign-in screen  %s\n",
                    range(ratios(app, floor, idle_alone, idle_alone), "%.2f").c_str());
        std::printf("  alone on a finished answer   %s\n",
                    range(ratios(app, floor, answered_alone, idle_alone), "%.2f").c_str());
        auto idle_cpu = [](const Run& r) { return r.idle ? std::optional(r.idle->cpu.total) : std::nullopt; };
        auto answered_cpu = [](const Run& r) {
            return r.answered ? std::optional(r.answered->cpu.total) : std::nullopt;
        };
        std::printf("  idle CPU on the sign-in screen %s\n",
                    range(ratios(app, floor, idle_cpu, idle_cpu), "%.2f").c_str());
        std::printf("  idle CPU on a finished answer  %s\n",
                    range(ratios(app, floor, answered_cpu, idle_cpu), "%.2f").c_str());
        std::printf("  capture hotkey to the whole answer drawn: %s ms\n",
                    range(over(app, [](const Run& r) { return r.solve_ms; }), "%.0f").c_str());
    }
    std::printf("\n");
    for (const auto& side : sides) {
        print_by_process(side.kind == Kind::App ? (side.name + " (sign-in)").c_str() : side.name.c_str(),
                         runs[side.name], idle_phase);
        if (side.kind == Kind::App)
            print_by_process((side.name + " (answer)").c_str(), runs[side.name], answered_phase);
    }
    std::printf("\n");
    for (const auto& side : sides)
        if (side.kind == Kind::App) {
            print_settling_seconds(side.name + " (sign-in)", runs[side.name], idle_phase, o.idle);
            print_settling_seconds(side.name + " (answer)", runs[side.name], answered_phase, o.idle);
        }
    return 0;
}
