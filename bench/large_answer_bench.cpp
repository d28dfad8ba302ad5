// Large answers in the real window: the test-endpoint app under its own
// Xvfb, signed in, solving with the capture hotkey against a loopback
// provider that sends the whole answer at once (the whole event stream in
// one write).
//
//   ./build/bench/bench_large_answer_bench [--case list60,code150,list1m,text12] [--rounds N]
//       [--limit S] [--delta N] [--cut-text TEXT] [--frames DIR] [--app PATH] [--versus PATH]
//
// Cases: list60 (a coding answer with 3,000 explanation and 3,000 edge-case
// items, about 70 KB), code150 (20,000 lines of Python in its code, about
// 150 KB), list1m (about 1 MB of items in the two lists), text12 (its
// explanation's one item a Markdown string of about 12 MB in paragraphs), code12 (the
// 12 MB in its code; not run unless named). --delta: the characters of the
// answer in each of the stream's events (default 100).
//
// Each case runs twice a round, each time in a fresh app:
//   - solved to the end: the time from the answer's arrival (the fake's
//     write) to everything shown (the "Solution Ready" badge drawn, and the
//     answer's last line or item on the page, or the page's note that the
//     rest was cut; polled every 100 ms once the badge shows), at most
//     --limit seconds (default 60); meanwhile the page's answer time to a
//     one-line call sent every 100 ms (median, p99, longest; calls still
//     unanswered at the end count their age so far, marked ">="), and the
//     longest main-thread task as a page timer sees it (a 16 ms setInterval
//     installed through the page probe: the largest lateness of a tick, that
//     is the longest stretch the page's main thread could not run a timer,
//     one task or several back to back, less 16 ms); then the reset hotkey,
//     its time to the empty main view (the window's pixels), and the web
//     process's CPU (ms per second) in the 5 s after;
//   - reset early: the reset hotkey 2 s after the arrival, its time to the
//     empty main view and the web process's CPU in the 5 s after.
// The page is reached through the test-endpoint app's page probe (a Unix
// socket, TALLOWMERE_TEST_PAGE_PROBE); the calls go through the app's main
// thread and its web view, as the app's own events do.
//
// --versus runs a second test-endpoint app in the same rounds, in turns;
// --app another in place of this build's. Every round prints the machine's
// load (/proc/loadavg). --frames keeps the window as it was at each step of
// the last round, to check what the pixels said.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/answers.hpp"
#include "common/keyboard.hpp"
#include "common/probe.hpp"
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

// ---------------------------------------------------------------- answers

// Words on the page once the end of the big field and the end of the
// answer are drawn.
constexpr const char* kBigEnd = "ZQ7XBIG";
constexpr const char* kAnswerEnd = "ZQ7XEND";

struct Case {
    std::string name;
    std::string answer;  // the solution record's JSON text
    std::string what;    // for the table
};

std::string coding_answer(const std::string& code, const std::string& explanation_json,
                          const std::string& edge_cases_json) {
    return fmt::format(
        R"j({{"type":"coding","code":{},"complexity":{{"time":"O(n)","time_explanation":"One pass over the input.","space":"O(n)","space_explanation":"The map of seen values."}},"explanation":{},"edge_cases":{},"assumptions":["The last assumption {}"]}})j",
        support::json_string(code), explanation_json, edge_cases_json, kAnswerEnd);
}

std::string json_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (const auto& item : items) {
        if (out.size() > 1) out += ',';
        out += support::json_string(item);
    }
    return out + "]";
}

const std::string kShortCode = "def solve(nums):\n    return sorted(nums)";

Case list_case(const std::string& name, size_t per_list, bool long_items) {
    std::vector<std::string> explanation, edge_cases;
    for (size_t i = 0; i < per_list; ++i) {
        explanation.push_back(long_items ? fmt::format("Step {}: check the **input** and `edge` value", i)
                                         : fmt::format("Step {}", i));
        edge_cases.push_back(long_items ? fmt::format("Case {}: an **empty** run of `nums` here", i)
                                        : fmt::format("Case {}", i));
    }
    edge_cases.back() += std::string(" ") + kBigEnd;
    return {name, coding_answer(kShortCode, json_list(explanation), json_list(edge_cases)),
            fmt::format("{} + {} list items", per_list, per_list)};
}

