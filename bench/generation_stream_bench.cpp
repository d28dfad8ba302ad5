// A 1 MiB answer streamed by a loopback fake of the Anthropic API in 50-byte
// text deltas, one event per body piece, through the generate pass's
// Anthropic worker to an emitter: how long from the fake writing a delta's
// bytes to the matching "generate:chunk" emit, and how much CPU the worker
// spends on the stream.
//
//   cmake -S . -B build -DTALLOWMERE_BUILD_BENCH=ON && cmake --build build
//   ./build/bench/bench_generation_stream_bench
//
// Paced: the fake writes a piece only once the previous one has been
// emitted, so each figure is the bare per-chunk latency (loopback, HTTP
// read, event decoding, payload, emit) plus the event stream's read gap: a
// piece that comes within a millisecond of the last waits out the rest of
// it, which here is every piece. Free: the fake writes as fast as it can;
// the latency then includes any queueing behind earlier pieces.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "codec/json.hpp"
#include "generation/schemas.hpp"
#include "generation/workers.hpp"
#include "support/fake_http.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kAnswerBytes = 1 << 20;
constexpr size_t kDelta = 50;

double thread_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double process_cpu_s() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return s(ru.ru_utime) + s(ru.ru_stime);
}

std::string json_string(std::string_view s) {
    codec::Writer w;
    w.string(s);
    return w.take();
}

// {"code": "…"} of 1 MiB, cut into 50-byte deltas, each its own SSE event.
std::vector<std::string> stream_pieces() {
    std::string answer = "{\"code\": \"";
    const std::string line = "for (size_t i = 0; i < n; ++i) total += v[i]; ";
    while (answer.size() + 2 < kAnswerBytes) answer += line;
    answer.resize(kAnswerBytes - 2);
    answer += "\"}";
    std::vector<std::string> pieces;
    for (size_t at = 0; at < answer.size(); at += kDelta)
        pieces.push_back(fmt::format(
            "event: content_block_delta\ndata: {{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{{\"type\":"
            "\"text_delta\",\"text\":{}}}}}\n\n",
            json_string(answer.substr(at, kDelta))));
    pieces.front() = "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"id\":\"m\"}}\n\n"
                     "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0}\n\n" +
                     pieces.front();
    pieces.back() += "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n"
                     "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
    return pieces;
}

// Stamps each emit; piece i of the body carries delta i.
class StampingEmitter final : public generation::Emitter {
public:
    explicit StampingEmitter(size_t n) : at(n) {}
    std::expected<void, std::string> emit(std::string_view, std::string payload) override {
        const size_t k = count.load(std::memory_order_relaxed);
        at[k] = Clock::now();
        // CPU clock reads are system calls: only at the ends
        if (k == 0) cpu_first = thread_cpu_s();
        if (k + 1 == at.size()) cpu_last = thread_cpu_s();
        bytes += payload.size();
        count.store(k + 1, std::memory_order_release);
        if (after) after();
        return {};
    }
    std::vector<Clock::time_point> at;
    std::atomic<size_t> count{0};
    double cpu_first = 0, cpu_last = 0;
    size_t bytes = 0;
    std::function<void()> after;
};

struct Run {
    std::vector<double> latency_us;
    double fake_send_s = 0;
    double total_s = 0;
    double process_cpu = 0;
    double fake_cpu = 0;
    double worker_thread_cpu = 0;
};

Run stream_once(bool paced) {
    support::FakeHttpServer server;
    const http::Endpoints endpoints{server.url(), server.url(), server.url()};
    auto pieces = stream_pieces();
    const size_t n = pieces.size();

    std::vector<Clock::time_point> sent(n);
    double fake_cpu_first = 0, fake_cpu_last = 0;
    auto reply = support::FakeReply::stream(std::move(pieces));
    if (paced) reply.gated();
    reply.on_piece = [&](size_t k) {
        sent[k] = Clock::now();
        if (k == 0) fake_cpu_first = thread_cpu_s();
        if (k + 1 == n) fake_cpu_last = thread_cpu_s();
    };
    server.enqueue(std::move(reply));

    StampingEmitter emitter(n);
    if (paced) emitter.after = [&] { server.release(); };

    const double cpu0 = process_cpu_s();
    const auto t0 = Clock::now();
    auto result = rt::block_on(generation::stream_pass(generation::Pass::Generate, models::Provider::Anthropic, emitter,
                                                       endpoints, "sk-ant-bench", "claude-sonnet-4-5", "system", "user",
                                                       {"", generation::get_coding_solution_schema()}));
    const auto t1 = Clock::now();
    const double cpu1 = process_cpu_s();
    if (!result || emitter.count != n) {
        fmt::print(stderr, "stream failed: {} ({} of {} emits)\n", result ? "" : result.error(), emitter.count.load(),
                   n);
        std::abort();
    }

    Run r;
    r.latency_us.reserve(n);
    for (size_t k = 0; k < n; ++k)
        r.latency_us.push_back(std::chrono::duration<double, std::micro>(emitter.at[k] - sent[k]).count());
    r.fake_send_s = std::chrono::duration<double>(sent[n - 1] - sent[0]).count();
    r.total_s = std::chrono::duration<double>(t1 - t0).count();
    r.process_cpu = cpu1 - cpu0;
    r.fake_cpu = fake_cpu_last - fake_cpu_first;
    r.worker_thread_cpu = emitter.cpu_last - emitter.cpu_first;
    return r;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void report(benchmark::State& state, bool paced) {
    Run last;
    for (auto _ : state) {
        last = stream_once(paced);
        state.SetIterationTime(last.total_s);
    }
    const double n = double(last.latency_us.size());
    state.counters["chunks"] = n;
    state.counters["lat_median_us"] = percentile(last.latency_us, 0.5);
    state.counters["lat_p99_us"] = percentile(last.latency_us, 0.99);
    state.counters["fake_send_ms"] = last.fake_send_s * 1e3;
    state.counters["total_ms"] = last.total_s * 1e3;
    state.counters["proc_cpu_ms"] = last.process_cpu * 1e3;
    state.counters["fake_cpu_ms"] = last.fake_cpu * 1e3;
    // the worker's stream thread between the first and the last emit: HTTP
    // reads, event decoding, payload building and the emit itself
    state.counters["worker_cpu_ms"] = last.worker_thread_cpu * 1e3;
    state.counters["worker_cpu_per_chunk_us"] = last.worker_thread_cpu * 1e6 / n;
}

void BM_StreamPaced(benchmark::State& state) { report(state, true); }
void BM_StreamFree(benchmark::State& state) { report(state, false); }

}  // namespace

BENCHMARK(BM_StreamPaced)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StreamFree)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
