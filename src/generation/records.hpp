// The typed form of a generated answer: a coding solution or a system-design
// solution, tagged by `type` when written. Read the two solution records with
// codec::from_json / codec::from_value; write a GeneratedSolution with
// codec::to_json, compact for command replies and pretty for demo files.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "codec/record.hpp"

namespace generation {

// Nested in CodingSolution as a required field, so a reply that lacks only `time_explanation`
// fails to read as a whole solution, not just in this part. The debug prompt uses `time` and
// `space` and leaves out the two explanations.
struct ComplexityAnalysis {
    std::string time;
    std::string time_explanation;
    std::string space;
    std::string space_explanation;

    bool operator==(const ComplexityAnalysis&) const = default;
};

// Adding a field takes two steps: the member here and its entry in codec::Describe below.
// fit_for_page walks that description and not the struct, so a member missing from it would not be
// cut to length.
struct CodingSolution {
    std::string code;
    ComplexityAnalysis complexity;
    std::vector<std::string> edge_cases;
    std::vector<std::string> assumptions;
    std::vector<std::string> explanation;

    bool operator==(const CodingSolution&) const = default;
};

// All three texts are required, so an option without a tradeoff is an error and not an option with
// an empty text.
struct DeepDiveOption {
    std::string name;
    std::string description;
    std::string tradeoff;

    bool operator==(const DeepDiveOption&) const = default;
};

// The deepest nesting of the records: a design holds a list of these, and each holds its own list
// of options. The list limit of fit_for_page applies to every list separately, not to the total.
struct DeepDive {
    std::string title;
    std::string bottleneck;
    std::vector<DeepDiveOption> options;
    // Plain text and not an index into `options`, so shortening that list cannot leave it pointing
    // past the end, though the option it names may be gone.
    std::string chosen;
    std::string residual_risk;

    bool operator==(const DeepDive&) const = default;
};

// All four texts go into a single line of the enhance prompt, so a line feed inside one would
// break that line in two.
struct ReliabilityOp {
    std::string component;
    std::string sli;
    std::string slo;
    std::string mitigation;

    bool operator==(const ReliabilityOp&) const = default;
};

// Read as a sequence: build_enhance_user_prompt writes the steps in list order, each as one line
// made of these three texts.
struct EvolutionStep {
    std::string inflection_point;
    std::string current_limitation;
    std::string evolution;

    bool operator==(const EvolutionStep&) const = default;
};

// When a design is sent back for enhancement, `id` and `assumptions` are not put into the prompt;
// the other fields are, with the deep dives shortened.
struct SystemDesignSolution {
    std::string id;
    std::string title;
    std::string problem_statement;
    std::vector<std::string> functional_requirements;
    std::vector<std::string> non_functional_requirements;
    std::vector<std::string> out_of_scope;
    std::vector<std::string> capacity_estimation;
    std::vector<std::string> assumptions;
    std::string data_model;
    std::string api_design;
    std::string high_level_diagram;
    std::vector<std::string> architecture_walkthrough;
    std::vector<DeepDive> deep_dives;
    std::string detailed_diagram;
    std::vector<ReliabilityOp> reliability_operations;
    std::vector<EvolutionStep> evolution_scaling;

    bool operator==(const SystemDesignSolution&) const = default;
};

// One answer, written as {"type": "coding" | "system_design", ...fields}.
struct GeneratedSolution {
    // The order of the alternatives matters, because is_coding tests for index 0; swapping them
    // would write each solution under the other's tag. A default-constructed value holds an empty
    // CodingSolution and so reports "coding".
    std::variant<CodingSolution, SystemDesignSolution> solution;

    static constexpr std::string_view kCoding = "coding";
    // Spelled with an underscore, unlike the hyphen in Mode's text, so the mode's text cannot
    // stand in for this tag.
    static constexpr std::string_view kSystemDesign = "system_design";

    bool is_coding() const { return solution.index() == 0; }
    std::string_view type() const { return is_coding() ? kCoding : kSystemDesign; }

    // The variant compares which alternative is held before its content, so an empty coding
    // solution and an empty design are not equal.
    bool operator==(const GeneratedSolution&) const = default;
};

}  // namespace generation

// Every text and the nested complexity are required; every list is empty
// when absent.

template <>
struct codec::Describe<generation::ComplexityAnalysis> {
    using T = generation::ComplexityAnalysis;
    static constexpr std::string_view name = "ComplexityAnalysis";
    // The tuple pairs each JSON key with a member pointer. The pointers also serve fit_for_page,
    // which visits the members in this order.
    static auto fields() {
        return std::tuple{req("time", &T::time), req("time_explanation", &T::time_explanation),
                          req("space", &T::space), req("space_explanation", &T::space_explanation)};
    }
};

template <>
struct codec::Describe<generation::CodingSolution> {
    using T = generation::CodingSolution;
    static constexpr std::string_view name = "CodingSolution";
    static auto fields() {
        // `complexity` is a record itself, so it is read through its own description above and its
        // errors fail this record too.
        return std::tuple{req("code", &T::code), req("complexity", &T::complexity),
                          def("edge_cases", &T::edge_cases), def("assumptions", &T::assumptions),
                          def("explanation", &T::explanation)};
    }
};

