/*
 * Reads JSON tokens in place with one forward position, i_, and a count of open containers,
 * depth_. The object and array templates drive it: they use take for the punctuation and string
 * for keys, and their callbacks come back into the same reader for the values. When string,
 * uinteger, skip, object or array returns false, the position may be left midway and the depth
 * raised, so the reader is then given up, not resumed.
 */
#include "codec/json_scan.hpp"

#include "codec/json.hpp"
#include "util/text.hpp"

namespace codec {

void JsonScan::ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
}

bool JsonScan::take(char c) {
    ws();
    if (i_ >= s_.size() || s_[i_] != c) return false;
    ++i_;
    return true;
}

// The depth is tested before the bracket is taken, so a seventeenth nested container is refused;
// this also bounds the recursion of skip.
bool JsonScan::enter(char open) {
    if (depth_ >= kDepth || !take(open)) return false;
    ++depth_;
    return true;
}

bool JsonScan::string(std::string& out) {
    if (!take('"')) return false;
    // out may already hold text, so only what is appended from here on is checked as UTF-8.
    const size_t from = out.size();
    bool high = false;
    for (;;) {
        size_t run = i_;
        while (run < s_.size()) {
            const auto c = static_cast<unsigned char>(s_[run]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            high |= c >= 0x80;
            ++run;
        }
        out.append(s_.data() + i_, run - i_);
        i_ = run;
        if (i_ >= s_.size()) return false;
        const char c = s_[i_++];
        if (c == '"') break;
        if (c != '\\' || i_ >= s_.size()) return false;  // a control character, or the end
        const char plain = unescape_letter(s_[i_++]);
        if (plain == 0) return false;  // \u and invalid escapes
        out += plain;
    }
    // escapes only add ASCII: the text is valid UTF-8 when its raw runs are
    return !high || util::utf8_valid(std::string_view(out).substr(from));
}

bool JsonScan::uinteger(uint64_t& out) {
    ws();
    return digits(out);
}

bool JsonScan::digits(uint64_t& out) {
    const size_t begin = i_;
    uint64_t v = 0;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
        // Nineteen digits reach at most 9999999999999999999, below the uint64_t limit of
        // 18446744073709551615, so v cannot wrap; a twentieth digit gives up.
        if (i_ - begin >= 19) return false;  // may not fit
        v = v * 10 + uint64_t(s_[i_] - '0');
        ++i_;
    }
    const size_t n = i_ - begin;
    if (n == 0 || (n > 1 && s_[begin] == '0')) return false;
    if (i_ < s_.size() && (s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E')) return false;
    out = v;
    return true;
}

bool JsonScan::null() {
    ws();
    if (s_.substr(i_, 4) != "null") return false;
    i_ += 4;
    return true;
}

bool JsonScan::skip() {
    ws();
    if (i_ >= s_.size()) return false;
    switch (s_[i_]) {
        case '"': {
            // Decoded although it is dropped, so a malformed string in a skipped value still gives
            // up.
            std::string ignored;
            return string(ignored);
        }
        case '{': return object([this](std::string_view) { return skip(); });
        case '[': return array([this] { return skip(); });
        case 'n': return null();
        case 't':
            if (s_.substr(i_, 4) != "true") return false;
            i_ += 4;
            return true;
        case 'f':
            if (s_.substr(i_, 5) != "false") return false;
            i_ += 5;
            return true;
        default: {
            if (s_[i_] == '-') ++i_;
            uint64_t ignored = 0;
            return digits(ignored);
        }
    }
}

bool JsonScan::end() {
    ws();
    return i_ == s_.size();
}

}  // namespace codec
