#include "util/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <optional>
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
// The masked echo some services write of a key: a few of its first and
// last characters around a run of '*' ("sk-proj-****…abcd").
constexpr size_t kMinStars = 3;
constexpr size_t kMaxStars = 1024;  // a longer run stands for no key
constexpr size_t kMaxShown = 16;    // characters of the secret an echo shows on either side
constexpr size_t kMinShown = 4;     // of them, not counting the key's public prefix
// The longest escape the decoded reading takes ("\ud83d\ude00").
constexpr size_t kMaxEscape = 12;
// How far after a byte the text can still change whether the byte is
// masked: a run of kSecretRun decoded characters (the last one up to four
// bytes) and an escape cut where the text is cut, or an echo's shown
// characters around its stars and the byte after them.
constexpr size_t kLookahead = std::max((kSecretRun + 4) * kMaxEscape, 2 * kMaxShown + kMaxStars + 1) + kMaxEscape;

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of the `n` hex digits at s[at], or nothing.
std::optional<uint32_t> hex_at(std::string_view s, size_t at, size_t n) {
    if (at > s.size() || s.size() - at < n) return std::nullopt;
    uint32_t v = 0;
    for (size_t k = 0; k < n; ++k) {
        const int d = hex_digit(s[at + k]);
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    return v;
}

bool surrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// The named character references that stand for the ASCII characters of
// keys and tokens, and for what is escaped around them.
struct NamedReference {
    std::string_view name;  // with its ';'
    char c;
};
constexpr NamedReference kNamedReferences[] = {
    {"amp;", '&'},   {"lt;", '<'},     {"gt;", '>'},     {"quot;", '"'},   {"apos;", '\''},  {"sol;", '/'},
    {"bsol;", '\\'}, {"plus;", '+'},   {"equals;", '='}, {"lowbar;", '_'}, {"period;", '.'}, {"colon;", ':'},
    {"num;", '#'},   {"percnt;", '%'}, {"commat;", '@'}, {"quest;", '?'},  {"excl;", '!'},
};

// A JSON escape at s[i] ('\\'): its length, with what it stands for
// appended to `out`; 0 when it is none (a lone surrogate stays as written).
size_t json_escape(std::string_view s, size_t i, std::string& out) {
    if (i + 1 >= s.size()) return 0;
    const char e = s[i + 1];
    if (e == 'u') {
        const auto u = hex_at(s, i + 2, 4);
        if (!u) return 0;
        if (*u >= 0xD800 && *u <= 0xDBFF && s.substr(i + 6, 2) == "\\u") {
            const auto low = hex_at(s, i + 8, 4);
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return 0;
            append_utf8(out, 0x10000 + ((*u - 0xD800) << 10) + (*low - 0xDC00));
            return 12;
        }
        if (surrogate(*u)) return 0;
        append_utf8(out, *u);
        return 6;
    }
    static constexpr std::string_view kEscaped = "\"\\/bfnrt", kMeant = "\"\\/\b\f\n\r\t";
    const size_t k = kEscaped.find(e);
    if (k == std::string_view::npos) return 0;
    out += kMeant[k];
    return 2;
}

// An HTML character reference at s[i] ('&'), as json_escape. A numeric one
// may lack its ';'; its digits stop at a bound that a reference of any
// character with a few leading zeros stays within.
size_t html_reference(std::string_view s, size_t i, std::string& out) {
    if (s.substr(i + 1, 1) != "#") {
        for (const NamedReference& r : kNamedReferences)
            if (s.substr(i + 1, r.name.size()) == r.name) {
                out += r.c;
                return 1 + r.name.size();
            }
        return 0;
    }
    size_t k = i + 2;
    const bool hex = k < s.size() && (s[k] == 'x' || s[k] == 'X');
    k += hex;
    const uint32_t base = hex ? 16 : 10;
    const size_t max_digits = hex ? 7 : 8;
    uint32_t cp = 0;
    size_t digits = 0;
    auto digit_at = [&](size_t at) {
        return hex ? hex_digit(s[at]) : (s[at] >= '0' && s[at] <= '9' ? s[at] - '0' : -1);
    };
    for (; k < s.size() && digit_at(k) >= 0; ++k, ++digits) {
        if (digits == max_digits) return 0;
        cp = cp * base + static_cast<uint32_t>(digit_at(k));
    }
    if (digits == 0 || cp == 0 || cp > 0x10FFFF || surrogate(cp)) return 0;
    if (k < s.size() && s[k] == ';') ++k;
    append_utf8(out, cp);
    return k - i;
}

// The text with the escapes a server may write a secret in read: JSON's
// ("\u0073", "\/"), percent-encoding ("%73") and HTML character references
// ("&#115;", "&#x73;", "&amp;"), in one pass. `from[k]` is where the escape
// or byte that gave decoded byte k starts in the text; from[size] is the
// text's size.
struct Reading {
    std::string text;
    std::vector<uint32_t> from;
};

// Nothing when the text holds no escape (or is too long to map).
std::optional<Reading> decoded_reading(std::string_view s) {
    auto escape_from = [&s](size_t i) {
        while (i < s.size() && s[i] != '%' && s[i] != '\\' && s[i] != '&') ++i;
        return i;
    };
    if (s.size() >= UINT32_MAX || escape_from(0) == s.size()) return std::nullopt;
    Reading r;
    r.text.reserve(s.size());
    r.from.reserve(s.size() + 1);
    bool decoded = false;
    for (size_t i = 0; i < s.size();) {
        // the bytes up to the next byte an escape starts with, as they are
        const size_t plain = escape_from(i);
        if (plain > i) {
            r.text.append(s.substr(i, plain - i));
            const size_t at = r.from.size();
            r.from.resize(at + (plain - i));
            std::iota(r.from.begin() + static_cast<ptrdiff_t>(at), r.from.end(), static_cast<uint32_t>(i));
            i = plain;
            continue;
        }
        const size_t before = r.text.size();
        size_t n = 0;
        if (s[i] == '%') {
            if (const auto byte = hex_at(s, i + 1, 2)) {
                r.text += static_cast<char>(*byte);
                n = 3;
            }
        } else if (s[i] == '\\') {
            n = json_escape(s, i, r.text);
        } else if (s[i] == '&') {
            n = html_reference(s, i, r.text);
        }
        decoded |= n != 0;
        if (n == 0) {
            r.text += s[i];
            n = 1;
        }
        r.from.insert(r.from.end(), r.text.size() - before, static_cast<uint32_t>(i));
        i += n;
    }
    if (!decoded) return std::nullopt;
    r.from.push_back(static_cast<uint32_t>(s.size()));
    return r;
}

// Calls hit(i) for each i where text[i, i + n) is one of the n-byte pieces
// of `secret`: a rolling hash over the text, a bit table of the pieces'
// hashes, and a look-up of the piece for each hash that is in the table.
template <class Hit>
void find_pieces(std::string_view text, std::string_view secret, size_t n, Hit hit) {
    if (n == 0 || text.size() < n || secret.size() < n) return;
    constexpr uint64_t kBase = 0x100000001B3ull;
    constexpr int kSlotBits = 16;
    auto slot = [](uint64_t h) { return static_cast<size_t>((h * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits)); };
    auto hash_of = [](std::string_view piece) {
        uint64_t h = 0;
        for (unsigned char c : piece) h = h * kBase + c;
        return h;
    };
    uint64_t top = 1;  // kBase^(n-1): the weight of the byte leaving the window
    for (size_t k = 1; k < n; ++k) top *= kBase;

    std::vector<uint64_t> table((size_t{1} << kSlotBits) / 64, 0);
    std::unordered_set<std::string_view> pieces;
    for (size_t i = 0; i + n <= secret.size(); ++i) {
        const std::string_view piece = secret.substr(i, n);
        pieces.insert(piece);
        const size_t at = slot(hash_of(piece));
        table[at / 64] |= uint64_t{1} << (at % 64);
    }
    uint64_t h = hash_of(text.substr(0, n));
    for (size_t i = 0;; ++i) {
        const size_t at = slot(h);
        if (((table[at / 64] >> (at % 64)) & 1) && pieces.contains(text.substr(i, n))) hit(i);
        if (i + n >= text.size()) return;
        h = (h - top * static_cast<unsigned char>(text[i])) * kBase + static_cast<unsigned char>(text[i + n]);
    }
}

void fill(std::vector<char>& marks, size_t from, size_t to) {
    std::fill(marks.begin() + static_cast<ptrdiff_t>(from), marks.begin() + static_cast<ptrdiff_t>(to), 1);
}

// Marks every byte of `text` that lies in a run of at least
// min(kSecretRun, secret size) bytes of `secret`, widened to whole UTF-8
// characters.
void mark_runs(std::string_view text, std::string_view secret, std::vector<char>& hidden) {
    const size_t n = std::min(kSecretRun, secret.size());
    find_pieces(text, secret, n, [&](size_t i) {
        size_t from = i, to = i + n;
        while (from > 0 && continuation_byte(text[from])) --from;
        while (to < text.size() && continuation_byte(text[to])) ++to;
        fill(hidden, from, to);
    });
}

// Marks in the text what is marked in its decoded reading: each marked
// stretch of the reading stands for the escapes and bytes it came from.
void map_back(const Reading& r, const std::vector<char>& marked, std::vector<char>& hidden) {
    for (size_t a = 0; a < marked.size();) {
        if (!marked[a]) {
            ++a;
            continue;
        }
        size_t b = a;
        while (b < marked.size() && marked[b]) ++b;
        // past the last escape the stretch reaches into
        while (b < marked.size() && r.from[b] == r.from[b - 1]) ++b;
        fill(hidden, r.from[a], r.from[b]);
        a = b;
    }
}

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

// Length of the part of a key that every key of its kind begins with: its
// leading lower-case words, each ending in '-' or '_' ("sk-proj-",
// "sk-ant-api03-"), within the first kMaxShown characters. An echo showing
// only that shows nothing of the key.
size_t public_prefix(std::string_view secret) {
    const size_t limit = std::min(secret.size(), kMaxShown);
    size_t end = 0;
    for (size_t k = 0; k < limit;) {
        const size_t word = k;
        while (k < limit && ((secret[k] >= 'a' && secret[k] <= 'z') || (secret[k] >= '0' && secret[k] <= '9'))) ++k;
        if (k == word || k == limit || (secret[k] != '-' && secret[k] != '_')) break;
        end = ++k;
    }
    return end;
}

// Marks the masked echoes of `secret`: a run of kMinStars to kMaxStars '*'
// with characters of the secret's start before it and of its end after it,
// kMinShown of them beyond its public prefix.
void mark_echoes(std::string_view text, std::string_view secret, std::vector<char>& hidden) {
    const size_t public_part = public_prefix(secret);
    for (size_t a = text.find('*'); a != std::string_view::npos;) {
        size_t b = text.find_first_not_of('*', a);
        if (b == std::string_view::npos) b = text.size();
        if (b - a >= kMinStars && b - a <= kMaxStars) {
            const size_t l = prefix_before(text, a, secret, kMaxShown);
            const size_t r = suffix_after(text, b, secret, kMaxShown);
            if ((l > public_part ? l - public_part : 0) + r >= kMinShown) fill(hidden, a - l, b + r);
        }
        a = text.find('*', b);
    }
}

// The bytes of `text` that mask_secrets replaces.
std::vector<char> hidden_bytes(std::string_view text, std::initializer_list<std::string_view> secrets) {
    std::vector<char> hidden(text.size(), 0);
    std::optional<Reading> decoded;
    std::vector<char> decoded_marks;
    bool read = false;
    for (std::string_view secret : secrets) {
        if (secret.size() < kMinSecretLen) continue;
        mark_runs(text, secret, hidden);
        mark_echoes(text, secret, hidden);
        if (!read) {
            read = true;
            decoded = decoded_reading(text);
            if (decoded) decoded_marks.assign(decoded->text.size(), 0);
        }
        if (decoded) mark_runs(decoded->text, secret, decoded_marks);
    }
    if (decoded) map_back(*decoded, decoded_marks, hidden);
    return hidden;
}

}  // namespace

