// What a record reader says about a text, for tables of error cases: the
// error's display text, or "<ok>" when the text reads.
#pragma once

#include <string>
#include <string_view>

#include "codec/record.hpp"

namespace support {

// Through codec::from_json (errors carry positions).
template <class T>
std::string json_error(std::string_view text) {
    auto r = codec::from_json<T>(text);
    return r ? "<ok>" : r.error().display();
}

// Through codec::parse_json and codec::from_value (no positions; a repeated
// key counts once); "parse: …" when the text is not JSON at all.
template <class T>
std::string value_error(std::string_view text) {
    auto v = codec::parse_json(text);
    if (!v) return "parse: " + v.error().display();
    auto r = codec::from_value<T>(*v);
    return r ? "<ok>" : r.error().display();
}

}  // namespace support