// Python as a long generated module has it: small functions, two blank
// lines between them, about seven characters a line.
std::string python_lines(size_t lines, size_t bytes) {
    std::string out;
    size_t n = 0;
    for (size_t f = 0; n < lines && out.size() < bytes; ++f) {
        const std::vector<std::string> block =
            f % 2 ? std::vector<std::string>{fmt::format("def g{}(x):", f), "    y = x", "    return y", "", ""}
                  : std::vector<std::string>{fmt::format("def f{}(x):", f), fmt::format("    return x + {}", f % 10), "",
                                             ""};
        for (const auto& line : block) {
            out += line;
            out += '\n';
            ++n;
        }
    }
    return out + kBigEnd + " = 1";
}

Case code_case(const std::string& name, size_t lines, size_t bytes) {
    const std::string code = python_lines(lines, bytes);
    return {name, coding_answer(code, R"(["Short."])", R"(["None."])"),
            fmt::format("{} lines of code, {:.0f} KB", std::count(code.begin(), code.end(), '\n') + 1,
                        double(code.size()) / 1024)};
}

Case text_case(const std::string& name, size_t bytes) {
    const std::string sentence =
        "This paragraph explains one more step of the answer in plain words, with **bold** and `code` in it. ";
    std::string text;
    size_t paragraphs = 0;
    while (text.size() < bytes) {
        if (!text.empty()) text += "\n\n";
        text += fmt::format("{}. ", paragraphs++);
        for (int i = 0; i < 8; ++i) text += sentence;
    }
    text += kBigEnd;
    // One item: the app's coding record holds its explanation as a list.
    return {name, coding_answer(kShortCode, "[" + support::json_string(text) + "]", R"(["None."])"),
            fmt::format("one string of {} paragraphs, {:.0f} KB", paragraphs, double(text.size()) / 1024)};
}

std::optional<Case> make_case(const std::string& name) {
    if (name == "list60") return list_case(name, 3000, false);
    if (name == "code150") return code_case(name, 20000, SIZE_MAX);
    if (name == "list1m") return list_case(name, 10900, true);
    if (name == "text12") return text_case(name, 12 << 20);
    if (name == "code12") return code_case(name, SIZE_MAX, 12 << 20);
    return std::nullopt;
}

// The provider's stream: the assistant's first chunk, then the whole rest
// in one write (held until released), the answer in deltas of `delta`
// characters.
support::FakeReply provider_reply(const std::string& answer, size_t delta) {
    std::string rest;
    rest.reserve(answer.size() * 2);
    for (size_t i = 0; i < answer.size(); i += delta) rest += support::openai_chunk(answer.substr(i, delta));
    rest += bench::openai_tail();
    return support::FakeReply::stream({bench::openai_head(), std::move(rest)}).gated();
}

// ---------------------------------------------------------------- the window

bool solution_ready(const capture::Image& image) {
    return support::pixels_of(image, support::kSuccess, support::kBadges) > 300 &&
           support::pixels_of(image, support::kInfo, support::kBadges) == 0;
}

// The main view as a reset leaves it: the mode button in the accent colour
// where the answer box and the waiting screen's capture preview sit, no badge.
constexpr support::Area kModeButton{320, 237, 480, 273};

bool main_view(const capture::Image& image) {
    return support::pixels_of(image, support::kInfo, kModeButton) > 3000 &&
           support::pixels_of(image, support::kSuccess, support::kBadges) == 0 &&
           support::pixels_of(image, support::kInfo, support::kBadges) == 0;
}

// ---------------------------------------------------------------- the page

// A 16 ms timer's largest lateness, from when it is zeroed.
constexpr const char* kInstallMonitor =
    "const b = window.__benchGap = { max: 0, last: performance.now() };"
    " b.timer = setInterval(() => { const now = performance.now(); b.max = Math.max(b.max, now - b.last - 16);"
    " b.last = now; }, 16); return 1;";
constexpr const char* kZeroMonitor =
    "const b = window.__benchGap; b.max = 0; b.last = performance.now(); return 1;";
constexpr const char* kReadMonitor = "return window.__benchGap.max;";
constexpr const char* kStopMonitor = "clearInterval(window.__benchGap.timer); return 1;";

