// The user text an extraction worker sends when its prompt template has no
// user section of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "models/selection.hpp"

namespace extraction {

enum class ExtractionKind { Problem, Debug, DesignEnhance };
enum class Source { Screenshot, Text };

// The worker's fixed default, e.g. "Extract the coding problem from this
// screenshot." (OpenAI); the Anthropic default adds " Respond ONLY with valid
// JSON.". The problem wording is the same in both solution modes.
std::string_view fixed_user_text(ExtractionKind kind, models::Provider provider,
                                 Source source = Source::Screenshot);

// The rendered user text when the template has one (even an empty one),
// else the worker's fixed default.
std::string default_user_text(ExtractionKind kind, models::Provider provider, std::optional<std::string> rendered,
                              Source source = Source::Screenshot);

}  // namespace extraction
