/*
 * Builds the sentences for answers that were cut off, filtered or refused, with neutral wording
 * where the model's name is empty. keep_quote limits what is gathered of a refusal and
 * refusal_text quotes it; both work from kRefusalQuote, so the two must change together.
 */
#include "http/stream_endings.hpp"

#include <fmt/format.h>

#include "util/text.hpp"

namespace http {

std::string output_limit_text(std::string_view model, std::string_view reason) {
    return fmt::format("The answer was cut off at the output limit of {} ({})", model.empty() ? "the model" : model,
                       reason);
}

namespace {

std::string the_answer_of(std::string_view model) {
    return model.empty() ? std::string("The answer") : fmt::format("The answer of {}", model);
}

}  // namespace

std::string context_window_text(std::string_view model, std::string_view reason) {
    return fmt::format("{} was cut off: the model's context window was exceeded ({})", the_answer_of(model), reason);
}

std::string content_filter_text(std::string_view model, std::string_view reason) {
    return fmt::format("{} was stopped by the provider's content filter ({})", the_answer_of(model), reason);
}

std::string refusal_text(std::string_view model, std::string_view words) {
    std::string text = fmt::format("{} refused to answer", model.empty() ? "The model" : model);
    if (words.empty()) return text;
    // The ellipsis is added only when the quoted prefix is shorter than `words`.
    std::string_view quoted = util::utf8_prefix(words, kRefusalQuote);
    return fmt::format("{}: {}{}", text, quoted, quoted.size() < words.size() ? "…" : "");
}

// With 498 bytes held and 10 more arriving, 3 are appended, which makes 501; from then on further
// calls change nothing.
void keep_quote(std::string& words, std::string_view more) {
    // one byte past the quote: refusal_text then knows that it cuts
    if (words.size() <= kRefusalQuote) words.append(more.substr(0, kRefusalQuote + 1 - words.size()));
}

}  // namespace http
