/*
 * Runs one demo from its inputs to a finished result, for coding and system-design problems alike.
 * The two public demo tasks hand run_task a small adapter; run_task handles delay, permit,
 * progress line and file, while the adapter leads through the prompt builder to the shared
 * generate template, which calls the model and parses its answer. Errors travel upward as text in
 * Generated, and run_task turns them into the error field of the result. Strings are moved along
 * this path, so the order in which the inputs are consumed matters.
 */
#include "bin/sampleloom/tasks.hpp"

#include <chrono>

#include <fmt/format.h>

#include "bin/sampleloom/console.hpp"
#include "bin/sampleloom/output.hpp"
#include "generation/prompts.hpp"
#include "generation/schemas.hpp"
#include "util/text.hpp"

namespace sampleloom {

namespace {

constexpr std::string_view kLanguage = "English";
constexpr std::string_view kProgrammingLanguage = "Python";

// Marks the problem as found, since it comes from a list and not from an extraction step; fields
// not set here keep their defaults.
extraction::ProblemExtraction base_extraction(const std::string& title, const std::string& description) {
    extraction::ProblemExtraction out;
    out.problem_found = true;
    out.title = title;
    out.description = std::string(util::trim_unicode(description));
    return out;
}

// Prompt, call and parse, common to both kinds. `parse_failure` names the
// demo in the parse error.
template <class Record>
rt::Task<Generated> generate(const http::Endpoints& endpoints, generation::Mode mode, std::string system_prompt,
                             const extraction::ProblemExtraction& extraction, std::string_view verbosity,
                             std::string model, std::string api_key, std::string parse_failure) {
    // `extraction` and `verbosity` are borrowed from the caller, which must keep them alive until
    // this task is done; both callers do so by awaiting it inside their own coroutine.
    generation::SolutionSchema schema = generation::solution_schema_for(mode, verbosity);
    std::string user_prompt = generation::build_user_prompt(extraction);
    // The key is passed without a move because the parse error below still needs it for masking.
    // The schema's name is copied and its body moved, which are separate members, so the order of
    // argument evaluation does not matter.
    auto answer = co_await call_llm(endpoints, api_key, std::move(model), std::move(system_prompt),
                                    std::move(user_prompt), std::string(schema.name), std::move(schema.schema));
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    auto record = codec::from_json<Record>(answer->text);
    // the reader's message may quote the reply, which may quote the request
    if (!record)
        co_return std::unexpected(
            util::mask_secrets(fmt::format("{}: {}", parse_failure, record.error().display()), {api_key}));
    // The timing leaves this function only together with a parsed solution; an answer that cannot
    // be parsed yields just the error text.
    generation::GeneratedSolution solution;
    solution.solution = std::move(*record);
    Generated out(std::in_place, std::move(solution), answer->timing);
    co_return out;
}

// The frame around the generation: delay, permit, progress line, file.
template <class Generate>
rt::Task<DemoTaskResult> run_task(DemoTaskInputs in, std::string_view part, Generate generate_demo) {
    // The delay comes before the permit, so a demo that is still waiting its turn does not occupy
    // a slot another could use.
    if (in.delay_ms != 0) co_await rt::sleep_for(std::chrono::milliseconds(in.delay_ms));
    // held through the model call and the file write
    rt::FairSemaphore::Permit permit = co_await in.semaphore->acquire();

    DemoTaskResult result;
    // The adapter moves the extraction, model and key out of `in`. The fields read further down,
    // such as file, verbosity and level, must be left intact by it.
    Generated generated = co_await generate_demo(in);
    if (generated) {
        auto& [solution, timing] = *generated;
        // This line reports the model call and is printed before the file is written; a write
        // error is handed on through the result.
        print_line(fmt::format("  {}/{} OK  (TTFT {:.2f}s, total {:.1f}s)", part, in.file, seconds(timing.ttft),
                               seconds(timing.total)));
        // Must run before the solution is moved into the result. A failed write still keeps timing
        // and solution, so a result can carry an error and a solution together.
        if (auto written = write_demo_file(in.output_dir, in.file, solution); !written)
            result.error = std::move(written.error());
        result.timing = timing;
        result.solution = std::move(solution);
    } else {
        print_line(fmt::format("  {}/{} FAILED: {}", part, in.file, generated.error()));
        result.error = std::move(generated.error());
    }
    // The permit goes back first, while this task still holds its share of the semaphore, and
    // before the result is assembled, so the next demo need not wait for that.
    permit.reset();
    in.semaphore.reset();

    result.file = std::move(in.file);
    result.id = std::move(in.id);
    result.title = std::move(in.title);
    result.description = std::move(in.description);
    result.verbosity = std::move(in.verbosity);
    result.level = std::move(in.level);
    co_return result;
}

}  // namespace

// Copies examples and test cases in their given order; the braced lists rely on the field order of
// the target records.
extraction::ProblemExtraction problem_to_extraction(const CodingProblem& problem) {
    extraction::ProblemExtraction out = base_extraction(problem.title, problem.description);
    out.constraints = problem.constraints;
    out.examples.reserve(problem.examples.size());
    for (const auto& e : problem.examples) out.examples.push_back({e.input, e.output, e.explanation});
    out.test_cases.reserve(problem.test_cases.size());
    for (const auto& t : problem.test_cases) out.test_cases.push_back({t.input, t.expected_output});
    return out;
}

// Constraints, examples and test cases stay at their defaults for a design problem.
extraction::ProblemExtraction design_problem_to_extraction(const DesignProblem& problem) {
    return base_extraction(problem.title, problem.description);
}

rt::Task<Generated> generate_coding_demo_from_extraction(const http::Endpoints& endpoints,
                                                         extraction::ProblemExtraction extraction,
                                                         std::string verbosity, std::string model,
                                                         std::string api_key) {
    const generation::Mode mode = generation::Mode::Coding;
    // Coding has no level, hence the empty argument. A prompt error ends the task before any model
    // call is made.
    auto system_prompt = mode.system_prompt(kLanguage, kProgrammingLanguage, "", verbosity);
    if (!system_prompt) co_return std::unexpected(std::move(system_prompt.error()));
    // Title "Two Sum" with verbosity "clean" gives "Failed to parse coding solution for Two
    // Sum/clean".
    std::string parse_failure = fmt::format("Failed to parse coding solution for {}/{}", extraction.title, verbosity);
    // Awaited here instead of returning the inner task, because that task refers to `extraction`
    // and `verbosity` in this coroutine's frame.
    co_return co_await generate<generation::CodingSolution>(endpoints, mode, std::move(*system_prompt), extraction,
                                                            verbosity, std::move(model), std::move(api_key),
                                                            std::move(parse_failure));
}

rt::Task<Generated> generate_design_demo_from_extraction(const http::Endpoints& endpoints,
                                                         extraction::ProblemExtraction extraction,
                                                         std::string verbosity, std::string level,
                                                         std::string model, std::string api_key) {
    const generation::Mode mode = generation::Mode::SystemDesign;
    auto system_prompt = mode.system_prompt(kLanguage, kProgrammingLanguage, level, verbosity);
    if (!system_prompt) co_return std::unexpected(std::move(system_prompt.error()));
    // Built before the call below, which moves only the prompt, model, key and this text; the
    // level appears as the last part, after the verbosity.
    std::string parse_failure =
        fmt::format("Failed to parse design solution for {}/{}/{}", extraction.title, verbosity, level);
    co_return co_await generate<generation::SystemDesignSolution>(endpoints, mode, std::move(*system_prompt),
                                                                  extraction, verbosity, std::move(model),
                                                                  std::move(api_key), std::move(parse_failure));
}

namespace {

// A plain function that returns the task. Its string and extraction arguments land in by-value
// parameters, so the task does not depend on those fields of `in` afterwards. The verbosity is
// copied, as run_task still reports it.
rt::Task<Generated> generate_coding(DemoTaskInputs& in) {
    return generate_coding_demo_from_extraction(*in.endpoints, std::move(in.extraction), in.verbosity,
                                                std::move(in.model), std::move(in.api_key));
}

// The level is copied for the same reason as the verbosity, and a missing one becomes an empty
// string.
rt::Task<Generated> generate_design(DemoTaskInputs& in) {
    return generate_design_demo_from_extraction(*in.endpoints, std::move(in.extraction), in.verbosity,
                                                in.level.value_or(""), std::move(in.model), std::move(in.api_key));
}

}  // namespace

// The part name is a string literal, so the view run_task keeps across its suspensions stays
// valid.
rt::Task<DemoTaskResult> coding_demo_task(DemoTaskInputs inputs) {
    co_return co_await run_task(std::move(inputs), "coding", &generate_coding);
}

rt::Task<DemoTaskResult> design_demo_task(DemoTaskInputs inputs) {
    co_return co_await run_task(std::move(inputs), "system-design", &generate_design);
}

}  // namespace sampleloom
