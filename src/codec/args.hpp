// Reads a command's arguments from the object the page sent, one named
// argument at a time, keeping the first failure in the dispatcher's words:
// "invalid args `{arg}` for command `{command}`: {reason}", where a missing
// argument reads "command {command} missing required key {arg}"; an
// optional argument (std::optional) may be missing or null, meaning none.
// Each argument is decoded by its type's own rules (codec::from_value).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "codec/record.hpp"
#include "codec/value.hpp"

namespace codec {

template <class T>
inline constexpr bool is_optional_arg = false;
template <class T>
inline constexpr bool is_optional_arg<std::optional<T>> = true;

class ArgReader {
public:
    ArgReader(const Value& args, std::string_view command) : args_(args), command_(command) {}

    template <class T>
    ArgReader& read(std::string_view name, T& out) {
        if (error_) return *this;
        const Value* v = args_.kind == Kind::Object ? args_.find(name) : nullptr;
        if (!v) {
            if constexpr (is_optional_arg<T>) {  // an optional argument may be left out
                out.reset();
                return *this;
            }
            error_ = fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", name,
                                 command_, command_, name);
            return *this;
        }
        auto r = from_value<T>(*v);
        if (!r) {
            error_ = fmt::format("invalid args `{}` for command `{}`: {}", name, command_, r.error().display());
            return *this;
        }
        out = std::move(*r);
        return *this;
    }

    // The first failure, if any.
    const std::optional<std::string>& error() const { return error_; }

    template <class Args>
    std::expected<Args, std::string> finish(Args&& args) {
        if (error_) return std::unexpected(std::move(*error_));
        return std::move(args);
    }

private:
    const Value& args_;
    std::string_view command_;
    std::optional<std::string> error_;
};

}  // namespace codec
