// CPU of masking the secrets a request sent in what a server sends back:
// a multi-megabyte proxy error page (HTML with entities, escapes and no
// secret) masked whole, and summarised for an error text.
//
//   ./build/bench/bench_masking_bench
#include <benchmark/benchmark.h>

#include <string>

#include "auth/session.hpp"
#include "support/secrets.hpp"
#include "util/text.hpp"

namespace {

const std::string kToken = "rt_live_Q3w8E1r6T4y9U2i7O5p0AsDfGhJk";
const std::string kCode = "ac_Zm4Xn7Cb2Vl9Kj1Hg6Fd3Sa8Pq5Wr0";

// About `bytes` of a proxy's error page: markup, text, entities, a JSON
// blob with escapes and a query string with %XX.
std::string error_page(size_t bytes, bool html = true) {
    std::string out =
        html ? "<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head><body>\n" : "upstream error\n";
    const std::string row =
        "<p class=\"detail\">upstream &quot;api&quot; said: {\"error\":\"bad \\u0022request\\u0022 \\/v1\"} "
        "&amp; retried GET /v1/messages?x=%2Fa%20b&amp;n=7 &#8212; trace 9f8e7d6c5b4a</p>\n";
    while (out.size() < bytes) out += row;
    return out + "</body></html>\n";
}

void BM_MaskWholeBody(benchmark::State& state) {
    const std::string body = error_page(static_cast<size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        if (state.range(1) == 1) benchmark::DoNotOptimize(util::mask_secrets(body, {support::kCanaryClaudeKey}));
        else benchmark::DoNotOptimize(util::mask_secrets(body, {support::kCanaryClaudeKey, kToken, kCode}));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_MaskWholeBody)->Args({4, 1})->Args({4, 3})->Unit(benchmark::kMillisecond);

void BM_SummarizeErrorBody(benchmark::State& state) {
    const std::string body = error_page(static_cast<size_t>(state.range(0)) << 20);
    for (auto _ : state) benchmark::DoNotOptimize(auth::summarize_error_body(body, {kToken, kCode}));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_SummarizeErrorBody)->Arg(4)->Unit(benchmark::kMillisecond);

// The same rows as plain text: the collapsed text is cut.
void BM_SummarizePlainBody(benchmark::State& state) {
    const std::string body = error_page(static_cast<size_t>(state.range(0)) << 20, false);
    for (auto _ : state) benchmark::DoNotOptimize(auth::summarize_error_body(body, {kToken, kCode}));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_SummarizePlainBody)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
