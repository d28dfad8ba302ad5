// Small text helpers shared by every module.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util {

// "No such file or directory (os error 2)": the system's text for an errno.
std::string os_error(int err);

// ASCII letters lower-cased, every other byte kept (header names, schemes,
// keywords).
std::string ascii_lower(std::string_view s);

// The parts of `s` between each `sep`, empty ones kept: "a++b" gives "a",
// "", "b"; an empty text gives one empty part.
std::vector<std::string_view> split(std::string_view s, char sep);
// The same, split at any of the bytes of `seps`.
std::vector<std::string_view> split_any(std::string_view s, std::string_view seps);

// Lower-cases for case-insensitive matching of ASCII phrases: ASCII letters,
// plus the two non-ASCII letters whose lower case is ASCII (KELVIN SIGN and
// DOTTED CAPITAL I).
std::string lower_for_match(std::string_view s);

// Longest prefix of at most `max_bytes` bytes that does not split a UTF-8
// character.
std::string_view utf8_prefix(std::string_view s, size_t max_bytes);

// The first `chars` characters of UTF-8 text (all of it when shorter).
std::string_view utf8_first_chars(std::string_view s, size_t chars);

// Replaces invalid UTF-8 with U+FFFD.
std::string utf8_lossy(std::string_view s);

// Latin-1 (ISO 8859-1) text as UTF-8, and back: characters outside Latin-1
// become '?'.
std::string latin1_to_utf8(std::string_view s);
std::string utf8_to_latin1(std::string_view s);

// `s` without leading and trailing white space, Unicode's White_Space
// characters included (U+00A0, U+2028, U+3000 ...).
std::string_view trim_unicode(std::string_view s);

// Byte length of the White_Space character that starts `s`, or 0.
size_t unicode_space_len(std::string_view s);

// Whether `s` holds an ASCII control byte (00-1F or 7F): never in a header
// value or a token.
bool has_control_byte(std::string_view s);

// What mask_secrets writes in place of a secret.
inline constexpr std::string_view kSecretMask = "[redacted]";

// `text` with every run of kSecretRun or more consecutive characters of a
// secret replaced by kSecretMask (the whole secret, or any cut of it: an
// echo may stop inside the key or start after its beginning), also where
// the text writes it in escapes (JSON's "\u0073", "%73", "&#115;"), and
// with the masked echo some services write of one: its first and last few
// characters around a run of '*' ("sk-proj-****…abcd"), four of them
// beyond the part every key of its kind begins with ("sk-proj-"). For
// every text made from what a server sent back (error bodies, stream
// errors, quoted replies), which may quote the key or token the request
// sent. A secret shorter than kSecretRun is masked only whole; one shorter
// than 8 characters is no real key and is left alone. Linear in the text.
inline constexpr size_t kSecretRun = 12;
std::string mask_secrets(std::string_view text, std::initializer_list<std::string_view> secrets);

// The first `max_chars` characters of mask_secrets(text, secrets), and
// whether it has more, reading only about as much of `text` as that takes
// (a secret cut where the text is cut is masked as in the whole text).
struct MaskedHead {
    std::string text;
    bool more = false;
};
MaskedHead mask_secrets_head(std::string_view text, std::initializer_list<std::string_view> secrets, size_t max_chars);
// The same for a text of which only its `start` is at hand: nothing when
// what may follow could still change the head (a longer start is needed).
std::optional<MaskedHead> mask_secrets_head_of_start(std::string_view start,
                                                     std::initializer_list<std::string_view> secrets, size_t max_chars);

// Appends the UTF-8 form of the code point `cp` (at most U+10FFFF).
inline void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Whether `s` is valid UTF-8.
bool utf8_valid(std::string_view s);

// What the first byte of a UTF-8 sequence says: the sequence's length (1 for
// ASCII, 0 for a byte no sequence starts with) and the range its second byte
// must fall in, tighter than 80..BF after E0, ED, F0 and F4 (no overlong
// forms, no surrogates, nothing past U+10FFFF).
struct Utf8Lead {
    size_t len = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
};

constexpr Utf8Lead utf8_lead(unsigned char c) {
    if (c < 0x80) return {1};
    if (c >= 0xC2 && c <= 0xDF) return {2};
    if (c == 0xE0) return {3, 0xA0, 0xBF};
    if (c == 0xED) return {3, 0x80, 0x9F};
    if (c >= 0xE1 && c <= 0xEF) return {3};
    if (c == 0xF0) return {4, 0x90, 0xBF};
    if (c == 0xF4) return {4, 0x80, 0x8F};
    if (c >= 0xF1 && c <= 0xF3) return {4};
    return {};
}

// Byte length of the valid UTF-8 sequence that starts at s[k] (k < size),
// or 0.
inline size_t utf8_seq_len(std::string_view s, size_t k) {
    const Utf8Lead lead = utf8_lead(static_cast<unsigned char>(s[k]));
    if (lead.len < 2) return lead.len;
    if (s.size() - k < lead.len) return 0;
    const auto second = static_cast<unsigned char>(s[k + 1]);
    if (second < lead.lo || second > lead.hi) return 0;
    for (size_t i = 2; i < lead.len; ++i)
        if ((static_cast<unsigned char>(s[k + i]) & 0xC0) != 0x80) return 0;
    return lead.len;
}

}  // namespace util
