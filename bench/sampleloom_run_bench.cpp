// A whole sampleloom run (6 coding demos over the Anthropic path, 24
// system-design demos over the OpenAI path, -j 4) against a loopback fake
// that streams 100 KB answers in small deltas, beside the official Node
// SDKs consuming the same 30 streams with the same concurrency (collecting
// the text, reading it as JSON, writing it pretty-printed). Reports each
// side's CPU time (user + system of the child process) and wall time, and
// their ratio.
//
//   cmake -S . -B build -DTALLOWMERE_BUILD_BENCH=ON -DTALLOWMERE_TEST_ENDPOINTS=ON
//   cmake --build build --target bench_sampleloom_run_bench
//   ./build/bench/bench_sampleloom_run_bench [runs]
//
// The Node side's SDKs are installed on first use into bench/sdk_consumer
// (npm, @anthropic-ai/sdk and openai@6).
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/answers.hpp"

namespace fs = std::filesystem;

namespace {

constexpr size_t kAnswerBytes = 100 * 1024;
constexpr size_t kDelta = 40;          // bytes of answer per streamed event
constexpr size_t kEventsPerPiece = 8;  // events per body write of the fake

// About 100 KB of answer text inside the record's biggest field.
std::string filler() {
    std::string out;
    const std::string line = "for (size_t i = 0; i < n; ++i) total += weights[i] * values[i];\n";
    while (out.size() < kAnswerBytes) out += line;
    return out;
}

std::vector<std::string> deltas_of(const std::string& answer) {
    std::vector<std::string> out;
    for (size_t k = 0; k < answer.size(); k += kDelta) out.push_back(answer.substr(k, kDelta));
    return out;
}

support::FakeReply grouped(std::vector<std::string> events, std::string head, std::string tail) {
    std::vector<std::string> pieces{std::move(head)};
    for (size_t k = 0; k < events.size(); k += kEventsPerPiece) {
        std::string piece;
        for (size_t j = k; j < std::min(events.size(), k + kEventsPerPiece); ++j) piece += events[j];
        pieces.push_back(std::move(piece));
    }
    pieces.push_back(std::move(tail));
    return support::FakeReply::stream(std::move(pieces));
}

support::FakeReply anthropic_reply() {
    std::vector<std::string> events;
    for (const auto& d : deltas_of(bench::coding_answer(filler()))) events.push_back(support::claude_delta(d));
    return grouped(std::move(events), support::claude_head(), support::claude_tail());
}

support::FakeReply openai_reply() {
    std::vector<std::string> events;
    for (const auto& d : deltas_of(bench::design_answer(filler()))) events.push_back(support::openai_chunk(d));
    return grouped(std::move(events), bench::openai_head(), bench::openai_tail());
}

struct Usage {
    int status = -1;
    double cpu = 0, wall = 0;
};

// Runs a command to its end with its output in `log`; its CPU from wait4.
Usage measure(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, const fs::path& log) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    Usage u;
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data()) != 0) return u;
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    u.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    u.cpu = s(ru.ru_utime) + s(ru.ru_stime);
    u.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return u;
}

std::string demo_list() {
    std::string yaml = "coding:\n";
    for (int k = 0; k < 6; ++k) yaml += fmt::format("  - {{id: c{0}, title: Coding {0}, description: Solve {0}.}}\n", k);
    yaml += "system_design:\n";
    for (int k = 0; k < 24; ++k) yaml += fmt::format("  - {{id: d{0}, title: Design {0}, description: Build {0}.}}\n", k);
    return yaml;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path consumer = fs::path(TALLOWMERE_SOURCE_DIR) / "bench" / "sdk_consumer";
    if (std::system((consumer / "install.sh").c_str()) != 0) {
        std::fprintf(stderr, "could not install the Node SDKs\n");
        return 1;
    }

    // sampleloom copied beside a catalogue whose coding model is an
    // Anthropic one and whose design model an OpenAI one
    const fs::path dir = fs::temp_directory_path() / fmt::format("sampleloom-bench-{}", ::getpid());
    fs::create_directories(dir / "bin");
    fs::copy_file(SAMPLELOOM_TEST_PROGRAM, dir / "bin" / "sampleloom", fs::copy_options::overwrite_existing);
    std::ifstream in(fs::path(TALLOWMERE_SOURCE_DIR) / "models.yaml");
    std::string catalogue((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    catalogue = std::regex_replace(catalogue, std::regex(R"((coding_mode:\s*\n\s*primary:\s*)\S+)"), "$1claude-sonnet-4-5");
    catalogue = std::regex_replace(catalogue, std::regex(R"((system_design_mode:\s*\n\s*primary:\s*)\S+)"), "$1gpt-5.4");
    std::ofstream(dir / "bin" / "models.yaml") << catalogue;
    std::ofstream(dir / "demo_problems.yaml") << demo_list();

    support::FakeHttpServer server;
    const support::FakeReply claude = anthropic_reply();
    const support::FakeReply gpt = openai_reply();
    server.set_handler([&](const support::RecordedRequest& r) { return r.path == "/v1/messages" ? claude : gpt; });
    const std::vector<std::string> env = {"ANTHROPIC_API_KEY=sk-ant-bench", "OPENAI_API_KEY=sk-bench",
                                          "TALLOWMERE_TEST_ANTHROPIC_URL=" + server.url(),
                                          "TALLOWMERE_TEST_OPENAI_URL=" + server.url()};
    std::printf("30 streams of %zu KB answers in %zu-byte deltas, -j 4, %d runs each (after one warm-up)\n",
                kAnswerBytes / 1024, kDelta, runs);

    std::vector<double> ours_cpu, ours_wall, node_cpu, node_wall, ratio;
    for (int k = 0; k <= runs; ++k) {
        fs::remove_all(dir / "out");
        Usage ours = measure({(dir / "bin" / "sampleloom").string(), "-j", "4", "--manifest",
                              (dir / "demo_problems.yaml").string(), "--output", (dir / "out").string()},
                             env, dir / "sampleloom.log");
        Usage node = measure({"node", (consumer / "consume.mjs").string(), server.url(), (dir / "node-out").string(),
                              "6", "24", "4"},
                             {}, dir / "node.log");
        if (ours.status != 0 || node.status != 0) {
            std::fprintf(stderr, "a run failed (sampleloom %d, node %d); see %s\n", ours.status, node.status,
                         dir.c_str());
            return 1;
        }
        if (k == 0) continue;
        ours_cpu.push_back(ours.cpu);
        ours_wall.push_back(ours.wall);
        node_cpu.push_back(node.cpu);
        node_wall.push_back(node.wall);
        ratio.push_back(ours.cpu / node.cpu);
        std::printf("run %d: sampleloom cpu %.3f s (wall %.2f s) | node SDKs cpu %.3f s (wall %.2f s) | ratio %.3f\n", k,
                    ours.cpu, ours.wall, node.cpu, node.wall, ours.cpu / node.cpu);
    }
    std::printf("median: sampleloom cpu %.3f s, node SDKs cpu %.3f s, cpu ratio sampleloom/node %.3f "
                "(wall %.2f s vs %.2f s; sampleloom's includes its 200 ms start stagger)\n",
                median(ours_cpu), median(node_cpu), median(ratio), median(ours_wall), median(node_wall));
    fs::remove_all(dir);
    return 0;
}
