// JSON Schema documents that shape a model's solution reply. Each is a text
// compiled into the program, parsed once on first use; every getter call
// returns an independent copy whose objects keep the text's key order.
#pragma once

#include <string_view>

#include "codec/value.hpp"

namespace generation {

class Mode;

codec::Value get_coding_solution_schema();
codec::Value get_coding_solution_clean_schema();
codec::Value get_system_design_schema();

inline constexpr std::string_view kCodingSolutionSchemaName = "coding_solution";
inline constexpr std::string_view kCodingSolutionCleanSchemaName = "coding_solution_clean";
inline constexpr std::string_view kSystemDesignSchemaName = "system_design_solution";

struct SolutionSchema {
    std::string_view name;  // sent with OpenAI requests only
    codec::Value schema;
};

// The schema of a generate request: system design takes the design schema;
// coding takes the clean one at verbosity "clean" exactly, else the full one.
SolutionSchema solution_schema_for(const Mode& mode, std::string_view verbosity);

// The full schema of a mode, never the clean one: what debug and enhance ask for.
SolutionSchema full_solution_schema(const Mode& mode);

}  // namespace generation
