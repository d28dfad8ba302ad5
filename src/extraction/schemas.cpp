/*
 * Builds three JSON Schema documents as codec::Value trees out of small helpers that nest into one
 * another: described strings, lists, and closed objects. Each getter goes through a function-local
 * static that runs its build function once, then returns a copy of the finished tree, so a caller
 * may move from or change what it gets. Data that may be absent is expressed by a type that admits
 * null, not by leaving the key out. The debug and design-enhance keys also appear in the header's
 * record sketches, so a key renamed here has to be renamed there too.
 */
#include "extraction/schemas.hpp"

#include <initializer_list>
#include <string>
#include <utility>

namespace extraction {
namespace {

using codec::Value;

// Makes an owned std::string from the view first, so the argument needs neither a terminating zero
// nor a life beyond this call.
Value str(std::string_view s) { return Value::from_string(std::string(s)); }

// Yields the array ["string", "null"]. JSON Schema reads an array under "type" as a choice, so
// either a string or null is accepted.
Value nullable_string() {
    Value t = Value::array();
    t.push(str("string"));
    t.push(str("null"));
    return t;
}

// The type is a Value and not a name because it comes in two forms: a single string such as
// "array", or the array made by nullable_string. "type" is set before "description", and that
// order stays in the document.
Value typed(Value type, std::string_view description) {
    Value p = Value::object();
    p.set("type", std::move(type));
    p.set("description", str(description));
    return p;
}
// For example, text("Test input") gives {"type": "string", "description": "Test input"}.
Value text(std::string_view description) { return typed(str("string"), description); }
// Nullable does not mean optional: object_schema still lists the key as required, so a reply that
// has nothing to say must carry an explicit null.
Value nullable(std::string_view description) { return typed(nullable_string(), description); }

// `items` is the schema of one element and is moved into the result. No minimum length is set, so
// an empty array is valid, and that is how a reply states that it found none.
Value list(std::string_view description, Value items) {
    Value p = typed(str("array"), description);
    p.set("items", std::move(items));
    return p;
}
// The bare element type has no description of its own; the one given to text_list sits on the
// array around it.
Value text_items() {
    Value t = Value::object();
    t.set("type", str("string"));
    return t;
}
Value text_list(std::string_view description) { return list(description, text_items()); }

// An object whose every property is required and nothing else is allowed.
Value object_schema(std::initializer_list<std::pair<std::string_view, Value>> props) {
    // Both containers are filled by the same loop, so a property cannot be declared without also
    // being required. For test_case_schema, `required` ends up as ["input", "expected_output"], in
    // the order of the declaration.
    Value properties = Value::object();
    Value required = Value::array();
    // The elements of an initializer_list are const, so each schema is copied into the tree here,
    // even where the caller moved it into the list.
    for (const auto& [name, schema] : props) {
        properties.set(std::string(name), schema);
        required.push(str(name));
    }
    Value o = Value::object();
    o.set("type", str("object"));
    o.set("properties", std::move(properties));
    o.set("required", std::move(required));
    // Closes the object against keys that are not declared. OpenAI's strict structured outputs
    // demand this as well as a complete `required` list, so loosening either one affects requests
    // and not just validation.
    o.set("additionalProperties", Value::from_bool(false));
    return o;
}

// Shared by the problem and debug schemas, so a change here alters both documents.
Value test_case_schema() {
    return object_schema({{"input", text("Test input")}, {"expected_output", text("Expected output")}});
}

// The only one of the three schemas with a problem_found flag. The other keys stay required when
// the flag is false, and title and description do not admit null, so such a reply still has to
// supply strings for them and arrays for the lists.
Value build_problem_schema() {
    Value example = object_schema({{"input", text("Example input")},
                                   {"output", text("Expected output for the input")},
                                   {"explanation", nullable("Optional explanation of the example")}});
    return object_schema({
        {"problem_found",
         typed(str("boolean"),
               "True if a SPECIFIC coding or system design problem was found in the input. False if the input "
               "contains no problem (e.g., desktop wallpaper, unrelated app, blank screen, menu, settings panel) "
               "or only a generic category label (e.g., 'System Design', 'Coding', 'Architecture') without "
               "naming a specific system or problem.")},
        {"title", text("The title or name of the coding problem")},
        {"description", text("Detailed description of the problem including requirements")},
        {"constraints", text_list("List of constraints and limitations")},
        {"examples", list("Example inputs and outputs with optional explanations", std::move(example))},
        {"test_cases", list("Test cases for validation", test_case_schema())},
        {"missing_info", text_list("Information that was cut off, obscured, or missing from the source")},
        {"inferred_parts", text_list("Content the model inferred because it was not explicitly visible")},
    });
}

// Title and description admit null here, unlike in the problem schema, because a debug view may
// show code and errors without the task itself. The keys have to agree with kDebugRecordSketch,
// which the prompt shows to the model.
Value build_debug_schema() {
    Value example = object_schema({{"input", text("Example input")},
                                   {"output", text("Expected output")},
                                   {"explanation", nullable("Optional explanation")}});
    // Not interchangeable with test_case_schema: the wanted result is called "expected" here and
    // "expected_output" there, and the actual output is required as well.
    Value failing = object_schema({{"input", text("Test input")},
                                   {"expected", text("Expected output")},
                                   {"actual", text("Actual output from user's code")},
                                   {"explanation", nullable("Why the test failed")}});
    return object_schema({
        {"title", nullable("The title or name of the coding problem (may be absent in debug context)")},
        {"description", nullable("Problem description (may be partial or absent)")},
        {"constraints", text_list("List of constraints if visible")},
        {"examples", list("Example inputs and outputs if visible", std::move(example))},
        {"test_cases", list("Test cases if visible", test_case_schema())},
        {"user_code", nullable("The user's attempted solution code")},
        {"language", nullable("Programming language of the user's code")},
        {"error_messages", text_list("Compiler or runtime error messages")},
        {"failing_tests", list("Test cases that failed with expected vs actual output", std::move(failing))},
        {"stack_trace", nullable("Stack trace if visible")},
        {"context_notes", text_list("IDE state, variable values, debugger info, etc.")},
        {"missing_info", text_list("Information that was cut off, obscured, or missing from the source")},
        {"inferred_parts", text_list("Content the model inferred because it was not explicitly visible")},
    });
}

// The keys, including those nested under unmet_requirements, have to agree with
// kDesignEnhanceRecordSketch.
Value build_design_enhance_schema() {
    Value unmet = object_schema({{"requirement", text("The requirement")},
                                 {"current_state", text("How current design handles it")},
                                 {"expected_state", text("What is expected")},
                                 {"suggested_fix", nullable("Suggested improvement")}});
    // current_diagram and diagram_format are nullable independently; the schema does not tie them
    // together, so a reply may fill one and leave the other null.
    return object_schema({
        {"title", nullable("The title or name of the design problem (may be absent)")},
        {"description", nullable("Problem description (may be partial or absent)")},
        {"constraints", text_list("Design constraints and requirements if visible")},
        {"current_diagram", nullable("The user's current diagram (ASCII art, Mermaid, etc.)")},
        {"diagram_format", nullable("Format of the diagram (ASCII, Mermaid, etc.)")},
        {"visible_components", text_list("Component names visible in the diagram")},
        {"interviewer_feedback", text_list("Interviewer feedback, critique, or concerns")},
        {"unmet_requirements", list("Requirements the current design fails to meet", std::move(unmet))},
        {"discussion_notes", text_list("Clarifying questions or discussion points")},
        {"new_requirements", text_list("New requirements revealed during discussion")},
        {"missing_info", text_list("Information that was cut off, obscured, or missing")},
        {"inferred_parts", text_list("Content the model inferred that wasn't explicitly visible")},
    });
}

// Built once, on first use (concurrent first callers wait for that build).
const Value& PROBLEM_EXTRACTION_SCHEMA() {
    // Should the build throw, the static stays uninitialised and the next call runs the build
    // again.
    static const Value schema = build_problem_schema();
    return schema;
}
const Value& DEBUG_EXTRACTION_SCHEMA() {
    static const Value schema = build_debug_schema();
    return schema;
}
const Value& DESIGN_ENHANCE_EXTRACTION_SCHEMA() {
    static const Value schema = build_design_enhance_schema();
    return schema;
}

}  // namespace

// Returning by value from the const reference is what makes the copy; the shared tree itself is
// never handed out for writing. worker_spec stores the addresses of these three getters, so their
// signatures must match WorkerSpec::schema.
Value get_problem_extraction_schema() { return PROBLEM_EXTRACTION_SCHEMA(); }
Value get_debug_extraction_schema() { return DEBUG_EXTRACTION_SCHEMA(); }
Value get_design_enhance_extraction_schema() { return DESIGN_ENHANCE_EXTRACTION_SCHEMA(); }

}  // namespace extraction
