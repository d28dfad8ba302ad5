/*
 * Trims a solution in place through overloads that recurse from record to field to list item until
 * they reach strings, so nested records need no code of their own.
 */
#include "generation/page_fit.hpp"

#include <string>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "util/text.hpp"

namespace generation {

namespace {

bool fit(std::string& text) {
    if (text.size() <= kLongestReplyText) return false;
    text.resize(util::utf8_prefix(text, kLongestReplyText).size());
    return true;
}

// Declared ahead because the list overload below calls it for items that are records.
template <class T>
bool fit(T& record);

template <class T>
bool fit(std::vector<T>& list) {
    bool cut = list.size() > kLongestReplyList;
    if (cut) list.resize(kLongestReplyList);
    // `|=` does not short-circuit, so items after a cut one are still trimmed.
    for (T& item : list) cut |= fit(item);
    return cut;
}

// A described record: each of its fields in turn.
template <class T>
bool fit(T& record) {
    bool cut = false;
    std::apply([&](const auto&... field) { ((cut |= fit(record.*(field.member))), ...); },
               codec::Describe<T>::fields());
    return cut;
}

}  // namespace

bool fit_for_page(GeneratedSolution& solution) {
    return std::visit([](auto& s) { return fit(s); }, solution.solution);
}

}  // namespace generation
