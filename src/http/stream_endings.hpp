// The texts of a streamed answer that did not end whole, the same for every
// provider's stream decoder (and for a reply read whole where it ends the
// same way): without them a cut or refused answer reaches its reader as a
// reply that cannot be read, or as no failure at all.
#pragma once

#include <string>
#include <string_view>

namespace http {

// The body ended before the provider said the answer was done.
inline constexpr std::string_view kEndedEarly = "The connection ended before the answer was complete";

// The model stopped at its output limit; `reason` is the provider's own word
// for it ("stop_reason: max_tokens", "finish_reason: length").
std::string output_limit_text(std::string_view model, std::string_view reason);

// The model's context window filled before the answer was done; `reason`
// as above ("stop_reason: model_context_window_exceeded").
std::string context_window_text(std::string_view model, std::string_view reason);

// The provider's content filter stopped the answer ("finish_reason:
// content_filter").
std::string content_filter_text(std::string_view model, std::string_view reason);

// The model refused; `words` is what it wrote, quoted up to its first
// kRefusalQuote bytes (an answer cut off mid-way can be long).
inline constexpr size_t kRefusalQuote = 500;
std::string refusal_text(std::string_view model, std::string_view words);

// Appends `more` to `words` while they are short enough to be quoted whole:
// a decoder keeps no more of the answer than refusal_text can quote.
void keep_quote(std::string& words, std::string_view more);

}  // namespace http
