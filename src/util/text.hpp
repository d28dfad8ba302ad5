// Small text helpers shared by every module.
#pragma once

#include <string>
#include <string_view>

namespace util {

// "No such file or directory (os error 2)": the system's text for an errno.
std::string os_error(int err);

// Lower-cases for case-insensitive matching of ASCII phrases: ASCII letters,
// plus the two non-ASCII letters whose lower case is ASCII (KELVIN SIGN and
// DOTTED CAPITAL I).
std::string lower_for_match(std::string_view s);

// Longest prefix of at most `max_bytes` bytes that does not split a UTF-8
// character.
std::string_view utf8_prefix(std::string_view s, size_t max_bytes);

// Replaces invalid UTF-8 with U+FFFD.
std::string utf8_lossy(std::string_view s);

// `s` without leading and trailing white space, Unicode's White_Space
// characters included (U+00A0, U+2028, U+3000 ...).
std::string_view trim_unicode(std::string_view s);

// Byte length of the White_Space character that starts `s`, or 0.
size_t unicode_space_len(std::string_view s);

// Whether `s` is valid UTF-8.
bool utf8_valid(std::string_view s);

}  // namespace util
