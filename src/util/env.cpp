#include "util/env.hpp"

#include <cstdlib>

#include "util/text.hpp"

namespace util {

std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    std::string s(v);
    if (!util::utf8_valid(s)) return std::nullopt;
    return s;
}

}  // namespace util
