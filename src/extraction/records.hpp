// The records a model returns when it reads a problem: the problem itself,
// the context of a failing coding attempt, and the context of a system
// design to improve. JSON keys are the field names; read them with
// codec::from_json / codec::from_value, write them with codec::to_json
// (compact).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/record.hpp"

namespace extraction {

// The explanation is the one part that may be missing; the field list below requires both texts.
struct Example {
    std::string input;
    std::string output;
    std::optional<std::string> explanation;

    // Defaulted, so a new member joins the comparison by itself. It does not join the JSON: the
    // Describe field list further down must be extended by hand. This holds for every record here.
    bool operator==(const Example&) const = default;
};

// Close to Example, but the result is keyed expected_output and there is no explanation, so the
// two are not interchangeable in JSON.
struct TestCase {
    std::string input;
    std::string expected_output;

    bool operator==(const TestCase&) const = default;
};

// The one top-level record with required texts: title and description are plain strings, so they
// cannot express "absent". The lists can simply be empty.
struct ProblemExtraction {
    // Stays false when the key is left out, so a reply that does not mention it counts as no
    // problem found.
    bool problem_found = false;
    std::string title;
    std::string description;
    std::vector<std::string> constraints;
    std::vector<Example> examples;
    std::vector<TestCase> test_cases;
    std::vector<std::string> missing_info;
    std::vector<std::string> inferred_parts;

    bool operator==(const ProblemExtraction&) const = default;
};

// Holds both the expected and the actual result, which TestCase cannot. Its key is expected, not
// expected_output.
struct FailingTest {
    std::string input;
    std::string expected;
    std::string actual;
    std::optional<std::string> explanation;

    bool operator==(const FailingTest&) const = default;
};

// No field is required here, unlike in ProblemExtraction. A missing text is an empty optional,
// while a missing list looks the same as an empty one, so readers must test the texts before using
// them.
struct DebugExtraction {
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::vector<std::string> constraints;
    std::vector<Example> examples;
    std::vector<TestCase> test_cases;
    std::optional<std::string> user_code;
    std::optional<std::string> language;
    std::vector<std::string> error_messages;
    std::vector<FailingTest> failing_tests;
    std::optional<std::string> stack_trace;
    std::vector<std::string> context_notes;
    std::vector<std::string> missing_info;
    std::vector<std::string> inferred_parts;

    bool operator==(const DebugExtraction&) const = default;
};

// The demand and both states must be given; only the suggested fix may be missing.
struct UnmetRequirement {
    std::string requirement;
    std::string current_state;
    std::string expected_state;
    std::optional<std::string> suggested_fix;

    bool operator==(const UnmetRequirement&) const = default;
};

// Follows DebugExtraction in requiring no field, so a value with every text absent and every list
// empty is valid.
struct DesignEnhanceExtraction {
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::vector<std::string> constraints;
    // Nothing ties the diagram to its format: either may be present without the other, so check
    // both.
    std::optional<std::string> current_diagram;
    std::optional<std::string> diagram_format;
    std::vector<std::string> visible_components;
    std::vector<std::string> interviewer_feedback;
    std::vector<UnmetRequirement> unmet_requirements;
    std::vector<std::string> discussion_notes;
    std::vector<std::string> new_requirements;
    std::vector<std::string> missing_info;
    std::vector<std::string> inferred_parts;

    bool operator==(const DesignEnhanceExtraction&) const = default;
};

}  // namespace extraction

// In the positional (array) form a `def` field may be left off the end, an
// `opt` field may not (it may be null). An item's absent explanation is left
// out when written; a record's absent texts are written as null.

template <>
struct codec::Describe<extraction::Example> {
    using T = extraction::Example;
    static constexpr std::string_view name = "Example";
    // The order of the entries is the order of the array form: ["1","2",null] fills input, output
    // and explanation. Moving an entry changes what such arrays mean.
    static auto fields() {
        return std::tuple{req("input", &T::input), req("output", &T::output),
                          opt("explanation", &T::explanation).omit_absent()};
    }
};