// "all", "cut", "failed: <the page's alert>" or "" (not yet). The texts are
// looked for in the page's text as one string: a search node by node (an
// XPath over every text node) takes seconds of the page's main thread over
// 20,000 highlighted lines, and would be the longest task it measures.
std::string shown_check(const std::string& cut_text) {
    return fmt::format(
        "const alert = document.querySelector('[role=alertdialog]');"
        " if (alert) return 'failed: ' + alert.textContent.slice(0, 160);"
        " const text = document.body.textContent;"
        " return !text.includes(\"{}\") ? \"\" : text.includes(\"{}\") ? \"all\" : text.includes({}) ? \"cut\" : \"\";",
        kAnswerEnd, kBigEnd, support::json_string(cut_text));
}

// Before the badge shows: only whether the page says the solve failed.
constexpr const char* kFailedCheck =
    "const alert = document.querySelector('[role=alertdialog]');"
    " return alert ? 'failed: ' + alert.textContent.slice(0, 160) : '';";

// A one-line call every 100 ms on a connection of its own, each answer's
// time.
class Pinger {
public:
    explicit Pinger(const std::string& path) : probe_(path) {}
    ~Pinger() { stop(); }
    bool start() {
        if (!probe_.connect(20s)) return false;
        thread_ = std::thread([this] {
            auto next = Clock::now();
            while (!stopping_) {
                const auto sent = Clock::now();
                const uint64_t id = probe_.send("return 1");
                {
                    std::lock_guard lock(mutex_);
                    sent_.emplace_back(id, sent);
                }
                next += 100ms;
                std::this_thread::sleep_until(next);
            }
        });
        return true;
    }
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // The answer times of the calls sent in [from, to], as of now; calls
    // still unanswered count their age (and `open` says how many).
    std::vector<double> latencies(Clock::time_point from, Clock::time_point to, size_t* open) {
        std::vector<std::pair<uint64_t, Clock::time_point>> sent;
        {
            std::lock_guard lock(mutex_);
            sent = sent_;
        }
        const auto now = Clock::now();
        std::vector<double> out;
        *open = 0;
        for (const auto& [id, at] : sent) {
            if (at < from || at > to) continue;
            if (auto r = probe_.reply(id)) {
                out.push_back(bench::ms_between(at, r->at));
            } else {
                ++*open;
                out.push_back(bench::ms_between(at, now));
            }
        }
        return out;
    }

private:
    support::PageProbe probe_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::pair<uint64_t, Clock::time_point>> sent_;
};

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// ---------------------------------------------------------------- one solve

struct Options {
    std::chrono::seconds limit{60};
    size_t delta = 100;
    std::string cut_text = "Cut here";
    std::optional<fs::path> frames;
};

struct Solve {
    // Solved to the end; -1: not within the limit.
    double shown_ms = -1;
    bool cut = false;
    std::string failed;  // the page's alert when the solve failed
    double call_median = 0, call_p99 = 0, call_max = 0;
    size_t calls = 0, open_calls = 0;
    double longest_task = -1;  // -1: the page did not say
    // The reset; -1: the view was not empty within the limit.
    double reset_ms = -1;
    double web_cpu = 0;             // ms/s over the 5 s after the reset
    std::vector<double> web_cpu_s;  // each second of them
};

class Round {
public:
    Round(const Case& c, const Options& o, std::optional<fs::path> program, std::string frame_prefix)
        : case_(c), options_(o), program_(std::move(program)), frame_prefix_(std::move(frame_prefix)) {}

    // Solves; with `reset_after` the reset hotkey goes that long after the
    // arrival, else once everything is shown.
    std::optional<Solve> run(std::optional<std::chrono::milliseconds> reset_after);

private:
    std::optional<Solve> fail(const std::string& what) {
        std::fprintf(stderr, "%s: %s\n%s\n", case_.name.c_str(), what.c_str(),
                     app_ ? app_->log().substr(0, 20000).c_str() : "");
        return std::nullopt;
    }
    void keep_frame(const std::string& name) {
        if (!options_.frames || !x_) return;
        if (auto image = x_->window_image(app_->pid()))
            if (auto png = capture::encode_png(*image)) support::put(*options_.frames / (frame_prefix_ + name + ".png"), *png);
    }
    // Presses the reset hotkey at `at` and waits for the empty main view;
    // then the web process's CPU over 5 s.
    void reset(Clock::time_point at, Solve& s, const std::string& frame);

    const Case& case_;
    const Options& options_;
    std::optional<fs::path> program_;
    std::string frame_prefix_;
    support::TestApp* app_ = nullptr;
    std::optional<bench::X> x_;
    std::unique_ptr<support::PageProbe> control_;
    std::unique_ptr<Pinger> pinger_;
};

