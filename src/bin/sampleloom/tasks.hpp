// One demo: wait the stagger delay, take a permit of the run's semaphore,
// generate the solution with one streamed model call, report it on one
// line, write its file, and hand everything back in a DemoTaskResult.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bin/sampleloom/llm.hpp"
#include "bin/sampleloom/problems.hpp"
#include "extraction/records.hpp"
#include "generation/records.hpp"
#include "http/endpoints.hpp"
#include "runtime/async.hpp"
#include "runtime/semaphore.hpp"

namespace sampleloom {

// The problem record the model is given: title, the description trimmed,
// and for a coding problem its constraints, examples and test cases.
extraction::ProblemExtraction problem_to_extraction(const CodingProblem& problem);
extraction::ProblemExtraction design_problem_to_extraction(const DesignProblem& problem);

using Generated = std::expected<std::pair<generation::GeneratedSolution, CallTiming>, std::string>;

// System prompt (English, Python), user prompt, schema by verbosity, one
// model call, the answer read as a CodingSolution.
rt::Task<Generated> generate_coding_demo_from_extraction(const http::Endpoints& endpoints,
                                                         extraction::ProblemExtraction extraction,
                                                         std::string verbosity, std::string model,
                                                         std::string api_key);

// The same for system design at one level ("Junior", "Mid", "Senior",
// "Staff").
rt::Task<Generated> generate_design_demo_from_extraction(const http::Endpoints& endpoints,
                                                         extraction::ProblemExtraction extraction,
                                                         std::string verbosity, std::string level,
                                                         std::string model, std::string api_key);

// Everything one demo task owns; the semaphore is the one shared object.
struct DemoTaskInputs {
    extraction::ProblemExtraction extraction;
    std::string verbosity;
    std::optional<std::string> level;  // system design only, capitalised
    std::string model;
    std::string api_key;
    std::string file;
    std::filesystem::path output_dir;  // the part's folder
    std::string id;
    std::string title;
    std::string description;  // the manifest's one-line description
    std::shared_ptr<rt::FairSemaphore> semaphore;
    uint64_t delay_ms = 0;
    const http::Endpoints* endpoints = nullptr;  // outlives the task
};

struct DemoTaskResult {
    std::string file;
    std::string id;
    std::string title;
    std::string description;
    std::string verbosity;
    std::optional<std::string> level;
    std::optional<CallTiming> timing;                        // a solution was generated
    std::optional<generation::GeneratedSolution> solution;  // likewise
    std::optional<std::string> error;  // generation failed, or the file was not written
};

// Never fail: every failure is in the result. The progress line goes to
// standard error with the part's folder name as prefix.
rt::Task<DemoTaskResult> coding_demo_task(DemoTaskInputs inputs);
rt::Task<DemoTaskResult> design_demo_task(DemoTaskInputs inputs);

}  // namespace sampleloom
