// Prompt templates: TOML documents with metadata that documents their
// variables, a system prompt and an optional user prompt. Placeholders are
// {{name}}; there is no other syntax.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace prompts {

struct PromptError {
    enum class Kind { ParseError, MissingVariable, NotFound };
    Kind kind;
    std::string payload;

    // "Failed to parse prompt: {}", "Missing required variable: {}",
    // "Prompt not found: {}"
    std::string display() const;
    // Variant name and quoted payload: MissingVariable("text")
    std::string debug() const;
};

struct VariableDoc {
    std::string name;
    std::string description;
    bool required = false;
    std::optional<std::string> default_value;
};

struct PromptMeta {
    std::string name;
    std::string description;
    std::vector<VariableDoc> variables;
};

struct SystemPrompt {
    std::string content;
};

struct UserPrompt {
    std::string content;
};

using Vars = std::map<std::string, std::string>;

struct PromptTemplate {
    PromptMeta meta;
    SystemPrompt system;
    std::optional<UserPrompt> user;

    static std::expected<PromptTemplate, PromptError> from_toml(std::string_view text);

    // Renders one of this template's texts: each placeholder of the text
    // takes its supplied value, else its declared default; inserted values
    // are never scanned for placeholders. A declared required variable
    // without default whose placeholder the text holds and that is not
    // supplied is an error (the first in declared order).
    std::expected<std::string, PromptError> render_template(std::string_view text, const Vars& vars) const;
};

Vars create_extraction_vars(std::string_view language, std::string_view schema);
Vars create_generation_vars(std::string_view language, std::string_view programming_language);
Vars create_design_generation_vars(std::string_view language, std::string_view level);

// The level-instruction text for a design level ("Junior", "Senior",
// "Staff"; anything else is Mid).
std::string_view level_instructions(std::string_view level);

}  // namespace prompts
