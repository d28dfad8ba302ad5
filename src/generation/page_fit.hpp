// A generated answer cut to what the page can show. A real answer is far
// under these limits; a looping or hostile model can send megabytes in one
// text or a hundred thousand list items, which the page would only take
// (one long parse of the reply) to cut again. The limits lie above the
// page's own, so the page still says where it cut.
#pragma once

#include <cstddef>

#include "generation/records.hpp"

namespace generation {

// The most bytes of one text kept: four bytes a character at the most, so
// a text cut here still holds more characters than the page draws of one.
inline constexpr size_t kLongestReplyText = 1024 * 1024;
// The most items of one list kept: one more than the page draws.
inline constexpr size_t kLongestReplyList = 50'001;

// Cuts every text of `solution` to kLongestReplyText bytes (at a character
// boundary) and every list to kLongestReplyList items. Answers whether
// anything was cut.
bool fit_for_page(GeneratedSolution& solution);

}  // namespace generation
