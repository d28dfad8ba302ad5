// JSON Schema documents sent with each extraction request as its
// structured-output schema, and the one-line record sketches that the debug
// and design-enhance prompts carry. Each document is built once, on first
// use; every getter call returns an independent copy that the request owns.
// Object keys keep their insertion order, which the providers see.
#pragma once

#include <string_view>

#include "codec/value.hpp"

namespace extraction {

codec::Value get_problem_extraction_schema();
codec::Value get_debug_extraction_schema();
codec::Value get_design_enhance_extraction_schema();

// Schema names used by OpenAI requests.
inline constexpr std::string_view kProblemExtractionSchemaName = "problem_extraction";
inline constexpr std::string_view kDebugExtractionSchemaName = "debug_extraction";
inline constexpr std::string_view kDesignEnhanceExtractionSchemaName = "design_enhance_extraction";

// Rendered into the prompts' {{schema}} variable.
inline constexpr std::string_view kDebugRecordSketch =
    R"({"title": string?, "description": string?, "constraints": string[], )"
    R"("examples": [{"input": string, "output": string, "explanation": string?}], )"
    R"("test_cases": [{"input": string, "expected_output": string}], "user_code": string?, )"
    R"("language": string?, "error_messages": string[], )"
    R"("failing_tests": [{"input": string, "expected": string, "actual": string, "explanation": string?}], )"
    R"("stack_trace": string?, "context_notes": string[], "missing_info": string[], "inferred_parts": string[]})";

inline constexpr std::string_view kDesignEnhanceRecordSketch =
    R"({"title": string?, "description": string?, "constraints": string[], "current_diagram": string?, )"
    R"("diagram_format": string?, "visible_components": string[], "interviewer_feedback": string[], )"
    R"("unmet_requirements": [{"requirement": string, "current_state": string, "expected_state": string, )"
    R"("suggested_fix": string?}], "discussion_notes": string[], "new_requirements": string[], )"
    R"("missing_info": string[], "inferred_parts": string[]})";

}  // namespace extraction
