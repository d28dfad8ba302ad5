// The demo problem list (demo_problems.yaml): the coding and the
// system-design problems a run generates demo solutions for.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/record.hpp"

namespace sampleloom {

struct DemoExample {
    std::string input;
    std::string output;
    std::optional<std::string> explanation;
};

struct DemoTestCase {
    std::string input;
    std::string expected_output;
};

struct CodingProblem {
    std::string id;
    std::string title;
    std::string description;
    std::vector<std::string> constraints;
    std::vector<DemoExample> examples;
    std::vector<DemoTestCase> test_cases;
};

struct DesignProblem {
    std::string id;
    std::string title;
    std::string description;
};

struct DemoManifest {
    std::vector<CodingProblem> coding;
    std::vector<DesignProblem> system_design;
};

// Reads the whole text of the list: exactly one YAML document, records from
// mappings only, unknown keys skipped, every scalar read as text. The error
// describes the first fault met (with its field path and position).
std::expected<DemoManifest, std::string> parse_demo_manifest(std::string_view text);

}  // namespace sampleloom

template <>
struct codec::Describe<sampleloom::DemoExample> {
    using T = sampleloom::DemoExample;
    static constexpr std::string_view name = "DemoExample";
    static auto fields() {
        return std::tuple{req("input", &T::input), req("output", &T::output), opt("explanation", &T::explanation)};
    }
};

template <>
struct codec::Describe<sampleloom::DemoTestCase> {
    using T = sampleloom::DemoTestCase;
    static constexpr std::string_view name = "DemoTestCase";
    static auto fields() { return std::tuple{req("input", &T::input), req("expected_output", &T::expected_output)}; }
};

template <>
struct codec::Describe<sampleloom::CodingProblem> {
    using T = sampleloom::CodingProblem;
    static constexpr std::string_view name = "CodingProblem";
    static auto fields() {
        return std::tuple{req("id", &T::id),
                          req("title", &T::title),
                          req("description", &T::description),
                          def("constraints", &T::constraints),
                          def("examples", &T::examples),
                          def("test_cases", &T::test_cases)};
    }
};

template <>
struct codec::Describe<sampleloom::DesignProblem> {
    using T = sampleloom::DesignProblem;
    static constexpr std::string_view name = "DesignProblem";
    static auto fields() {
        return std::tuple{req("id", &T::id), req("title", &T::title), req("description", &T::description)};
    }
};

template <>
struct codec::Describe<sampleloom::DemoManifest> {
    using T = sampleloom::DemoManifest;
    static constexpr std::string_view name = "DemoManifest";
    static auto fields() { return std::tuple{req("coding", &T::coding), req("system_design", &T::system_design)}; }
};
