// The CPU (user + system) of decoding one streamed answer of about 1.7 MB
// and emitting it as chunk events, for each provider, beside the official
// Node SDK consuming the same stream from the same loopback fake.
//
//   cmake -S . -B build -DTALLOWMERE_BUILD_BENCH=ON && cmake --build build
//   ./build/bench/bench_stream_cpu_bench [runs] [--versus PATH] [--gap US] [--serve]
//
// The fake writes each event of the answer (40 bytes of text per delta) in
// a body write of its own, in two arrivals: one event every 20 us (each
// reaches a reader on its own, so per-event wake-ups count) and a flood (as
// fast as the reader takes them; `--gap US` picks one). Each side runs
// in a child process of its own and counts its CPU from just before its
// request to the stream's end: ours is the generate pass's worker with an
// emitter that keeps each payload; the SDK's is `for await` over the stream,
// collecting the text. The text both got must be byte-identical.
//
// `--versus PATH` runs another build of this program (a build from before
// a change) in the same turns; its payloads must be byte-identical to ours.
// The sides run in turns, so a change of the machine's load hits all alike;
// the medians are of each run's ratio. `--serve` only starts the fake and
// prints its address, for profiling one child (`--consume PROVIDER URL OUT`).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "codec/json.hpp"
#include "common/answers.hpp"
#include "generation/schemas.hpp"
#include "generation/workers.hpp"

namespace fs = std::filesystem;

namespace {

constexpr size_t kAnswerBytes = 1700 * 1000;
constexpr size_t kDelta = 40;  // bytes of answer text per event
// The fake's pause before each event when they come one by one: each
// reaches the reader on its own, as on a network, at a pace still far above
// any model's.
constexpr int kPacedGapUs = 20;

// Code with quotes, line breaks and some non-ASCII text, about 1.7 MB once
// inside the record's biggest field.
std::string filler() {
    std::string out;
    const std::string lines =
        "    // totals per key → \"weights\" × values\n"
        "    for (size_t i = 0; i < n; ++i) total += weights[i] * values[i];\n"
        "    if (total > limit) { log(\"über: \" + std::to_string(total)); }\n";
    while (out.size() < kAnswerBytes) out += lines;
    return out;
}

// Pieces of about kDelta bytes, never splitting a character.
std::vector<std::string> deltas_of(const std::string& answer) {
    std::vector<std::string> out;
    for (size_t at = 0; at < answer.size();) {
        size_t end = std::min(answer.size(), at + kDelta);
        while (end < answer.size() && (static_cast<unsigned char>(answer[end]) & 0xC0) == 0x80) ++end;
        out.push_back(answer.substr(at, end - at));
        at = end;
    }
    return out;
}

support::FakeReply anthropic_reply() {
    std::vector<std::string> pieces{support::claude_head()};
    for (const auto& d : deltas_of(bench::coding_answer(filler()))) pieces.push_back(support::claude_delta(d));
    pieces.push_back(support::claude_tail());
    return support::FakeReply::stream(std::move(pieces));
}

support::FakeReply openai_reply() {
    std::vector<std::string> pieces{bench::openai_head()};
    for (const auto& d : deltas_of(bench::design_answer(filler()))) pieces.push_back(support::openai_chunk(d));
    pieces.push_back(bench::openai_tail());
    return support::FakeReply::stream(std::move(pieces));
}

double rusage_ms(int who, double* user = nullptr, double* system = nullptr) {
    rusage ru{};
    getrusage(who, &ru);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) * 1e-3; };
    if (user) *user = ms(ru.ru_utime);
    if (system) *system = ms(ru.ru_stime);
    return ms(ru.ru_utime) + ms(ru.ru_stime);
}

// Keeps every payload; the work of the page's side is not counted.
class KeepingEmitter final : public generation::Emitter {
public:
    std::expected<void, std::string> emit(std::string_view, std::string payload) override {
        payloads.push_back(std::move(payload));
        return {};
    }
    std::vector<std::string> payloads;
};

// The child: one stream through the generate pass, its CPU on stdout as
// "cpu_ms user_ms system_ms", the payloads (one a line) and the text they
// carry into files.
int consume(std::string_view provider, const std::string& url, const fs::path& out) {
    const http::Endpoints endpoints{url, url, url};
    KeepingEmitter emitter;
    emitter.payloads.reserve(1 << 16);
    const bool claude = provider == "anthropic";
    generation::SolutionSchema schema =
        claude ? generation::SolutionSchema{"", generation::get_coding_solution_schema()}
               : generation::SolutionSchema{generation::kSystemDesignSchemaName, generation::get_system_design_schema()};
    double u0 = 0, s0 = 0, u1 = 0, s1 = 0;
    rusage_ms(RUSAGE_SELF, &u0, &s0);
    auto result = rt::block_on(generation::stream_pass(
        generation::Pass::Generate, claude ? models::Provider::Anthropic : models::Provider::OpenAI, emitter,
        endpoints, claude ? "sk-ant-bench" : "sk-bench", claude ? "claude-sonnet-4-5" : "gpt-5.4", "system prompt",
        "user prompt", std::move(schema)));
    rusage_ms(RUSAGE_SELF, &u1, &s1);
    if (!result) {
        fmt::print(stderr, "stream failed: {}\n", result.error());
        return 1;
    }
    std::ofstream payloads(fs::path(out) += ".payloads", std::ios::binary);
    std::string text;
    for (const auto& p : emitter.payloads) {
        payloads << p << '\n';
        auto v = codec::parse_json(p);
        if (!v || v->kind != codec::Kind::Object || v->members.empty()) return 1;
        text += v->members.front().value.text;
    }
    std::ofstream(out, std::ios::binary) << text;
    fmt::print("{} {} {}\n", (u1 - u0) + (s1 - s0), u1 - u0, s1 - s0);
    return 0;
}

