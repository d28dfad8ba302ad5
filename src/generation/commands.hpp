// The generate, debug and enhance commands: rate limit, provider and key,
// prompts, the streaming worker, one fallback to the catalogue's fallback
// model on a transient failure, and the reply read as a solution record.
//
// The bodies are coroutines for the run time (rt::spawn_task / co_await);
// the arguments are owned by the task, the endpoints and the emitter must
// outlive it. Each answers a GeneratedSolution or one error text.
#pragma once

#include <chrono>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "codec/record.hpp"
#include "extraction/records.hpp"
#include "generation/emitter.hpp"
#include "generation/prompts.hpp"
#include "generation/records.hpp"
#include "http/endpoints.hpp"
#include "runtime/async.hpp"
#include "runtime/clock.hpp"

namespace generation {

// ---------------------------------------------------------------- rate limit

inline constexpr std::chrono::seconds kGenerateRateWindow{2};

// The start of the last accepted generate, debug or enhance request.
struct LastGenerateRequest {
    std::mutex mutex;
    std::optional<rt::Clock::time_point> at;
};
extern LastGenerateRequest LAST_GENERATE_REQUEST;

// One window for the three commands, measured on rt::mono_now from the
// start of the last accepted request. A refusal leaves the window as it was:
// "Rate limit: Please wait {n} second{s} before generating again".
std::expected<void, std::string> check_rate_limit();

// ---------------------------------------------------------------- arguments

// `generate_solution`: problem, mode, model, language, programmingLanguage,
// designLevel, verbosity (all required, read in that order).
struct GenerateSolutionArgs {
    extraction::ProblemExtraction problem;
    Mode mode;
    std::string model;
    std::string language;
    std::string programming_language;
    std::string design_level;
    std::string verbosity;
};

// `debug_solution`: previousSolution, newProblem, model, language,
// programmingLanguage.
struct DebugSolutionArgs {
    CodingSolution previous_solution;
    extraction::ProblemExtraction new_problem;
    std::string model;
    std::string language;
    std::string programming_language;
};

// `enhance_solution`: previousSolution, newProblem, model, language,
// designLevel.
struct EnhanceSolutionArgs {
    SystemDesignSolution previous_solution;
    extraction::ProblemExtraction new_problem;
    std::string model;
    std::string language;
    std::string design_level;
};

// The command table reads these records (codec::read_args) in the order
// above; the first argument that fails is reported. Records follow their own
// rules (unknown keys skipped, so the `type` tag of a solution the page sends
// back does no harm).

// ---------------------------------------------------------------- commands

inline constexpr std::string_view kGenerateStatusEvent = "generate:status";
inline constexpr std::string_view kDebugStatusEvent = "debug:status";
inline constexpr std::string_view kEnhanceStatusEvent = "enhance:status";

using CommandResult = std::expected<GeneratedSolution, std::string>;

rt::Task<CommandResult> generate_solution(GenerateSolutionArgs args, const http::Endpoints& endpoints,
                                          Emitter& emitter);
rt::Task<CommandResult> debug_solution(DebugSolutionArgs args, const http::Endpoints& endpoints, Emitter& emitter);
rt::Task<CommandResult> enhance_solution(EnhanceSolutionArgs args, const http::Endpoints& endpoints,
                                         Emitter& emitter);

// The reply's first 500 bytes for a parse error, cut before a character
// that byte 500 would split.
std::string_view reply_preview(std::string_view reply);

}  // namespace generation

template <>
struct codec::Describe<generation::GenerateSolutionArgs> {
    using T = generation::GenerateSolutionArgs;
    static constexpr std::string_view name = "GenerateSolutionArgs";
    static auto fields() {
        return std::tuple{req("problem", &T::problem),
                          req("mode", &T::mode),
                          req("model", &T::model),
                          req("language", &T::language),
                          req("programmingLanguage", &T::programming_language),
                          req("designLevel", &T::design_level),
                          req("verbosity", &T::verbosity)};
    }
};

template <>
struct codec::Describe<generation::DebugSolutionArgs> {
    using T = generation::DebugSolutionArgs;
    static constexpr std::string_view name = "DebugSolutionArgs";
    static auto fields() {
        return std::tuple{req("previousSolution", &T::previous_solution), req("newProblem", &T::new_problem),
                          req("model", &T::model), req("language", &T::language),
                          req("programmingLanguage", &T::programming_language)};
    }
};

template <>
struct codec::Describe<generation::EnhanceSolutionArgs> {
    using T = generation::EnhanceSolutionArgs;
    static constexpr std::string_view name = "EnhanceSolutionArgs";
    static auto fields() {
        return std::tuple{req("previousSolution", &T::previous_solution), req("newProblem", &T::new_problem),
                          req("model", &T::model), req("language", &T::language),
                          req("designLevel", &T::design_level)};
    }
};
