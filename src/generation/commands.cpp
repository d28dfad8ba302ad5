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

// What sets a pass apart in the steps the three share.
struct PassSpec {
    Pass pass;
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

// What a pass sends: its two prompts and the schema of the reply.
struct PassPrompts {
    std::string system;
    std::string user;
    SolutionSchema schema;
};

// The steps the three passes share, in this order: the rate limit, the key,
// the prompts (`make_prompts()` yields PassPrompts or an error text), the
// first attempt and at most one fallback. Answers the reply that came, or
// the first error.
template <class MakePrompts>
rt::Task<std::expected<PassReply, std::string>> run_pass(const PassSpec& spec, const std::string& model,
                                                         const http::Endpoints& endpoints, Emitter& emitter,
                                                         MakePrompts make_prompts) {
    if (auto ok = check_rate_limit(); !ok) co_return std::unexpected(std::move(ok.error()));
    auto key = key_for(model);
    if (!key) co_return std::unexpected(std::move(key.error()));
    std::expected<PassPrompts, std::string> sent = make_prompts();
    if (!sent) co_return std::unexpected(std::move(sent.error()));

    auto attempt = [&](const std::string& k, const std::string& m) -> rt::Task<WorkerResult> {
        // the kept prompts and schema serve a fallback too: each attempt sends copies
        return stream_pass(spec.pass, models::provider_of(m), emitter, endpoints, k, m, sent->system, sent->user,
                           sent->schema);
    };
    PassReply reply = co_await run_with_fallback(spec, emitter, model, *key, attempt);
    if (!reply.text) co_return std::unexpected(std::move(reply.text.error()));
    co_return std::move(reply);
}

}  // namespace

// ---------------------------------------------------------------- generate

rt::Task<CommandResult> generate_solution(GenerateSolutionArgs args, const http::Endpoints& endpoints,
                                          Emitter& emitter) {
    static constexpr PassSpec spec{Pass::Generate, kGenerateStatusEvent, true};
    auto make_prompts = [&]() -> std::expected<PassPrompts, std::string> {
        auto system =
            args.mode.system_prompt(args.language, args.programming_language, args.design_level, args.verbosity);
        if (!system) return std::unexpected(std::move(system.error()));
        return PassPrompts{std::move(*system), build_user_prompt(args.problem),
                           solution_schema_for(args.mode, args.verbosity)};
    };
    auto reply = co_await run_pass(spec, args.model, endpoints, emitter, make_prompts);
    if (!reply) co_return std::unexpected(std::move(reply.error()));

    logx::debug(kLog, "LLM Response (first 1000 chars): {}",
                util::mask_secrets(util::utf8_first_chars(*reply->text, 1000), {reply->key}));
    if (args.mode == Mode::Coding) {
        auto solution = read_reply<CodingSolution>(*reply, "coding solution");
        if (!solution) co_return std::unexpected(std::move(solution.error()));
        co_return GeneratedSolution{std::move(*solution)};
    }
    auto solution = read_reply<SystemDesignSolution>(*reply, "system design solution");
    if (!solution) co_return std::unexpected(std::move(solution.error()));
    co_return GeneratedSolution{std::move(*solution)};
}

// ---------------------------------------------------------------- debug and enhance

namespace {

// A pass that revises an earlier answer (`Record`) for a new problem: debug
// and enhance differ only in this data.
template <class Args, class Record>
struct Revision {
    PassSpec spec;
    const prompts::LazyTemplate* system;
    prompts::Vars (*vars)(const Args& args);
    std::string_view render_failure;  // "Failed to render {} prompt: {}"
    std::string (*user_prompt)(const Record& previous, const extraction::ProblemExtraction& problem);
    Mode mode;               // whose full schema the reply follows
    std::string_view label;  // "Failed to parse {}: {}. Content: {}"
};

constexpr Revision<DebugSolutionArgs, CodingSolution> kDebugPass{
    {Pass::Debug, kDebugStatusEvent, false},
    &prompts::CODING_DEBUG,
    [](const DebugSolutionArgs& a) { return prompts::create_generation_vars(a.language, a.programming_language); },
    "debug",
    &build_debug_user_prompt,
    Mode::Coding,
    "debug solution",
};

constexpr Revision<EnhanceSolutionArgs, SystemDesignSolution> kEnhancePass{
    {Pass::Enhance, kEnhanceStatusEvent, false},
    &prompts::DESIGN_ENHANCE,
    [](const EnhanceSolutionArgs& a) { return prompts::create_design_generation_vars(a.language, a.design_level); },
    "enhance",
    &build_enhance_user_prompt,
    Mode::SystemDesign,
    "enhanced solution",
};

template <class Args, class Record>
rt::Task<CommandResult> revise(const Revision<Args, Record>& pass, Args args, const http::Endpoints& endpoints,
                               Emitter& emitter) {
    auto make_prompts = [&]() -> std::expected<PassPrompts, std::string> {
        const prompts::LazyTemplate& tpl = *pass.system;
        auto system = tpl->render_template(tpl->system.content, pass.vars(args));
        if (!system)
            return std::unexpected(
                fmt::format("Failed to render {} prompt: {}", pass.render_failure, system.error().display()));
        return PassPrompts{std::move(*system), pass.user_prompt(args.previous_solution, args.new_problem),
                           full_solution_schema(pass.mode)};
    };
    auto reply = co_await run_pass(pass.spec, args.model, endpoints, emitter, make_prompts);
    if (!reply) co_return std::unexpected(std::move(reply.error()));

    auto solution = read_reply<Record>(*reply, pass.label);
    if (!solution) co_return std::unexpected(std::move(solution.error()));
    co_return GeneratedSolution{std::move(*solution)};
}

}  // namespace

rt::Task<CommandResult> debug_solution(DebugSolutionArgs args, const http::Endpoints& endpoints, Emitter& emitter) {
    return revise(kDebugPass, std::move(args), endpoints, emitter);
}

rt::Task<CommandResult> enhance_solution(EnhanceSolutionArgs args, const http::Endpoints& endpoints, Emitter& emitter) {
    return revise(kEnhancePass, std::move(args), endpoints, emitter);
}

}  // namespace generation