struct Cpu {
    double total = 0, user = 0, system = 0;
};

// Runs a child to its end and reads the figures it printed.
std::optional<Cpu> run_child(const std::vector<std::string>& argv, const fs::path& log) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, (fs::path(log) += ".err").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return std::nullopt;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    std::ifstream in(log);
    Cpu c;
    if (!(in >> c.total >> c.user >> c.system)) return std::nullopt;
    return c;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string load() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string_view(argv[1]) == "--consume") return consume(argv[2], argv[3], argv[4]);

    int runs = 5;
    std::string versus;
    std::vector<int> gaps{kPacedGapUs, 0};
    bool serve = false;
    for (int k = 1; k < argc; ++k) {
        std::string_view a = argv[k];
        if (a == "--versus" && k + 1 < argc) versus = argv[++k];
        else if (a == "--serve") serve = true;
        else if (a == "--gap" && k + 1 < argc) gaps = {std::max(0, std::atoi(argv[++k]))};
        else runs = std::max(1, std::atoi(argv[k]));
    }
    const fs::path consumer = fs::path(TALLOWMERE_SOURCE_DIR) / "bench" / "sdk_consumer";
    if (!serve && std::system((consumer / "install.sh").c_str()) != 0) {
        std::fprintf(stderr, "could not install the Node SDKs\n");
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / fmt::format("stream-cpu-bench-{}", ::getpid());
    fs::create_directories(dir);

    std::atomic<int> gap_us{gaps.front()};
    support::FakeHttpServer server;
    support::FakeReply claude = anthropic_reply();
    support::FakeReply gpt = openai_reply();
    claude.on_piece = gpt.on_piece = [&gap_us](size_t) {
        if (int gap = gap_us.load()) std::this_thread::sleep_for(std::chrono::microseconds(gap));
    };
    server.set_handler([&](const support::RecordedRequest& r) { return r.path == "/v1/messages" ? claude : gpt; });
    if (serve) {
        // for a profiler: the fake alone, until killed
        std::printf("%s\n", server.url().c_str());
        std::fflush(stdout);
        for (;;) pause();
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::printf("one %zu KB answer in %zu-byte deltas, one event a body write; %d runs (after one warm-up)\n",
                bench::coding_answer(filler()).size() / 1000, kDelta, runs);

    // (arrival, provider) -> side -> figures
    std::map<std::string, std::map<std::string, std::vector<double>>> cpu, ratio;
    std::vector<std::string> sides{"ours"};
    if (!versus.empty()) sides.push_back("versus");
    auto arrival = [](int gap) { return gap ? fmt::format("one event per {} us", gap) : std::string("flood"); };
    bool ok = true;
    for (int k = 0; k <= runs && ok; ++k) {
        for (int gap : gaps) {
            gap_us = gap;
            for (const std::string provider : {"anthropic", "openai"}) {
                const std::string key = fmt::format("{:9} {}", provider, arrival(gap));
                const std::string l = load();
                std::map<std::string, Cpu> got;
                for (const auto& side : sides) {
                    const std::string exe = side == "ours" ? self : versus;
                    auto c = run_child({exe, "--consume", provider, server.url(), (dir / side).string()},
                                       dir / (side + ".out"));
                    if (!c) {
                        std::fprintf(stderr, "%s failed on %s; see %s\n", side.c_str(), provider.c_str(), dir.c_str());
                        return 1;
                    }
                    got[side] = *c;
                }
                auto node = run_child(
                    {"node", (consumer / "stream.mjs").string(), provider, server.url(), (dir / "node").string()},
                    dir / "node.out");
                if (!node) {
                    std::fprintf(stderr, "node failed on %s; see %s\n", provider.c_str(), dir.c_str());
                    return 1;
                }
                const std::string node_text = slurp(dir / "node");
                for (const auto& side : sides)
                    if (slurp(dir / side) != node_text) {
                        std::fprintf(stderr, "%s: the text of %s differs from the SDK's\n", provider.c_str(),
                                     side.c_str());
                        ok = false;
                    }
                if (!versus.empty() && slurp(dir / "ours.payloads") != slurp(dir / "versus.payloads")) {
                    std::fprintf(stderr, "%s: the payloads differ from the other build's\n", provider.c_str());
                    ok = false;
                }
                if (k == 0) continue;
                std::string line = fmt::format("run {} {} (load {}): node {:.1f} ms", k, key, l, node->total);
                cpu[key]["node"].push_back(node->total);
                for (const auto& side : sides) {
                    const Cpu& c = got[side];
                    cpu[key][side].push_back(c.total);
                    ratio[key][side].push_back(c.total / node->total);
                    line += fmt::format(" | {} {:.1f} ms (user {:.1f}, sys {:.1f}) = {:.3f}x", side, c.total, c.user,
                                        c.system, c.total / node->total);
                }
                std::printf("%s\n", line.c_str());
                std::fflush(stdout);
            }
        }
    }
    std::printf("medians (the ratio's is of each run's ratio):\n");
    for (auto& [key, sides_cpu] : cpu) {
        std::string line = fmt::format("  {}: node {:.1f} ms", key, median(sides_cpu["node"]));
        for (const auto& side : sides)
            line += fmt::format(" | {} {:.1f} ms = {:.3f}x of the SDK's", side, median(sides_cpu[side]),
                                median(ratio[key][side]));
        std::printf("%s\n", line.c_str());
    }
    std::printf("text byte-identical to the SDK's%s: %s\n", versus.empty() ? "" : ", payloads to the other build's",
                ok ? "yes" : "NO");
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