template <>
struct codec::Describe<generation::DeepDiveOption> {
    using T = generation::DeepDiveOption;
    static constexpr std::string_view name = "DeepDiveOption";
    static auto fields() {
        return std::tuple{req("name", &T::name), req("description", &T::description), req("tradeoff", &T::tradeoff)};
    }
};

template <>
struct codec::Describe<generation::DeepDive> {
    using T = generation::DeepDive;
    static constexpr std::string_view name = "DeepDive";
    static auto fields() {
        // `options` may be left out, but `chosen` may not: a deep dive that lists no alternatives
        // must still name its choice.
        return std::tuple{req("title", &T::title), req("bottleneck", &T::bottleneck), def("options", &T::options),
                          req("chosen", &T::chosen), req("residual_risk", &T::residual_risk)};
    }
};

template <>
struct codec::Describe<generation::ReliabilityOp> {
    using T = generation::ReliabilityOp;
    static constexpr std::string_view name = "ReliabilityOp";
    static auto fields() {
        return std::tuple{req("component", &T::component), req("sli", &T::sli), req("slo", &T::slo),
                          req("mitigation", &T::mitigation)};
    }
};

template <>
struct codec::Describe<generation::EvolutionStep> {
    using T = generation::EvolutionStep;
    static constexpr std::string_view name = "EvolutionStep";
    static auto fields() {
        return std::tuple{req("inflection_point", &T::inflection_point),
                          req("current_limitation", &T::current_limitation), req("evolution", &T::evolution)};
    }
};

template <>
struct codec::Describe<generation::SystemDesignSolution> {
    using T = generation::SystemDesignSolution;
    static constexpr std::string_view name = "SystemDesignSolution";
    static auto fields() {
        // Both diagrams are required texts, while the walkthrough that goes with them is a list
        // and may be missing.
        return std::tuple{req("id", &T::id),
                          req("title", &T::title),
                          req("problem_statement", &T::problem_statement),
                          def("functional_requirements", &T::functional_requirements),
                          def("non_functional_requirements", &T::non_functional_requirements),
                          def("out_of_scope", &T::out_of_scope),
                          def("capacity_estimation", &T::capacity_estimation),
                          def("assumptions", &T::assumptions),
                          req("data_model", &T::data_model),
                          req("api_design", &T::api_design),
                          req("high_level_diagram", &T::high_level_diagram),
                          def("architecture_walkthrough", &T::architecture_walkthrough),
                          def("deep_dives", &T::deep_dives),
                          req("detailed_diagram", &T::detailed_diagram),
                          def("reliability_operations", &T::reliability_operations),
                          def("evolution_scaling", &T::evolution_scaling)};
    }
};

// Internally tagged: the tag and the held record's fields share one object.
template <>
struct codec::Codec<generation::GeneratedSolution> {
    using T = generation::GeneratedSolution;

    // Checks the shape, then the tag, and only then reads the fields, so a wrong or missing tag is
    // reported before any fault in the fields themselves.
    static Status read(const Value& v, T& out, Ctx& c) {
        if (v.kind != Kind::Object) return c.invalid_type(v, "internally tagged enum GeneratedSolution");
        const Value* tag = v.find("type");
        // There is no tag to point at, so the error is placed at the end of the object; an unknown
        // tag is reported at the end of the tag's own value.
        if (!tag) return c.error("missing field `type`", v.end);
        if (tag->kind != Kind::String) return c.invalid_type(*tag, "variant identifier");
        if (tag->text == T::kCoding) return read_as<generation::CodingSolution>(v, out, c);
        if (tag->text == T::kSystemDesign) return read_as<generation::SystemDesignSolution>(v, out, c);
        // The match is exact. A tag of "system-design" lands here and gives "unknown variant
        // `system-design`, expected `coding` or `system_design`".
        return c.error(fmt::format("unknown variant `{}`, expected `{}` or `{}`", tag->text, T::kCoding,
                                   T::kSystemDesign),
                       tag->end);
    }

    // The tag goes first and the fields follow in the same object, as in {"type": "coding",
    // "code": ...}. The tag comes from the held alternative, so it cannot disagree with the
    // fields, and `read` accepts the same two spellings.
    static void write(Writer& w, const T& s) {
        w.begin_object();
        w.key("type");
        w.string(s.type());
        std::visit([&](const auto& inner) { write_fields(w, inner); }, s.solution);
        w.end_object();
    }

private:
    // Reads into a local record and assigns it only on success, so a failed read leaves `out` as
    // it was and not half filled.
    template <class Inner>
    static Status read_as(const Value& v, T& out, Ctx& c) {
        Inner inner;
        // `type` is not a field of the held record, so the record reader skips it.
        if (auto st = read_record(v, inner, c); !st) return st;
        // The assignment also selects the variant's alternative, and with it what type() answers.
        out.solution = std::move(inner);
        return {};
    }
};
