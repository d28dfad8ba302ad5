#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "codec/value.hpp"

namespace codec {

// Deepest nesting of arrays and objects any reader accepts ("recursion
// limit exceeded"): the value tree is walked recursively.
inline constexpr int kMaxDepth = 128;
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
// A reader that ran out of memory answers this instead of ending the process.
inline constexpr std::string_view kOutOfMemory = "out of memory while reading the document";

// A reading failure: the message, and where it happened when reading text.
struct Error {
    std::string message;
    Pos pos;
    std::string path;  // dotted field path, only filled by the YAML reader

    // "msg", "msg at line L column C" or "path: msg at line L column C".
    std::string display() const;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message, Pos pos = {}) {
    return std::unexpected(Error{std::move(message), pos, {}});
}

}  // namespace codec
