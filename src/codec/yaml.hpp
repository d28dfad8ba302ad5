#pragma once

#include <string_view>

#include "codec/record.hpp"

namespace codec {

// Parses exactly one YAML document (an empty text is one empty document)
// into a tree of untyped scalars, sequences and mappings. Aliases are
// resolved, as long as their copies stay within a few times the nodes the
// text writes; keys keep their order and repeats. Nesting deeper than
// kMaxDepth is refused, aliases included.
Result<Value> parse_yaml(std::string_view text);

// Reads a record from YAML text. Records are read from mappings only;
// errors carry the field path and the position.
template <class T>
Result<T> from_yaml(std::string_view text) {
    auto v = parse_yaml(text);
    if (!v) return std::unexpected(v.error());
    Ctx c;
    c.yaml = true;
    c.positional = false;
    return read_value<T>(*v, std::move(c));
}

}  // namespace codec
