#include "util/text.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include <fmt/format.h>

namespace util {

std::string os_error(int err) {
    char buf[256];
    const char* msg = strerror_r(err, buf, sizeof buf);
    return fmt::format("{} (os error {})", msg, err);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::vector<std::string_view> split(std::string_view s, char sep) { return split_any(s, std::string_view(&sep, 1)); }

std::vector<std::string_view> split_any(std::string_view s, std::string_view seps) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        size_t at = s.find_first_of(seps, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return parts;
}

std::string lower_for_match(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t k = 0; k < s.size(); ++k) {
        unsigned char c = static_cast<unsigned char>(s[k]);
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else if (s.substr(k).starts_with("\xE2\x84\xAA")) {  // U+212A KELVIN SIGN
            out += 'k';
            k += 2;
        } else if (s.substr(k).starts_with("\xC4\xB0")) {  // U+0130
            out += "i\xCC\x87";
            k += 1;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string_view utf8_prefix(std::string_view s, size_t max_bytes) {
    if (s.size() <= max_bytes) return s;
    size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

std::string_view utf8_first_chars(std::string_view s, size_t chars) {
    size_t k = 0;
    for (size_t n = 0; n < chars && k < s.size(); ++n) {
        ++k;
        while (k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) ++k;
    }
    return s.substr(0, k);
}

// Length of the maximal ill-formed subpart at s[k] (one U+FFFD each).
static size_t bad_len(std::string_view s, size_t k) {
    const Utf8Lead lead = utf8_lead(static_cast<unsigned char>(s[k]));
    if (lead.len < 2) return 1;
    size_t i = 1;
    if (k + i >= s.size()) return i;
    unsigned char d = static_cast<unsigned char>(s[k + i]);
    if (d < lead.lo || d > lead.hi) return i;
    ++i;
    while (i < lead.len && k + i < s.size() && (static_cast<unsigned char>(s[k + i]) & 0xC0) == 0x80) ++i;
    return i;
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t k = 0;
    while (k < s.size()) {
        size_t n = utf8_seq_len(s, k);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            k += bad_len(s, k);
            continue;
        }
        out.append(s.data() + k, n);
        k += n;
    }
    return out;
}

std::string latin1_to_utf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (unsigned char c : in) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

std::string utf8_to_latin1(std::string_view in) {
    std::string out;
    for (size_t i = 0; i < in.size();) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : 4;
        if (len == 1) out += static_cast<char>(c);
        else if (len == 2 && i + 1 < in.size() && c <= 0xc3)
            out += static_cast<char>(((c & 0x1f) << 6) | (static_cast<unsigned char>(in[i + 1]) & 0x3f));
        else out += '?';
        i += len;
    }
    return out;
}

bool has_control_byte(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

bool utf8_valid(std::string_view s) {
    for (size_t k = 0; k < s.size();) {
        size_t n = utf8_seq_len(s, k);
        if (n == 0) return false;
        k += n;
    }
    return true;
}

namespace {

// Byte length of the white-space character at the start of `s`, or 0.
size_t ws_prefix(std::string_view s) {
    if (s.empty()) return 0;
    unsigned char c = static_cast<unsigned char>(s[0]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    static constexpr std::string_view wide[] = {
        "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
        "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (auto w : wide)
        if (s.starts_with(w)) return w.size();
    // U+2000 to U+200A
    if (s.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(s[1]) == 0x80) {
        unsigned char d = static_cast<unsigned char>(s[2]);
        if (d >= 0x80 && d <= 0x8A) return 3;
    }
    return 0;
}

// Byte length of the white-space character that ends `s`, or 0.
size_t ws_suffix(std::string_view s) {
    // A character is at most three bytes here; try each start.
    for (size_t n = 1; n <= 3 && n <= s.size(); ++n)
        if (ws_prefix(s.substr(s.size() - n)) == n) return n;
    return 0;
}

}  // namespace

size_t unicode_space_len(std::string_view s) { return ws_prefix(s); }

std::string_view trim_unicode(std::string_view s) {
    while (size_t n = ws_prefix(s)) s.remove_prefix(n);
    while (size_t n = ws_suffix(s)) s.remove_suffix(n);
    return s;
}

namespace {

constexpr size_t kMinSecretLen = 8;

// Longest l <= max with text[at - l, at) == secret[0, l).
size_t prefix_before(std::string_view text, size_t at, std::string_view secret, size_t max) {
    for (size_t l = std::min({at, secret.size(), max}); l > 0; --l)
        if (text.substr(at - l, l) == secret.substr(0, l)) return l;
    return 0;
}

// Longest r <= max with text[at, at + r) == the last r bytes of secret.
size_t suffix_after(std::string_view text, size_t at, std::string_view secret, size_t max) {
    for (size_t r = std::min({text.size() - at, secret.size(), max}); r > 0; --r)
        if (text.substr(at, r) == secret.substr(secret.size() - r)) return r;
    return 0;
}

// Replaces the masked echo of `secret` some services write back: its first
// and last few characters around a run of '*' ("sk-proj-****…abcd").
std::string mask_echoes(std::string_view text, std::string_view secret) {
    constexpr size_t kMinStars = 3;
    constexpr size_t kMaxShown = 16;  // characters of the secret an echo shows on either side
    constexpr size_t kMinShown = 4;
    std::string out;
    size_t copied = 0;
    for (size_t a = text.find('*'); a != std::string_view::npos; a = text.find('*', a)) {
        size_t b = text.find_first_not_of('*', a);
        if (b == std::string_view::npos) b = text.size();
        if (b - a >= kMinStars && a >= copied) {
            const size_t l = prefix_before(text, a, secret, kMaxShown);
            const size_t r = suffix_after(text, b, secret, kMaxShown);
            if (l + r >= kMinShown && a - l >= copied) {
                out.append(text.substr(copied, a - l - copied));
                out += kSecretMask;
                copied = b + r;
            }
        }
        a = b;
    }
    out.append(text.substr(copied));
    return out;
}

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Marks every byte of `text` that lies in a run of at least
// min(kSecretRun, secret size) bytes of `secret`, widened to whole UTF-8
// characters.
void mark_runs(std::string_view text, std::string_view secret, std::vector<char>& hidden) {
    const size_t n = std::min(kSecretRun, secret.size());
    std::unordered_set<std::string_view> pieces;
    for (size_t i = 0; i + n <= secret.size(); ++i) pieces.insert(secret.substr(i, n));
    for (size_t i = 0; i + n <= text.size(); ++i) {
        if (!pieces.contains(text.substr(i, n))) continue;
        size_t from = i, to = i + n;
        while (from > 0 && continuation_byte(text[from])) --from;
        while (to < text.size() && continuation_byte(text[to])) ++to;
        std::fill(hidden.begin() + static_cast<ptrdiff_t>(from), hidden.begin() + static_cast<ptrdiff_t>(to), 1);
    }
}

}  // namespace

std::string mask_secrets(std::string_view text, std::initializer_list<std::string_view> secrets) {
    std::vector<char> hidden(text.size(), 0);
    for (std::string_view secret : secrets)
        if (secret.size() >= kMinSecretLen) mark_runs(text, secret, hidden);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (!hidden[i]) {
            out += text[i++];
            continue;
        }
        out += kSecretMask;
        while (i < text.size() && hidden[i]) ++i;
    }
    for (std::string_view secret : secrets)
        if (secret.size() >= kMinSecretLen) out = mask_echoes(out, secret);
    return out;
}

}  // namespace util
