/*
 * Chooses the user message of an extraction request: the template's rendered text if there is one,
 * otherwise a fixed sentence picked by kind, provider and source. The fixed sentences are string
 * literals, so views of them stay valid for the whole run, while default_user_text returns an
 * owned string in both cases.
 */
#include "extraction/user_text.hpp"

namespace extraction {

std::string_view fixed_user_text(ExtractionKind kind, models::Provider provider, Source source) {
    using enum ExtractionKind;
    // Only Anthropic gets the sentence that insists on JSON; every other provider value takes the
    // plain wording.
    bool claude = provider == models::Provider::Anthropic;
    bool shot = source == Source::Screenshot;
    switch (kind) {
        case Problem:
            if (shot)
                return claude ? "Extract the coding problem from this screenshot. Respond ONLY with valid JSON."
                              : "Extract the coding problem from this screenshot.";
            return claude ? "Extract the coding problem from this text. Respond ONLY with valid JSON."
                          : "Extract the coding problem from this text.";
        case Debug:
            if (shot)
                return claude ? "Extract the debug context from this screenshot. Respond ONLY with valid JSON."
                              : "Extract the debug context from this screenshot.";
            return claude ? "Extract the debug context from this text. Respond ONLY with valid JSON."
                          : "Extract the debug context from this text.";
        case DesignEnhance:
            if (shot)
                return claude ? "Extract the enhancement context from this screenshot. Respond ONLY with valid JSON."
                              : "Extract the enhancement context from this screenshot.";
            return claude ? "Extract the enhancement context from this text. Respond ONLY with valid JSON."
                          : "Extract the enhancement context from this text.";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new kind lacks a case.
    return {};
}

std::string default_user_text(ExtractionKind kind, models::Provider provider, std::optional<std::string> rendered,
                              Source source) {
    // Tests presence and not content: nullopt alone selects the fixed sentence.
    if (rendered) return std::move(*rendered);
    return std::string(fixed_user_text(kind, provider, source));
}

}  // namespace extraction
