#pragma once

#include <expected>
#include <string>

#include "codec/value.hpp"

namespace codec {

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
