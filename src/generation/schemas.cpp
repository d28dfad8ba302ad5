/*
 * Turns the three embedded schema texts into JSON values and picks one for a request. Both
 * selection functions pair a name constant with the result of a getter, and the getter copies a
 * function-local static filled through parse_or_die. A malformed text therefore stops the process
 * when its schema is first asked for, not at launch.
 */
#include "generation/schemas.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "codec/json.hpp"
#include "generation/prompts.hpp"
#include "logging/log.hpp"

namespace generation {

namespace embedded {
// A namespace-scope const has internal linkage by default; extern lets these names refer to
// definitions in another translation unit.
extern const std::string_view coding_solution_json;
extern const std::string_view coding_solution_clean_json;
extern const std::string_view system_design_solution_json;
}  // namespace embedded

namespace {

constexpr std::string_view kLog = "tallowmere::generation";

// The texts are part of the program: one that does not parse is a broken
// build, and no request could be made with it.
codec::Value parse_or_die(std::string_view text, std::string_view file) {
    auto v = codec::parse_json(text);
    if (!v) {
        std::string msg = fmt::format("Failed to parse {} schema: {}", file, v.error().display());
        logx::error(kLog, "{}", msg);
        std::fprintf(stderr, "%s\n", msg.c_str());
        // abort runs no destructors or exit handlers, so the message is written out before it.
        std::abort();
    }
    return std::move(*v);
}

// Initialisation of a local static is thread-safe: concurrent first callers wait for one parse.
const codec::Value& CODING_SCHEMA() {
    static const codec::Value v = parse_or_die(embedded::coding_solution_json, "coding_solution.json");
    return v;
}
const codec::Value& CODING_SCHEMA_CLEAN() {
    static const codec::Value v = parse_or_die(embedded::coding_solution_clean_json, "coding_solution_clean.json");
    return v;
}
const codec::Value& DESIGN_SCHEMA() {
    static const codec::Value v = parse_or_die(embedded::system_design_solution_json, "system_design_solution.json");
    return v;
}

}  // namespace

codec::Value get_coding_solution_schema() { return CODING_SCHEMA(); }
codec::Value get_coding_solution_clean_schema() { return CODING_SCHEMA_CLEAN(); }
codec::Value get_system_design_schema() { return DESIGN_SCHEMA(); }

SolutionSchema solution_schema_for(const Mode& mode, std::string_view verbosity) {
    // SystemDesign with "clean" fails the first test and still gets the design schema.
    if (mode == Mode::Coding && verbosity == "clean")
        return {kCodingSolutionCleanSchemaName, get_coding_solution_clean_schema()};
    return full_solution_schema(mode);
}

SolutionSchema full_solution_schema(const Mode& mode) {
    if (mode == Mode::SystemDesign) return {kSystemDesignSchemaName, get_system_design_schema()};
    return {kCodingSolutionSchemaName, get_coding_solution_schema()};
}

}  // namespace generation
