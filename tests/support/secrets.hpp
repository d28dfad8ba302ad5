// Canary secrets and the check that a text gives none of them away.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// Shaped like the providers' keys and long enough that any cut of one is
// still a long run; no two share a run of four.
inline const std::string kCanaryClaudeKey = "sk-ant-api03-CANARYq7Wm2Xp9Lr4Tz8Kd1Vb6Nh3Jf5Gs0Yc-AbCdEfGh";
inline const std::string kCanaryOpenAiKey = "sk-proj-canaryQ8vN4mK2pL7xR1tZ9wB5yH3jD6fS0gU-iJkLmNoP";

// Length of the longest run of `secret`'s characters found in `text` (0
// when none): a secret given away in part shows as a long run.
inline size_t longest_run_of(std::string_view text, std::string_view secret) {
    size_t best = 0;
    std::vector<size_t> prev(secret.size() + 1, 0), cur(secret.size() + 1, 0);
    for (char c : text) {
        for (size_t j = 1; j <= secret.size(); ++j) {
            cur[j] = secret[j - 1] == c ? prev[j - 1] + 1 : 0;
            best = std::max(best, cur[j]);
        }
        std::swap(prev, cur);
    }
    return best;
}

// `s` (ASCII) with every character written as an escape a server may use
// when it quotes it: JSON's "\u0073", "%73", HTML's "&#115;" and "&#x73;".
inline std::string escaped_each(std::string_view s, const char* format) {
    std::string out;
    char buf[16];
    for (unsigned char c : s) out.append(buf, static_cast<size_t>(std::snprintf(buf, sizeof buf, format, c)));
    return out;
}
inline std::string u_escaped(std::string_view s) { return escaped_each(s, "\\u%04x"); }
inline std::string percent_encoded(std::string_view s) { return escaped_each(s, "%%%02X"); }
inline std::string html_decimal(std::string_view s) { return escaped_each(s, "&#%d;"); }
inline std::string html_hex(std::string_view s) { return escaped_each(s, "&#x%x;"); }

// `text` with each ASCII escape that starts with `lead` and has up to
// `max_digits` digits of `base` (and `tail` after them, when given) read.
inline std::string unescaped(std::string_view text, std::string_view lead, int base, size_t max_digits,
                             std::string_view tail = {}) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text.substr(i, lead.size()) == lead) {
            size_t k = i + lead.size();
            long v = 0;
            size_t digits = 0;
            for (; k < text.size() && digits < max_digits && std::isxdigit(static_cast<unsigned char>(text[k])) &&
                   (base == 16 || std::isdigit(static_cast<unsigned char>(text[k])));
                 ++k, ++digits)
                v = v * base + std::stol(std::string(1, text[k]), nullptr, 16);
            if (digits > 0 && v < 0x80 && text.substr(k, tail.size()) == tail) {
                out += static_cast<char>(v);
                i = k + tail.size();
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

// The longest run of `secret`'s characters in `text` as written or read
// through any one of those escapes.
inline size_t longest_run_in_any_reading(std::string_view text, std::string_view secret) {
    size_t best = longest_run_of(text, secret);
    for (const std::string& reading : {unescaped(text, "\\u", 16, 4), unescaped(text, "%", 16, 2),
                                       unescaped(text, "&#x", 16, 6, ";"), unescaped(text, "&#", 10, 7, ";")})
        best = std::max(best, longest_run_of(reading, secret));
    return best;
}

}  // namespace support