std::optional<Solve> Round::run(std::optional<std::chrono::milliseconds> reset_after) {
    support::FakeService service;
    auto arrival = std::make_shared<std::atomic<int64_t>>(0);
    auto reply = provider_reply(case_.answer, options_.delta);
    reply.on_piece = [arrival](size_t i) {
        if (i == 1) arrival->store(Clock::now().time_since_epoch().count());
    };
    support::script_solve(service, std::move(reply));

    support::TempDir dir;
    const std::string socket = (dir.path / "probe").string();
    const char* log = std::getenv("TALLOWMERE_LOG");
    auto started = support::start_signed_in({.endpoints = service.endpoints(),
                                             .settings_json = support::window_settings_json(),
                                             .env = {support::page_probe_env(socket)},
                                             .log = log ? log : "info",
                                             .program = program_});
    if (!started) return fail(started.error());
    app_ = started->app.get();
    // The web processes go with the app, not later in the next solve.
    struct Reaper {
        support::TestApp& app;
        ~Reaper() {
            if (app.pid() > 0) bench::kill_descendants(app.pid());
        }
    } reaper{*app_};
    x_.emplace(app_->display());
    if (!support::wait_for(
            [&] {
                auto image = x_->window_image(app_->pid());
                return image && support::pixels_of(*image, support::kInfo) > 2000;
            },
            30s))
        return fail("the main view did not show");
    control_ = std::make_unique<support::PageProbe>(socket);
    pinger_ = std::make_unique<Pinger>(socket);
    if (!control_->connect(20s)) return fail("the page probe did not answer (is this a test-endpoint app with it?)");
    if (control_->call(kInstallMonitor) != "ok 1") return fail("the page did not take the timer");
    // The hotkeys register half a second after the window.
    std::this_thread::sleep_for(1500ms);
    if (!app_->press("ctrl+alt+f")) return fail("xdotool failed");
    if (!support::wait_for([&] { return !service.requests("/v1/chat/completions").empty(); }, 60s))
        return fail("no generation request within a minute");
    if (control_->call(kZeroMonitor) != "ok 1") return fail("the page did not zero the timer");
    if (!pinger_->start()) return fail("the pinger did not connect");
    service.server().release();
    if (!support::wait_for([&] { return arrival->load() != 0; }, 10s)) return fail("the answer did not go out");
    const Clock::time_point t0{Clock::duration(arrival->load())};

    Solve s;
    if (reset_after) {
        keep_frame("early-0-arrival");
        reset(t0 + *reset_after, s, "early-1-reset");
        return s;
    }

    // Everything shown: the badge drawn, and the page holds the answer's end
    // (asked every 100 ms once the badge shows, before it every second, for
    // an alert that the solve failed).
    const auto deadline = t0 + options_.limit;
    const std::string check = shown_check(options_.cut_text);
    bool badge = false, asked_with_badge = false;
    std::optional<Clock::time_point> failed_at;
    uint64_t asked = 0;
    auto asked_at = Clock::now() - 1h;
    while (Clock::now() < deadline) {
        if (!badge) {
            auto image = x_->window_image(app_->pid());
            badge = image && solution_ready(*image);
        }
        if (asked != 0) {
            if (auto said = control_->reply(asked)) {
                asked = 0;
                const std::string v = said->value;
                if (asked_with_badge && (v == "\"all\"" || v == "\"cut\"")) {
                    s.shown_ms = bench::ms_between(t0, said->at);
                    s.cut = v == "\"cut\"";
                    break;
                }
                if (v.starts_with("\"failed: ")) {
                    s.failed = v.substr(9, v.size() - 10);
                    failed_at = said->at;
                    break;
                }
            }
        } else if (Clock::now() - asked_at >= (badge ? 100ms : 1000ms)) {
            asked_with_badge = badge;
            asked = control_->send(badge ? check : kFailedCheck);
            asked_at = Clock::now();
        }
        std::this_thread::sleep_for(5ms);
    }
    const auto end = s.shown_ms >= 0 ? t0 + std::chrono::microseconds(int64_t(s.shown_ms * 1000))
                     : failed_at     ? *failed_at
                                     : deadline;
    keep_frame("full-1-shown");
    auto calls = pinger_->latencies(t0, end, &s.open_calls);
    s.calls = calls.size();
    s.call_median = quantile(calls, 0.5);
    s.call_p99 = quantile(calls, 0.99);
    s.call_max = calls.empty() ? 0 : *std::max_element(calls.begin(), calls.end());
    if (s.shown_ms >= 0 || failed_at)
        if (auto gap = control_->call(kReadMonitor, 10s); gap && gap->starts_with("ok "))
            s.longest_task = std::atof(gap->c_str() + 3);
    reset(Clock::now() + 200ms, s, "full-2-reset");
    return s;
}

