// A command's arguments: a record described once (codec::Describe), read
// from the object the page sent, field by field in declared order. The
// first failure is reported in the command table's words:
// "invalid args `{arg}` for command `{command}`: {reason}", where a missing
// argument reads "command {command} missing required key {arg}"; an
// optional argument (std::optional) may be missing or null, meaning none.
// Each argument is decoded by its type's own rules (codec::from_value).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include <fmt/format.h>

#include "codec/record.hpp"
#include "codec/value.hpp"

namespace codec {

template <class T>
inline constexpr bool is_optional_arg = false;
template <class T>
inline constexpr bool is_optional_arg<std::optional<T>> = true;

// Commands that take no arguments.
struct NoArgs {};

template <class Args>
std::expected<Args, std::string> read_args(const Value& args, std::string_view command) {
    Args out{};
    if constexpr (!std::is_same_v<Args, NoArgs>) {
        std::optional<std::string> error;
        std::apply(
            [&](const auto&... f) {
                (
                    [&] {
                        if (error) return;
                        using M = typename std::remove_cvref_t<decltype(f)>::Member;
                        const Value* v = args.kind == Kind::Object ? args.find(f.name) : nullptr;
                        if (!v) {
                            if constexpr (is_optional_arg<M>) return;  // an optional argument may be left out
                            error = fmt::format(
                                "invalid args `{}` for command `{}`: command {} missing required key {}", f.name,
                                command, command, f.name);
                            return;
                        }
                        auto r = from_value<M>(*v);
                        if (!r) {
                            error = fmt::format("invalid args `{}` for command `{}`: {}", f.name, command,
                                                r.error().display());
                            return;
                        }
                        out.*(f.member) = std::move(*r);
                    }(),
                    ...);
            },
            fields_of<Args>());
        if (error) return std::unexpected(std::move(*error));
    }
    return out;
}

}  // namespace codec
