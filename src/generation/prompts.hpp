// The solution mode and the texts of a generate, debug or enhance pass: the
// system prompt chosen by mode and verbosity, and the user prompts built
// from the problem record and an earlier answer.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "codec/record.hpp"
#include "extraction/records.hpp"
#include "generation/records.hpp"
#include "prompts/templates.hpp"

namespace generation {

// "coding" or "system-design" (the solution's `type` tag spells the second
// "system_design").
class Mode {
public:
    enum Kind : uint8_t { Coding, SystemDesign };

    constexpr Mode(Kind kind = Coding) : kind_(kind) {}
    constexpr operator Kind() const { return kind_; }

    std::string_view text() const { return kind_ == Coding ? "coding" : "system-design"; }

    // Renders the generate template chosen by the verbosity (compared exactly:
    // "clean" / "explanatory" for coding, "concise" / "explanatory" for
    // system design, anything else the standard one). The programming
    // language is used only for coding, the design level only for system
    // design. Error: "Failed to render coding prompt: {}" or
    // "Failed to render design prompt: {}".
    std::expected<std::string, std::string> system_prompt(std::string_view language,
                                                          std::string_view programming_language,
                                                          std::string_view design_level,
                                                          std::string_view verbosity) const;

private:
    Kind kind_;
};

// The generate template for a mode and verbosity (see Mode::system_prompt).
const prompts::LazyTemplate& generate_template(Mode mode, std::string_view verbosity);

// The problem as Markdown: title, description, then the constraints,
// examples and test cases sections that have items.
std::string build_user_prompt(const extraction::ProblemExtraction& problem);

// "- item" lines joined by line feeds; an item's own leading "- " and "• "
// marks are dropped first.
std::string format_bullet_list(const std::vector<std::string>& items);

// The previous code and its Big-O figures, the new problem, instructions.
std::string build_debug_user_prompt(const CodingSolution& previous, const extraction::ProblemExtraction& problem);

// The previous design's sections, the new problem, instructions.
std::string build_enhance_user_prompt(const SystemDesignSolution& previous,
                                      const extraction::ProblemExtraction& problem);

}  // namespace generation

template <>
struct codec::EnumNames<generation::Mode::Kind> {
    static constexpr std::string_view name = "Mode";
    static constexpr std::array<std::pair<std::string_view, generation::Mode::Kind>, 2> values{
        {{"coding", generation::Mode::Coding}, {"system-design", generation::Mode::SystemDesign}}};
};

template <>
struct codec::Codec<generation::Mode> {
    static Status read(const Value& v, generation::Mode& out, Ctx& c) {
        generation::Mode::Kind kind{};
        if (auto st = Codec<generation::Mode::Kind>::read(v, kind, c); !st) return st;
        out = kind;
        return {};
    }
    static void write(Writer& w, const generation::Mode& m) { w.string(m.text()); }
};