void Round::reset(Clock::time_point at, Solve& s, const std::string& frame) {
    bench::Keyboard keyboard(app_->display());
    std::this_thread::sleep_until(at);
    const auto pressed = Clock::now();
    keyboard.press("ctrl+alt+r");
    const auto deadline = pressed + options_.limit;
    while (Clock::now() < deadline) {
        auto image = x_->window_image(app_->pid());
        if (image && main_view(*image)) {
            s.reset_ms = bench::ms_since(pressed);
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    keep_frame(frame);
    // Quiet from here: no more calls, the timer stopped (when the page gets
    // to it), then the web process alone.
    pinger_->stop();
    control_->send(kStopMonitor);
    const auto cpu = bench::cpu_rate(app_->pid(), 5s, 1s);
    auto web = [](const bench::CpuRate& r) {
        // The kernel keeps the first 15 characters of a process name.
        auto it = r.by_name.find("WebKitWebProces");
        return it == r.by_name.end() ? 0.0 : it->second;
    };
    s.web_cpu = web(cpu.whole);
    for (const auto& step : cpu.steps) s.web_cpu_s.push_back(web(step));
}

// ---------------------------------------------------------------- report

std::string load() {
    std::string l = support::slurp("/proc/loadavg");
    std::istringstream in(l);
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

std::string ms(double v, bool at_least = false) { return v < 0 ? "-" : fmt::format("{}{:.0f}", at_least ? ">=" : "", v); }

std::string per_second(const std::vector<double>& v) {
    std::string out;
    for (double x : v) out += fmt::format("{}{:.0f}", out.empty() ? "" : " ", x);
    return out;
}

struct Result {
    Solve full, early;
};

void print_round(const std::string& side, const Case& c, int round, const Result& r) {
    const Solve& f = r.full;
    std::printf(
        "round %d %-7s %-6s load %s: shown %s ms%s; calls median %s p99 %s max %s ms (%zu, %zu open); longest task %s "
        "ms; reset %s %s ms, web CPU %.1f ms/s [%s]; reset at 2 s %s ms, web CPU %.1f ms/s [%s]\n",
        round, c.name.c_str(), side.c_str(), load().c_str(), f.shown_ms < 0 ? "-" : ms(f.shown_ms).c_str(),
        !f.failed.empty() ? fmt::format(" (the solve failed: {})", f.failed).c_str()
        : f.shown_ms < 0  ? " (not within the limit)"
        : f.cut           ? " (cut)"
                          : "", ms(f.call_median, f.open_calls).c_str(),
        ms(f.call_p99, f.open_calls).c_str(), ms(f.call_max, f.open_calls).c_str(), f.calls, f.open_calls,
        ms(f.longest_task).c_str(), f.shown_ms >= 0 ? "after all shown" : f.failed.empty() ? "at the limit" : "after the failure", ms(f.reset_ms).c_str(), f.web_cpu, per_second(f.web_cpu_s).c_str(),
        ms(r.early.reset_ms).c_str(), r.early.web_cpu, per_second(r.early.web_cpu_s).c_str());
    std::fflush(stdout);
}

// Medians over the rounds; a value missing in any round shows as "-".
void print_table(const std::vector<std::string>& sides, const std::vector<Case>& cases,
                 std::map<std::pair<std::string, std::string>, std::vector<Result>>& results) {
    std::printf(
        "\nMedians over the rounds (ms; CPU in ms/s; '-' when a round had none within the limit, 'failed' when the\n"
        "page said that a solve failed)\n");
    std::printf("%-8s %-8s %9s %7s %7s %8s %8s %8s %8s %8s %8s\n", "case", "side", "shown", "call50", "call99",
                "callmax", "longest", "reset1", "cpu1", "reset2", "cpu2");
    for (const auto& c : cases)
        for (const auto& side : sides) {
            auto& rs = results[{c.name, side}];
            if (rs.empty()) continue;
            auto med = [&](auto get) {
                std::vector<double> v;
                for (const auto& r : rs) {
                    const double x = get(r);
                    if (x < 0) return std::string("-");
                    v.push_back(x);
                }
                return fmt::format("{:.0f}", bench::stats(v).median);
            };
            auto medf = [&](auto get) {
                std::vector<double> v;
                for (const auto& r : rs) v.push_back(get(r));
                return fmt::format("{:.1f}", bench::stats(v).median);
            };
            std::printf("%-8s %-8s %9s %7s %7s %8s %8s %8s %8s %8s %8s\n", c.name.c_str(), side.c_str(),
                        std::any_of(rs.begin(), rs.end(), [](const Result& r) { return !r.full.failed.empty(); })
                            ? "failed"
                            : med([](const Result& r) { return r.full.shown_ms; }).c_str(),
                        med([](const Result& r) { return r.full.call_median; }).c_str(),
                        med([](const Result& r) { return r.full.call_p99; }).c_str(),
                        med([](const Result& r) { return r.full.call_max; }).c_str(),
                        med([](const Result& r) { return r.full.longest_task; }).c_str(),
                        med([](const Result& r) { return r.full.reset_ms; }).c_str(),
                        medf([](const Result& r) { return r.full.web_cpu; }).c_str(),
                        med([](const Result& r) { return r.early.reset_ms; }).c_str(),
                        medf([](const Result& r) { return r.early.web_cpu; }).c_str());
        }
    std::printf(
        "shown: arrival to everything shown; call50/99/max: the page's answer to a call every 100 ms meanwhile;\n"
        "longest: a 16 ms page timer's largest lateness meanwhile; reset1, cpu1: the reset hotkey once all was\n"
        "shown, to the empty view, and the web process's CPU over the next 5 s; reset2, cpu2: the same 2 s after\n"
        "the arrival\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string names = "list60,code150,list1m,text12";
    int rounds = 1;
    Options options;
    std::optional<fs::path> app, versus;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--case") names = next();
        else if (a == "--rounds") rounds = std::max(1, std::atoi(next().c_str()));
        else if (a == "--limit") options.limit = std::chrono::seconds(std::max(1, std::atoi(next().c_str())));
        else if (a == "--delta") options.delta = std::max(1, std::atoi(next().c_str()));
        else if (a == "--cut-text") options.cut_text = next();
        else if (a == "--frames") options.frames = next();
        else if (a == "--app") app = next();
        else if (a == "--versus") versus = next();
        else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    if (!app && !support::test_app_program()) {
        std::fprintf(stderr, "the test-endpoint app is not built (-DTALLOWMERE_TEST_ENDPOINTS=ON)\n");
        return 1;
    }
    std::vector<Case> cases;
    std::istringstream list(names);
    for (std::string name; std::getline(list, name, ',');) {
        auto c = make_case(name);
        if (!c) {
            std::fprintf(stderr, "unknown case %s (list60, code150, list1m, text12, code12)\n", name.c_str());
            return 2;
        }
        std::printf("%-7s %s, answer %.0f KB\n", c->name.c_str(), c->what.c_str(), double(c->answer.size()) / 1024);
        cases.push_back(std::move(*c));
    }
    std::vector<std::pair<std::string, std::optional<fs::path>>> sides{{"app", app}};
    if (versus) sides.emplace_back("versus", versus);
    for (const auto& [name, program] : sides)
        std::printf("%-7s %s\n", name.c_str(),
                    program ? program->c_str() : support::test_app_program()->c_str());
    std::fflush(stdout);

    std::map<std::pair<std::string, std::string>, std::vector<Result>> results;
    bool all = true;
    for (int round = 1; round <= rounds; ++round)
        for (const auto& c : cases) {
            auto order = sides;
            if (round % 2 == 0) std::reverse(order.begin(), order.end());
            for (const auto& [side, program] : order) {
                const bool last = round == rounds;
                Options o = options;
                if (!last) o.frames.reset();
                const std::string prefix = fmt::format("{}-{}-", c.name, side);
                auto full = Round(c, o, program, prefix).run(std::nullopt);
                auto early = Round(c, o, program, prefix).run(2000ms);
                if (!full || !early) {
                    all = false;
                    continue;
                }
                Result r{*full, *early};
                print_round(side, c, round, r);
                results[{c.name, side}].push_back(std::move(r));
            }
        }
    std::vector<std::string> side_names;
    for (const auto& [name, program] : sides) side_names.push_back(name);
    print_table(side_names, cases, results);
    return all ? 0 : 1;
}
