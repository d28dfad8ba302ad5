// Environment variables read as text.
#pragma once

#include <optional>
#include <string>

namespace util {

// The value of `name` when it is set to valid UTF-8 (an empty value counts
// as set); nothing when it is unset or not valid text.
std::optional<std::string> env_text(const char* name);

}  // namespace util
