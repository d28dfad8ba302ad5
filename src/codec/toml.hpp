#pragma once

#include <string_view>

#include "codec/record.hpp"

namespace codec {

// Parses a TOML document into a value tree (tables become objects).
// Nesting deeper than kMaxDepth (the document's table counts) is refused.
Result<Value> parse_toml(std::string_view text);

template <class T>
Result<T> from_toml(std::string_view text) {
    auto v = parse_toml(text);
    if (!v) return std::unexpected(v.error());
    return read_value<T>(*v, Ctx{});
}

}  // namespace codec
