#include "generation/commands.hpp"

// g++ 12 wrongly reports -Wmismatched-new-delete for coroutine frames that
// come from Asio's own frame operator new and go back to its operator delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <cmath>

#include <fmt/format.h>

#include "codec/json.hpp"
#include "codec/record.hpp"
#include "generation/schemas.hpp"
#include "generation/workers.hpp"
#include "logging/log.hpp"
#include "models/selection.hpp"
#include "util/text.hpp"

namespace generation {

// ---------------------------------------------------------------- rate limit

LastGenerateRequest LAST_GENERATE_REQUEST;

std::expected<void, std::string> check_rate_limit() {
    std::lock_guard lock(LAST_GENERATE_REQUEST.mutex);
    const rt::Clock::time_point now = rt::mono_now();
    if (LAST_GENERATE_REQUEST.at) {
        const auto elapsed = now - *LAST_GENERATE_REQUEST.at;
        if (elapsed < kGenerateRateWindow) {
            const double remaining = std::chrono::duration<double>(kGenerateRateWindow - elapsed).count();
            const auto n = static_cast<int>(std::ceil(remaining));
            return std::unexpected(fmt::format("Rate limit: Please wait {} second{} before generating again", n,
                                               n == 1 ? "" : "s"));
        }
    }
    LAST_GENERATE_REQUEST.at = now;
    return {};
}

// ---------------------------------------------------------------- helpers

std::string_view reply_preview(std::string_view reply) { return util::utf8_prefix(reply, 500); }

namespace {

constexpr std::string_view kProviderClaude = "claude";
constexpr std::string_view kProviderOpenAI = "openai";

std::string_view provider_name(models::Provider p) {
    return p == models::Provider::Anthropic ? kProviderClaude : kProviderOpenAI;
}

// The key of the model's provider, or the message that asks for one (the
// resolver's own text is dropped: it says where keys were looked for).
std::expected<std::string, std::string> key_for(const std::string& model) {
    const models::Provider p = models::provider_of(model);
    auto key = models::resolve_key(p);
    if (key) return std::move(*key);
    if (p == models::Provider::Anthropic)
        return std::unexpected(fmt::format(
            "Claude API key required for model '{}'. Add it in Settings → LLM → Claude API Key.", model));
    return std::unexpected(
        fmt::format("OpenAI API key required for model '{}'. Add it in Settings → LLM → OpenAI API Key.", model));
}

// What one pass needs of the shared fallback skeleton.
struct PassSpec {
    std::string_view status_event;
    // generate logs the two ways a fallback can be skipped; debug and enhance only answer
    bool log_skipped_fallback;
};

std::string status_payload(std::string_view fallback, std::string_view primary, std::string_view error) {
    codec::Writer w;
    w.begin_object();
    w.key("phase");
    w.string("fallback");
    w.key("model");
    w.string(fallback);
    w.key("primary_model");
    w.string(primary);
    w.key("error");
    w.string(error);
    w.end_object();
    return w.take();
}

// What a pass's attempts gave: the reply, and the key of the attempt that
// gave it (texts quoting the reply mask it).
struct PassReply {
    WorkerResult text;
    std::string key;
};

// The first attempt, then at most one fallback. `attempt(key, model)` runs
// the worker of that model's provider and yields its WorkerResult.
template <class Attempt>
rt::Task<PassReply> run_with_fallback(const PassSpec& spec, Emitter& emitter, const std::string& model,
                                      const std::string& key, Attempt attempt) {
    WorkerResult first = co_await attempt(key, model);
    if (first) co_return PassReply{std::move(first), key};
    const std::string& error = first.error();

    if (!models::is_retryable_error(error)) co_return PassReply{std::move(first), key};
    std::optional<std::string> fallback = models::get_fallback_model(model);
    if (!fallback) {
        if (spec.log_skipped_fallback)
            logx::warn(kLog, "Primary model '{}' failed and no fallback configured", model);
        co_return PassReply{std::move(first), key};
    }
    const models::Provider provider = models::provider_of(*fallback);
    auto fallback_key = models::resolve_key(provider);
    if (!fallback_key) {
        if (spec.log_skipped_fallback)
            logx::warn(kLog,
                       "Primary model '{}' failed and no API key for fallback provider '{}'; propagating error",
                       model, provider_name(provider));
        co_return PassReply{std::move(first), key};
    }
    logx::warn(kLog, "Primary model '{}' failed ({}), falling back to '{}'", model, error, *fallback);
    (void)emitter.emit(spec.status_event, status_payload(*fallback, model, error));
    WorkerResult second = co_await attempt(*fallback_key, *fallback);
    co_return PassReply{std::move(second), std::move(*fallback_key)};
}

// The reply read as Record; the error quotes the reply, masked as a server's
// text is (`key` sent the request).
template <class Record>
std::expected<Record, std::string> read_reply(const PassReply& reply, std::string_view what) {
    const std::string& text = *reply.text;
    auto record = codec::from_json<Record>(text);
    if (!record)
        return std::unexpected(util::mask_secrets(
            fmt::format("Failed to parse {}: {}. Content: {}", what, record.error().display(), reply_preview(text)),
            {reply.key}));
    return std::move(*record);
}

}  // namespace

// ---------------------------------------------------------------- generate

rt::Task<CommandResult> generate_solution(GenerateSolutionArgs args, const http::Endpoints& endpoints,
                                          Emitter& emitter) {
    if (auto ok = check_rate_limit(); !ok) co_return std::unexpected(std::move(ok.error()));
    auto key = key_for(args.model);
    if (!key) co_return std::unexpected(std::move(key.error()));

    auto system = args.mode.system_prompt(args.language, args.programming_language, args.design_level,
                                          args.verbosity);
    if (!system) co_return std::unexpected(std::move(system.error()));
    const std::string user = build_user_prompt(args.problem);
    const SolutionSchema schema = solution_schema_for(args.mode, args.verbosity);

    static constexpr PassSpec spec{kGenerateStatusEvent, true};
    auto attempt = [&](const std::string& k, const std::string& m) -> rt::Task<WorkerResult> {
        // the kept schema serves a fallback too: each attempt sends a copy
        return stream_pass(Pass::Generate, models::provider_of(m), emitter, endpoints, k, m, *system, user, schema);
    };
    PassReply reply = co_await run_with_fallback(spec, emitter, args.model, *key, attempt);
    if (!reply.text) co_return std::unexpected(std::move(reply.text.error()));

    logx::debug(kLog, "LLM Response (first 1000 chars): {}",
                util::mask_secrets(util::utf8_first_chars(*reply.text, 1000), {reply.key}));
    if (args.mode == Mode::Coding) {
        auto solution = read_reply<CodingSolution>(reply, "coding solution");
        if (!solution) co_return std::unexpected(std::move(solution.error()));
        co_return GeneratedSolution{std::move(*solution)};
    }
    auto solution = read_reply<SystemDesignSolution>(reply, "system design solution");
    if (!solution) co_return std::unexpected(std::move(solution.error()));
    co_return GeneratedSolution{std::move(*solution)};
}

// ---------------------------------------------------------------- debug and enhance

namespace {

std::expected<std::string, std::string> render_system(const prompts::LazyTemplate& tpl, const prompts::Vars& vars,
                                                       std::string_view failure) {
    auto text = tpl->render_template(tpl->system.content, vars);
    if (!text) return std::unexpected(fmt::format("Failed to render {} prompt: {}", failure, text.error().display()));
    return std::move(*text);
}

}  // namespace

rt::Task<CommandResult> debug_solution(DebugSolutionArgs args, const http::Endpoints& endpoints, Emitter& emitter) {
    if (auto ok = check_rate_limit(); !ok) co_return std::unexpected(std::move(ok.error()));
    auto key = key_for(args.model);
    if (!key) co_return std::unexpected(std::move(key.error()));

    auto system = render_system(prompts::CODING_DEBUG,
                                prompts::create_generation_vars(args.language, args.programming_language), "debug");
    if (!system) co_return std::unexpected(std::move(system.error()));
    const std::string user = build_debug_user_prompt(args.previous_solution, args.new_problem);

    static constexpr PassSpec spec{kDebugStatusEvent, false};
    const SolutionSchema schema = full_solution_schema(Mode::Coding);
    auto attempt = [&](const std::string& k, const std::string& m) -> rt::Task<WorkerResult> {
        return stream_pass(Pass::Debug, models::provider_of(m), emitter, endpoints, k, m, *system, user, schema);
    };
    PassReply reply = co_await run_with_fallback(spec, emitter, args.model, *key, attempt);
    if (!reply.text) co_return std::unexpected(std::move(reply.text.error()));

    auto solution = read_reply<CodingSolution>(reply, "debug solution");
    if (!solution) co_return std::unexpected(std::move(solution.error()));
    co_return GeneratedSolution{std::move(*solution)};
}

rt::Task<CommandResult> enhance_solution(EnhanceSolutionArgs args, const http::Endpoints& endpoints,
                                         Emitter& emitter) {
    if (auto ok = check_rate_limit(); !ok) co_return std::unexpected(std::move(ok.error()));
    auto key = key_for(args.model);
    if (!key) co_return std::unexpected(std::move(key.error()));

    auto system = render_system(prompts::DESIGN_ENHANCE,
                                prompts::create_design_generation_vars(args.language, args.design_level), "enhance");
    if (!system) co_return std::unexpected(std::move(system.error()));
    const std::string user = build_enhance_user_prompt(args.previous_solution, args.new_problem);

    static constexpr PassSpec spec{kEnhanceStatusEvent, false};
    const SolutionSchema schema = full_solution_schema(Mode::SystemDesign);
    auto attempt = [&](const std::string& k, const std::string& m) -> rt::Task<WorkerResult> {
        return stream_pass(Pass::Enhance, models::provider_of(m), emitter, endpoints, k, m, *system, user, schema);
    };
    PassReply reply = co_await run_with_fallback(spec, emitter, args.model, *key, attempt);
    if (!reply.text) co_return std::unexpected(std::move(reply.text.error()));

    auto solution = read_reply<SystemDesignSolution>(reply, "enhanced solution");
    if (!solution) co_return std::unexpected(std::move(solution.error()));
    co_return GeneratedSolution{std::move(*solution)};
}

}  // namespace generation