std::string mask_secrets(std::string_view text, std::initializer_list<std::string_view> secrets) {
    const std::vector<char> hidden = hidden_bytes(text, secrets);
    std::string out;
    out.reserve(text.size());
    for (auto i = hidden.begin(); i != hidden.end();) {
        const auto shown_to = std::find(i, hidden.end(), 1);
        out.append(text.substr(static_cast<size_t>(i - hidden.begin()), static_cast<size_t>(shown_to - i)));
        if (shown_to == hidden.end()) break;
        out += kSecretMask;
        i = std::find(shown_to, hidden.end(), 0);
    }
    return out;
}

std::optional<MaskedHead> mask_secrets_head_of_start(std::string_view start,
                                                     std::initializer_list<std::string_view> secrets,
                                                     size_t max_chars) {
    if (start.size() <= kLookahead) return std::nullopt;
    const std::vector<char> hidden = hidden_bytes(start, secrets);
    // Whether a byte before `settled` is masked does not depend on what
    // follows the start: the output up to there is the whole text's.
    const size_t settled = start.size() - kLookahead;
    std::string out;
    size_t chars = 0;
    for (size_t i = 0; i < settled;) {
        if (hidden[i]) {
            out += kSecretMask;
            chars += kSecretMask.size();
            while (i < start.size() && hidden[i]) ++i;
        } else {
            chars += !continuation_byte(start[i]);
            out += start[i++];
        }
        if (chars > max_chars) return MaskedHead{std::string(utf8_first_chars(out, max_chars)), true};
    }
    return std::nullopt;
}

MaskedHead mask_secrets_head(std::string_view text, std::initializer_list<std::string_view> secrets, size_t max_chars) {
    for (size_t window = std::max<size_t>(16384, 8 * max_chars + 2 * kLookahead);; window *= 2) {
        if (window >= text.size()) {
            const std::string all = mask_secrets(text, secrets);
            const std::string_view head = utf8_first_chars(all, max_chars);
            return {std::string(head), head.size() < all.size()};
        }
        if (auto head = mask_secrets_head_of_start(text.substr(0, window), secrets, max_chars)) return *head;
    }
}

}  // namespace util
