/*
 * Turns problem and solution records into prompt text: a system prompt rendered from a stored
 * template, and Markdown user prompts built by appending to one string. The debug and enhance
 * builders put the earlier answer first, then embed the whole build_user_prompt text, then close
 * with fixed instructions. Rendering the system prompt can answer an error, while the user prompt
 * builders return plain strings and leave their input records unchanged.
 */
#include "generation/prompts.hpp"

#include <fmt/format.h>

namespace generation {

// A verbosity that belongs to the other mode falls through to the standard template instead of
// failing: "concise" with Coding gives CODING_GENERATE, and "clean" with a system design gives
// DESIGN_GENERATE.
const prompts::LazyTemplate& generate_template(Mode mode, std::string_view verbosity) {
    if (mode == Mode::Coding) {
        if (verbosity == "explanatory") return prompts::CODING_GENERATE_EXPLANATORY;
        if (verbosity == "clean") return prompts::CODING_GENERATE_CLEAN;
        return prompts::CODING_GENERATE;
    }
    if (verbosity == "concise") return prompts::DESIGN_GENERATE_CONCISE;
    if (verbosity == "explanatory") return prompts::DESIGN_GENERATE_EXPLANATORY;
    return prompts::DESIGN_GENERATE;
}

std::expected<std::string, std::string> Mode::system_prompt(std::string_view language,
                                                            std::string_view programming_language,
                                                            std::string_view design_level,
                                                            std::string_view verbosity) const {
    // The same mode drives the variables here and the template below, and the two must agree: each
    // variable set carries the language plus the one setting its own template family takes.
    const bool coding = kind_ == Coding;
    prompts::Vars vars = coding ? prompts::create_generation_vars(language, programming_language)
                                : prompts::create_design_generation_vars(language, design_level);
    // Just the system part of the template is rendered here; the user message comes from the
    // builders further down.
    const prompts::PromptTemplate& tpl = *generate_template(*this, verbosity);
    auto text = tpl.render_template(tpl.system.content, vars);
    if (!text) {
        std::string why = text.error().display();
        return std::unexpected(coding ? fmt::format("Failed to render coding prompt: {}", why)
                                      : fmt::format("Failed to render design prompt: {}", why));
    }
    return std::move(*text);
}

// Title and description are written even when empty, while the three list sections appear only if
// they have items. The text always ends with a line feed, so a following piece that starts with
// "\n" leaves one blank line; the section headings here and the callers' instruction blocks rely
// on that.
std::string build_user_prompt(const extraction::ProblemExtraction& p) {
    std::string out;
    out += "## Problem: ";
    out += p.title;
    out += "\n\n";
    out += p.description;
    out += '\n';

    if (!p.constraints.empty()) {
        out += "\n## Constraints:\n";
        for (const auto& c : p.constraints) {
            out += "- ";
            out += c;
            out += '\n';
        }
    }
    if (!p.examples.empty()) {
        out += "\n## Examples:\n";
        // Headings count from one, so the item at index 0 becomes "Example 1".
        for (size_t k = 0; k < p.examples.size(); ++k) {
            const auto& e = p.examples[k];
            out += fmt::format("\n### Example {}:\n", k + 1);
            out += "Input: ";
            out += e.input;
            out += "\nOutput: ";
            out += e.output;
            out += '\n';
            // An absent explanation drops the whole line; one that is present but empty still
            // writes the label.
            if (e.explanation) {
                out += "Explanation: ";
                out += *e.explanation;
                out += '\n';
            }
        }
    }
    if (!p.test_cases.empty()) {
        out += "\n## Test Cases:\n";
        for (size_t k = 0; k < p.test_cases.size(); ++k) {
            const auto& t = p.test_cases[k];
            out += fmt::format("\n### Test {}:\n", k + 1);
            out += "Input: ";
            out += t.input;
            out += "\nExpected: ";
            out += t.expected_output;
            out += '\n';
        }
    }
    return out;
}

// Line feeds go between items and not after the last, so {"- a", "b"} becomes "- a\n- b" and an
// empty list becomes an empty string. Callers add their own spacing after it.
std::string format_bullet_list(const std::vector<std::string>& items) {
    std::string out;
    for (size_t k = 0; k < items.size(); ++k) {
        // A view lets the marks be dropped by moving its start, without copying or changing the
        // caller's string.
        std::string_view item = items[k];
        while (item.starts_with("- ")) item.remove_prefix(2);
        while (item.starts_with("\xE2\x80\xA2 ")) item.remove_prefix(4);  // "• "
        if (k) out += '\n';
        out += "- ";
        out += item;
    }
    return out;
}

// Of the earlier answer, just the code and the two complexity figures are passed on; its
// explanations, edge cases and assumptions are not.
std::string build_debug_user_prompt(const CodingSolution& previous, const extraction::ProblemExtraction& problem) {
    std::string out = "## Previous Solution to Debug/Improve:\n\n### Code:\n```\n";
    out += previous.code;
    out += "\n```\n\n";
    // The figures are passed as format arguments, so braces inside them are copied as they are and
    // not read as placeholders.
    out += fmt::format("### Complexity:\n- Time: {}\n- Space: {}\n\n", previous.complexity.time,
                       previous.complexity.space);
    out += "## New Problem Context from Latest Capture:\n\n";
    out += build_user_prompt(problem);
    out += "\n## Instructions:\n"
           "Review the previous solution in light of the new problem context. "
           "Identify any bugs, missing edge cases, or areas for improvement. "
           "Provide an updated solution with clear explanation of changes.\n";
    return out;
}

std::string build_enhance_user_prompt(const SystemDesignSolution& d, const extraction::ProblemExtraction& problem) {
    std::string out = "## Previous System Design to Enhance:\n\n";
    // Writes the heading even for an empty body, so a design without out-of-scope items still
    // shows that heading with nothing under it. The three record lists further down are skipped
    // whole when empty.
    auto section = [&](std::string_view heading, std::string_view body) {
        out += "### ";
        out += heading;
        out += ":\n";
        out += body;
        out += "\n\n";
    };
    out += fmt::format("### Title: {}\n\n", d.title);
    section("Problem Statement", d.problem_statement);
    section("Functional Requirements", format_bullet_list(d.functional_requirements));
    section("Non-Functional Requirements", format_bullet_list(d.non_functional_requirements));
    section("Out of Scope", format_bullet_list(d.out_of_scope));
    section("Capacity Estimation", format_bullet_list(d.capacity_estimation));
    section("Data Model", d.data_model);
    section("API Design", d.api_design);
    section("High-Level Architecture Diagram", d.high_level_diagram);
    section("Architecture Walkthrough", format_bullet_list(d.architecture_walkthrough));
    section("Detailed Architecture Diagram", d.detailed_diagram);

    if (!d.deep_dives.empty()) {
        out += "### Deep Dives:\n";
        // Each deep dive is reduced to its title and bottleneck; the options, the choice and the
        // residual risk stay out of the prompt.
        for (const auto& dd : d.deep_dives) out += fmt::format("- **{}**: {}\n", dd.title, dd.bottleneck);
        // Each entry already ends its own line, so this extra line feed makes the blank line
        // before the next heading.
        out += '\n';
    }
    if (!d.reliability_operations.empty()) {
        out += "### Reliability & Operations:\n";
        for (const auto& r : d.reliability_operations)
            out += fmt::format("- {}: {} (SLO: {}) \u2014 {}\n", r.component, r.sli, r.slo, r.mitigation);
        out += '\n';
    }
    if (!d.evolution_scaling.empty()) {
        out += "### Evolution & Scaling:\n";
        for (const auto& e : d.evolution_scaling)
            out += fmt::format("- {}: {} \u2192 {}\n", e.inflection_point, e.current_limitation, e.evolution);
        out += '\n';
    }

    out += "## New Requirements/Context from Latest Capture:\n\n";
    out += build_user_prompt(problem);
    out += "\n## Instructions:\n"
           "Review the previous system design in light of the new requirements. "
           "Identify areas for improvement, scalability enhancements, or new components needed. "
           "Provide an enhanced design with clear indication of what changed.\n";
    return out;
}

}  // namespace generation