template <>
struct codec::Describe<extraction::TestCase> {
    using T = extraction::TestCase;
    static constexpr std::string_view name = "TestCase";
    // Both entries are strings, so swapping them would still compile but would exchange the values
    // read from an array.
    static auto fields() {
        return std::tuple{req("input", &T::input), req("expected_output", &T::expected_output)};
    }
};

// The nested lists use the descriptions of Example and TestCase. C++ wants a specialisation
// declared before anything that would instantiate it, so the item types come first.
template <>
struct codec::Describe<extraction::ProblemExtraction> {
    using T = extraction::ProblemExtraction;
    static constexpr std::string_view name = "ProblemExtraction";
    // problem_found has a default but stands first, so an array cannot drop it while title and
    // description follow. The shortest array has three items, such as [true,"Sum","Add two
    // numbers"]; the five lists after them may be left off.
    static auto fields() {
        return std::tuple{def("problem_found", &T::problem_found), req("title", &T::title),
                          req("description", &T::description),     def("constraints", &T::constraints),
                          def("examples", &T::examples),            def("test_cases", &T::test_cases),
                          def("missing_info", &T::missing_info),    def("inferred_parts", &T::inferred_parts)};
    }
};

template <>
struct codec::Describe<extraction::FailingTest> {
    using T = extraction::FailingTest;
    static constexpr std::string_view name = "FailingTest";
    // The explanation comes last but is `opt`, so an array still needs four items, as in
    // ["1","2","3",null]. Written as an object, an absent one leaves just three keys.
    static auto fields() {
        return std::tuple{req("input", &T::input), req("expected", &T::expected), req("actual", &T::actual),
                          opt("explanation", &T::explanation).omit_absent()};
    }
};

template <>
struct codec::Describe<extraction::DebugExtraction> {
    using T = extraction::DebugExtraction;
    static constexpr std::string_view name = "DebugExtraction";
    // title and description are `def` although their members are optional, while user_code,
    // language and stack_trace are `opt`. The last `opt`, stack_trace, is tenth of thirteen, so an
    // array needs at least ten items and may drop only the three lists after it. A new `opt` field
    // at the end would make all the earlier ones mandatory in that form.
    static auto fields() {
        return std::tuple{def("title", &T::title),
                          def("description", &T::description),
                          def("constraints", &T::constraints),
                          def("examples", &T::examples),
                          def("test_cases", &T::test_cases),
                          opt("user_code", &T::user_code),
                          opt("language", &T::language),
                          def("error_messages", &T::error_messages),
                          def("failing_tests", &T::failing_tests),
                          opt("stack_trace", &T::stack_trace),
                          def("context_notes", &T::context_notes),
                          def("missing_info", &T::missing_info),
                          def("inferred_parts", &T::inferred_parts)};
    }
};

template <>
struct codec::Describe<extraction::UnmetRequirement> {
    using T = extraction::UnmetRequirement;
    static constexpr std::string_view name = "UnmetRequirement";
    // An absent fix is left out of a written object, but in an array its place must be filled,
    // with null if need be.
    static auto fields() {
        return std::tuple{req("requirement", &T::requirement), req("current_state", &T::current_state),
                          req("expected_state", &T::expected_state),
                          opt("suggested_fix", &T::suggested_fix).omit_absent()};
    }
};

template <>
struct codec::Describe<extraction::DesignEnhanceExtraction> {
    using T = extraction::DesignEnhanceExtraction;
    static constexpr std::string_view name = "DesignEnhanceExtraction";
    // The last `opt` entry is diagram_format in fifth place, so an array needs at least five items
    // and may drop the seven lists behind it. Objects are matched by key, so there the order does
    // not decide which member is filled.
    static auto fields() {
        return std::tuple{def("title", &T::title),
                          def("description", &T::description),
                          def("constraints", &T::constraints),
                          opt("current_diagram", &T::current_diagram),
                          opt("diagram_format", &T::diagram_format),
                          def("visible_components", &T::visible_components),
                          def("interviewer_feedback", &T::interviewer_feedback),
                          def("unmet_requirements", &T::unmet_requirements),
                          def("discussion_notes", &T::discussion_notes),
                          def("new_requirements", &T::new_requirements),
                          def("missing_info", &T::missing_info),
                          def("inferred_parts", &T::inferred_parts)};
    }
};
