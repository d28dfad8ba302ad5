/*
 * Resolves untyped YAML scalars to numbers for the integer and float codecs, and words the list of
 * allowed names for enum errors. Both resolvers return false for text they cannot take whole, and
 * the codec then reports a type error.
 */
#include "codec/record.hpp"

#include <cstdlib>

namespace codec {

std::string expected_variants(const std::string_view* names, size_t n) {
    if (n == 0) return "no variants";
    if (n == 1) return fmt::format("`{}`", names[0]);
    if (n == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
    std::string out = "one of ";
    for (size_t k = 0; k < n; ++k) {
        if (k) out += ", ";
        out += fmt::format("`{}`", names[k]);
    }
    return out;
}

bool yaml_integer(const std::string& text, Value& out) {
    std::string_view t = text;
    bool negative = false;
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    int base = 10;
    // The prefix is tested once the sign is gone, so "-0x10" gives -16 and "0o17" gives 15.
    if (t.starts_with("0x")) {
        base = 16;
        t.remove_prefix(2);
    } else if (t.starts_with("0o")) {
        base = 8;
        t.remove_prefix(2);
    }
    if (t.empty()) return false;
    uint64_t u = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), u, base);
    if (r.ec != std::errc{} || r.ptr != t.data() + t.size()) return false;
    if (!negative || u == 0) {
        out = Value::from_uint(u);
        return true;
    }
    // Below zero the magnitude may be one more than INT64_MAX: 9223372036854775808 passes, and 0 -
    // u wraps in unsigned arithmetic to the bits of INT64_MIN.
    if (u > static_cast<uint64_t>(INT64_MAX) + 1) return false;
    out = Value::from_int(static_cast<int64_t>(0 - u));
    return true;
}

bool yaml_float(const std::string& text, double& out) {
    std::string_view t = text;
    if (t == ".inf" || t == ".Inf" || t == ".INF" || t == "+.inf" || t == "+.Inf" || t == "+.INF") {
        out = HUGE_VAL;
        return true;
    }
    if (t == "-.inf" || t == "-.Inf" || t == "-.INF") {
        out = -HUGE_VAL;
        return true;
    }
    if (t == ".nan" || t == ".NaN" || t == ".NAN") {
        out = NAN;
        return true;
    }
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return false;
    auto r = std::from_chars(t.data(), t.data() + t.size(), out);
    // Leftover characters refuse the text: "1.5x" stops at the x.
    return r.ec == std::errc{} && r.ptr == t.data() + t.size();
}

}  // namespace codec
