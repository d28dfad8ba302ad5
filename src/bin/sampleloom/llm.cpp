/*
 * Runs one streamed model call and measures it. The model id picks the provider's core, which gets
 * a callback that records when the first chunk arrives. Once the core has finished, its text and
 * the two times are joined into one answer; on failure the error text alone is returned and the
 * times are dropped.
 */
#include "bin/sampleloom/llm.hpp"

#include <atomic>
#include <cstdint>

#include "generation/workers.hpp"

namespace sampleloom {

namespace {

using Clock = std::chrono::steady_clock;

// Lives on the call's frame; the callback only points at it.
struct FirstToken {
    Clock::time_point start;
    std::atomic<bool> seen{false};
    std::atomic<uint64_t> nanos{0};

    void mark() {
        // exchange returns the old value, so the first chunk alone gets past this line and later
        // ones leave the time untouched.
        if (seen.exchange(true)) return;
        nanos.store(static_cast<uint64_t>(std::chrono::nanoseconds(Clock::now() - start).count()),
                    std::memory_order_relaxed);
    }
};

}  // namespace

double seconds(std::chrono::nanoseconds d) {
    // Splitting keeps the fraction exact to the nanosecond before the division: 2,500,000,000 ns
    // becomes 2 whole seconds plus 500,000,000 / 1e9, which is 2.5.
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
    return static_cast<double>(whole.count()) + static_cast<double>((d - whole).count()) / 1e9;
}

bool is_claude_model(std::string_view model) { return model.starts_with("claude-"); }

rt::Task<std::expected<LlmAnswer, std::string>> call_llm(const http::Endpoints& endpoints, std::string api_key,
                                                          std::string model, std::string system_prompt,
                                                          std::string user_prompt, std::string schema_name,
                                                          codec::Value schema) {
    // Held in the coroutine's frame, so it outlives the awaits below, during which the callback
    // writes to it.
    FirstToken first;
    first.start = Clock::now();
    // one pointer: fits the callback's small buffer, so no allocation either
    generation::ChunkCallback on_chunk = [state = &first](std::string_view) { state->mark(); };

    generation::WorkerResult answer;
    if (is_claude_model(model)) {
        // built before the await: g++ 12 mishandles temporaries made inside one
        std::optional<codec::Value> claude_schema(std::move(schema));
        answer = co_await generation::generate_with_claude_core_inner(endpoints, std::move(api_key), std::move(model),
                                                                      std::move(system_prompt),
                                                                      std::move(user_prompt), std::move(claude_schema),
                                                                      std::move(on_chunk));
    } else {
        // This path alone passes on the schema name; the Claude core takes none.
        answer = co_await generation::generate_with_openai_core_inner(endpoints, std::move(api_key), std::move(model),
                                                                      std::move(system_prompt),
                                                                      std::move(user_prompt), std::move(schema_name),
                                                                      std::move(schema), std::move(on_chunk));
    }
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    CallTiming timing;
    timing.total = Clock::now() - first.start;
    // Still 0 when no chunk came, so a zero here means "no first token", not an instant one.
    timing.ttft = std::chrono::nanoseconds(first.nanos.load(std::memory_order_relaxed));
    co_return LlmAnswer{std::move(*answer), timing};
}

}  // namespace sampleloom
