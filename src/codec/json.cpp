/*
 * Reads JSON text into a Value tree and writes values back as JSON. The parser is a recursive
 * descent over one string view: a shared cursor and line counters move forward as values nest, and
 * the first failure travels up unchanged with its position. The writer works the other way, with a
 * stack of open containers that decides on separators and indentation, so calls have to nest
 * properly and a key has to come before its value. Float layout and string escaping are separate
 * functions used by the writer, and the last functions word values for error messages.
 */
#include "codec/json.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "util/text.hpp"

namespace codec {
namespace {

// Holds a view of the text, so the text must outlive the parser. One parser reads one document,
// because the cursor is not reset.
class Parser {
public:
    Parser(std::string_view t, LoneSurrogates lone) : s_(t), lone_(lone) {}

    // Reads one value and allows nothing but white space after it. Empty input fails inside value
    // as an unexpected end.
    Result<Value> document() {
        Value v;
        if (auto st = value(v, 0); !st) return std::unexpected(st.error());
        skip_ws();
        if (i_ < s_.size()) return peek_fail("trailing characters");
        return v;
    }

private:
    std::string_view s_;
    LoneSurrogates lone_;
    size_t i_ = 0;
    uint32_t line_ = 1;
    // Offset of the current line's first byte; columns are byte distances from it, not character
    // counts.
    size_t line_start_ = 0;

    // Position of the last byte consumed, as a 1-based column; 0 means nothing on this line has
    // been read yet.
    Pos consumed() const { return Pos{line_, static_cast<uint32_t>(i_ - line_start_)}; }
    // Position of the next, unread byte, for errors found by looking ahead. At the end of the text
    // it stays on the last byte.
    Pos peeked() const {
        if (i_ < s_.size() && s_[i_] == '\n') return Pos{line_ + 1, 0};
        size_t at = std::min(s_.size(), i_ + 1);
        return Pos{line_, static_cast<uint32_t>(at - line_start_)};
    }
    std::unexpected<Error> fail_here(const char* msg) const { return fail(msg, consumed()); }
    std::unexpected<Error> peek_fail(const char* msg) const { return fail(msg, peeked()); }

    void skip_ws() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++i_;
            } else if (c == '\n') {
                // This is where line numbers advance. A raw line break inside a string is refused
                // as a control character, so strings need no counting.
                ++i_;
                ++line_;
                line_start_ = i_;
            } else {
                break;
            }
        }
    }

    // The caller has consumed the first letter. Each byte is consumed before it is compared, so
    // for "nulx" the error is at column 4, on the x.
    Status ident(std::string_view rest) {
        for (char want : rest) {
            if (i_ >= s_.size()) return fail_here("EOF while parsing a value");
            char c = s_[i_++];
            if (c != want) return fail_here("expected ident");
        }
        return {};
    }

    // Chooses the reader by the first byte. `depth` is the number of containers already open
    // around this value.
    Status value(Value& out, int depth) {
        skip_ws();
        if (i_ >= s_.size()) return peek_fail("EOF while parsing a value");
        // Start and end are both 1-based and inclusive: "true" at the beginning of a line runs
        // from column 1 to column 4.
        out.start = Pos{line_, static_cast<uint32_t>(i_ - line_start_ + 1)};
        char c = s_[i_];
        Status st;
        switch (c) {
            case 'n':
                ++i_;
                out.kind = Kind::Null;
                st = ident("ull");
                break;
            case 't':
                ++i_;
                out.kind = Kind::Bool;
                out.boolean = true;
                st = ident("rue");
                break;
            case 'f':
                ++i_;
                out.kind = Kind::Bool;
                out.boolean = false;
                st = ident("alse");
                break;
            case '-':
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                st = number(out);
                break;
            case '"':
                ++i_;
                out.kind = Kind::String;
                st = string(out.text);
                break;
            case '[':
                // The outermost value has depth 0, so 128 nested containers are accepted and the
                // 129th is refused. This bounds the recursion of the parser and of code that walks
                // the tree later.
                if (depth >= kMaxDepth) return peek_fail(kRecursionLimit.data());
                ++i_;
                st = array(out, depth + 1);
                break;
            case '{':
                if (depth >= kMaxDepth) return peek_fail(kRecursionLimit.data());
                ++i_;
                st = object(out, depth + 1);
                break;
            default:
                return peek_fail("expected value");
        }
        if (!st) return st;
        out.end = consumed();
        return {};
    }

    // Entered with the opening bracket consumed; returns with the closing one consumed.
    Status array(Value& out, int depth) {
        out.kind = Kind::Array;
        bool first = true;
        for (;;) {
            skip_ws();
            if (i_ >= s_.size()) return peek_fail("EOF while parsing a list");
            char c = s_[i_];
            if (c == ']') {
                ++i_;
                return {};
            }
            if (!first) {
                if (c != ',') return peek_fail("expected `,` or `]`");
                ++i_;
                skip_ws();
                if (i_ >= s_.size()) return peek_fail("EOF while parsing a value");
                // Checked here so that "[1,]" is reported as a trailing comma at the bracket, not
                // as a missing value.
                if (s_[i_] == ']') return peek_fail("trailing comma");
            }
            first = false;
            // The item is read in place. The reference stays valid because nested calls grow the
            // item's own lists, not this one.
            out.items.emplace_back();
            if (auto st = value(out.items.back(), depth); !st) return st;
        }
    }

    Status object(Value& out, int depth) {
        out.kind = Kind::Object;
        bool first = true;
        for (;;) {
            skip_ws();
            if (i_ >= s_.size()) return peek_fail("EOF while parsing an object");
            char c = s_[i_];
            if (c == '}') {
                ++i_;
                return {};
            }
            if (!first) {
                if (c != ',') return peek_fail("expected `,` or `}`");
                ++i_;
                skip_ws();
                if (i_ >= s_.size()) return peek_fail("EOF while parsing a value");
                c = s_[i_];
                if (c == '}') return peek_fail("trailing comma");
            }
            first = false;
            if (c != '"') return peek_fail("key must be a string");
            ++i_;
            Member m;
            if (auto st = string(m.key); !st) return st;
            // Taken right after the closing quote, so it marks the end of the key: column 5 for
            // {"ab":1}.
            m.key_pos = consumed();
            skip_ws();
            if (i_ >= s_.size()) return peek_fail("EOF while parsing an object");
            if (s_[i_] != ':') return peek_fail("expected `:`");
            ++i_;
            if (auto st = value(m.value, depth); !st) return st;
            // Members keep their order in the text, and a repeated key is stored again instead of
            // replacing the earlier one.
            out.members.push_back(std::move(m));
        }
    }

    static int hexval(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads four hex digits, high digit first: "0041" gives 0x41. The cursor passes a bad digit
    // before failing, so the error points at it.
    Result<uint32_t> hex4() {
        uint32_t n = 0;
        for (int k = 0; k < 4; ++k) {
            if (i_ >= s_.size()) return fail_here("EOF while parsing a string");
            int h = hexval(s_[i_++]);
            if (h < 0) return fail_here("invalid escape");
            n = (n << 4) | static_cast<uint32_t>(h);
        }
        return n;
    }

    // Entered after the opening quote and appends the decoded text to `out`. Plain ASCII is copied
    // in runs; the loop stops for a quote, an escape, a control character or a multi-byte
    // sequence.
    Status string(std::string& out) {
        for (;;) {
            size_t run = i_;
            while (run < s_.size()) {
                unsigned char c = static_cast<unsigned char>(s_[run]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++run;
            }
            out.append(s_.data() + i_, run - i_);
            i_ = run;
            if (i_ >= s_.size()) return fail_here("EOF while parsing a string");
            unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return {};
            }
            if (c < 0x20) {
                ++i_;
                return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
            }
            if (c >= 0x80) {
                // Multi-byte characters are checked and copied whole; a length of 0 marks an
                // invalid sequence.
                size_t n = util::utf8_seq_len(s_, i_);
                if (n == 0) {
                    ++i_;
                    return fail_here("invalid unicode code point");
                }
                out.append(s_.data() + i_, n);
                i_ += n;
                continue;
            }
            // backslash
            ++i_;
            if (i_ >= s_.size()) return fail_here("EOF while parsing a string");
            char e = s_[i_++];
            if (char plain = unescape_letter(e)) {
                out += plain;
                continue;
            }
            switch (e) {
                case 'u': {
                    auto n = hex4();
                    if (!n) return std::unexpected(n.error());
                    uint32_t cp = *n;
                    // In Keep mode both halves take this path, so the checks below that refuse a
                    // lone half do not apply.
                    if (lone_ == LoneSurrogates::Keep && cp >= 0xD800 && cp <= 0xDFFF) {
                        util::append_utf8(out, keep_surrogate(cp));
                        break;
                    }
                    if (cp >= 0xDC00 && cp <= 0xDFFF)
                        return fail_here("lone leading surrogate in hex escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (i_ >= s_.size()) return fail_here("EOF while parsing a string");
                        if (s_[i_] != '\\') return fail_here("lone leading surrogate in hex escape");
                        ++i_;
                        if (i_ >= s_.size()) return fail_here("EOF while parsing a string");
                        if (s_[i_++] != 'u') return fail_here("unexpected end of hex escape");
                        auto lo = hex4();
                        if (!lo) return std::unexpected(lo.error());
                        if (*lo < 0xDC00 || *lo > 0xDFFF)
                            return fail_here("lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
                    }
                    util::append_utf8(out, cp);
                    break;
                }
                default:
                    return fail_here("invalid escape");
            }
        }
    }

    // A surrogate read where lone halves are kept: a leading half with its
    // trailing half right after it is the pair's code point.
    uint32_t keep_surrogate(uint32_t cp) {
        if (cp > 0xDBFF || s_.substr(i_, 2) != "\\u") return cp;
        const size_t at = i_;
        i_ += 2;
        auto lo = hex4();
        if (lo && *lo >= 0xDC00 && *lo <= 0xDFFF) return 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
        i_ = at;  // not its other half: read on its own next
        return cp;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // Checks the JSON grammar by hand and converts afterwards, because from_chars accepts forms
    // that JSON forbids, such as leading zeros. Integers that fit keep their exact 64-bit value; a
    // fraction or exponent makes the number a Float.
    Status number(Value& out) {
        size_t begin = i_;
        bool negative = false;
        if (s_[i_] == '-') {
            negative = true;
            ++i_;
        }
        if (i_ >= s_.size()) return fail_here("EOF while parsing a value");
        char c = s_[i_++];
        if (c == '0') {
            // A zero may not be followed by another digit, so "01" is refused.
            if (i_ < s_.size() && digit(s_[i_])) return peek_fail("invalid number");
        } else if (digit(c)) {
            while (i_ < s_.size() && digit(s_[i_])) ++i_;
        } else {
            return fail_here("invalid number");
        }
        bool is_float = false;
        if (i_ < s_.size() && s_[i_] == '.') {
            is_float = true;
            ++i_;
            if (i_ >= s_.size()) return peek_fail("EOF while parsing a value");
            if (!digit(s_[i_])) return peek_fail("invalid number");
            while (i_ < s_.size() && digit(s_[i_])) ++i_;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            is_float = true;
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (i_ >= s_.size()) return fail_here("EOF while parsing a value");
            if (!digit(s_[i_])) {
                // Consuming the bad byte first makes the error point at it, as in "1ex" at column
                // 3.
                ++i_;
                return fail_here("invalid number");
            }
            while (i_ < s_.size() && digit(s_[i_])) ++i_;
        }
        std::string_view txt = s_.substr(begin, i_ - begin);
        if (!is_float) {
            std::string_view mag = negative ? txt.substr(1) : txt;
            uint64_t u = 0;
            // The sign is left out so the whole unsigned range is available: 18446744073709551615
            // stays exact, while one more fails here and is read as a float.
            auto r = std::from_chars(mag.data(), mag.data() + mag.size(), u);
            if (r.ec == std::errc{}) {
                if (!negative) {
                    out.kind = Kind::UInt;
                    out.u = u;
                    return {};
                }
                if (u == 0) {
                    out.kind = Kind::UInt;
                    out.u = 0;
                    return {};
                }
                // The negative range reaches one further than the positive. For
                // -9223372036854775808, u is 2^63, and 0 - u wraps to the bit pattern of the
                // smallest int64_t.
                if (u <= static_cast<uint64_t>(INT64_MAX) + 1) {
                    out.kind = Kind::Int;
                    out.i = static_cast<int64_t>(0 - u);
                    return {};
                }
            }
            // too large for 64 bits: read as a float, as JSON readers do
        }
        double d = 0;
        auto r = std::from_chars(txt.data(), txt.data() + txt.size(), d);
        // from_chars gives the same error for too large and too small and leaves `d` unset, so the
        // text has to tell which it was.
        if (r.ec == std::errc::result_out_of_range) {
            // underflow reads as zero; overflow is an error
            bool tiny = false;
            // A minus sign after the exponent letter means underflow: "1e-400" reads as 0.0 and
            // "-1e-400" as -0.0, whereas "1e400" is an error.
            for (size_t k = 0; k < txt.size(); ++k)
                if (txt[k] == 'e' || txt[k] == 'E') tiny = txt.substr(k + 1).starts_with('-');
            if (!tiny) return fail_here("number out of range");
            d = negative ? -0.0 : 0.0;
        } else if (r.ec != std::errc{} || !std::isfinite(d)) {
            return fail_here("number out of range");
        }
        out.kind = Kind::Float;
        out.f = d;
        return {};
    }
};

// Lays out the shortest round-trip digits the way JSON writers commonly do:
// plain decimal for moderate exponents, otherwise "1e20" / "1.5e-7".
std::string layout(bool negative, std::string_view digits, int exp10, int max_int_digits) {
    // `digits` has no point and no trailing zeros, and exp10 is the power of ten of its first
    // digit. The first three forms are plain decimals and the last is scientific.
    std::string out;
    if (negative) out += '-';
    int length = static_cast<int>(digits.size());
    int kk = exp10 + 1;        // position of the decimal point
    int k = kk - length;       // value = digits * 10^k
    // A whole number: "15" with exp10 2 has k = 1 and gives "150.0". With a limit of 16, 1e15 is
    // written out in full and 1e16 stays "1e16".
    if (k >= 0 && kk <= max_int_digits) {
        out += digits;
        out.append(static_cast<size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= max_int_digits) {
        out += digits.substr(0, static_cast<size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        // Small fractions: "15" with exp10 -3 has kk = -2 and gives "0.0015". The smallest power
        // of ten written this way is 0.00001; 1e-6 goes to the scientific form.
        out += "0.";
        out.append(static_cast<size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        // kk - 1 is exp10 again, so "15" with -7 gives "1.5e-7".
        out += std::to_string(kk - 1);
    }
    return out;
}

// Lets to_chars find the shortest digits that read back to the same value, then takes them apart
// for layout: 1.5e-7 arrives as "1.5e-07" and becomes "15" and -7. `v` must be finite, since the
// text for infinity or NaN has no exponent to find.
template <class F>
std::string format_float(F v, int max_int_digits) {
    // Negative zero compares equal to zero, so the sign bit decides.
    if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
    bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    size_t epos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, epos))
        if (c != '.') digits += c;
    int exp10 = 0;
    std::string_view es = sci.substr(epos + 1);
    // from_chars does not accept a leading plus sign, which to_chars writes for exponents of zero
    // or more.
    if (es.front() == '+') es.remove_prefix(1);
    std::from_chars(es.data(), es.data() + es.size(), exp10);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return layout(negative, digits, exp10, max_int_digits);
}

}  // namespace

Result<Value> parse_json(std::string_view text) { return Parser(text, LoneSurrogates::Refuse).document(); }
Result<Value> parse_json(std::string_view text, LoneSurrogates lone) { return Parser(text, lone).document(); }

std::string format_f64(double v) { return format_float(v, 16); }
// Stays in float so that 0.1f gives "0.1"; widened to double first, it would show the digits of
// its rounding error.
std::string format_f32(float v) { return format_float(v, 13); }

// Shared meaning of the one-letter escapes. Returning 0 for "not one" is unambiguous, because none
// of these letters stands for a NUL byte.
char unescape_letter(char e) {
    switch (e) {
        case '"': return '"';
        case '\\': return '\\';
        case '/': return '/';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        default: return 0;
    }
}

// Copies unescaped stretches in one piece: `run` marks where the pending stretch begins. Bytes
// from 0x80 up pass through, so UTF-8 text stays as it is.
void append_escaped(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    size_t run = 0;
    for (size_t k = 0; k < s.size(); ++k) {
        unsigned char c = static_cast<unsigned char>(s[k]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, k - run);
        run = k + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
        }
    }
    out.append(s.data() + run, s.size() - run);
}

// Indents by two spaces per open container, so the stack must already be pushed or popped to the
// level wanted.
void Writer::newline_indent() {
    out_ += '\n';
    out_.append(stack_.size() * 2, ' ');
}

// Called ahead of each value. After a key it writes nothing, because key has already placed the
// comma and the line break; a value outside a container needs no separator either.
void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (stack_.empty()) return;
    Frame& f = stack_.back();
    if (!f.empty) out_ += ',';
    f.empty = false;
    if (style_ == Style::Pretty) newline_indent();
}

// Needs an open object, since it reads the top of the stack. The flag it sets is cleared by the
// next value.
void Writer::key(std::string_view k) {
    Frame& f = stack_.back();
    if (!f.empty) out_ += ',';
    f.empty = false;
    if (style_ == Style::Pretty) newline_indent();
    out_ += '"';
    append_escaped(out_, k);
    out_ += style_ == Style::Pretty ? "\": " : "\":";
    after_key_ = true;
}

void Writer::begin_object() {
    before_value();
    out_ += '{';
    stack_.push_back(Frame{true});
}

void Writer::end_object() {
    bool empty = stack_.back().empty;
    // Popped before the line break so that the brace lines up with the line that opened the
    // object. An empty object stays "{}" in both styles.
    stack_.pop_back();
    if (!empty && style_ == Style::Pretty) newline_indent();
    out_ += '}';
}

void Writer::begin_array() {
    before_value();
    out_ += '[';
    stack_.push_back(Frame{false});
}

void Writer::end_array() {
    bool empty = stack_.back().empty;
    stack_.pop_back();
    if (!empty && style_ == Style::Pretty) newline_indent();
    out_ += ']';
}

void Writer::null() {
    before_value();
    out_ += "null";
}

void Writer::boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
}

void Writer::integer(int64_t v) {
    before_value();
    out_ += fmt::format("{}", v);
}

void Writer::uinteger(uint64_t v) {
    before_value();
    out_ += fmt::format("{}", v);
}

void Writer::f64(double v) {
    // JSON has no infinity or NaN, so they become null. This returns before before_value because
    // null calls it itself, and a second call would write another separator.
    if (!std::isfinite(v)) return null();
    before_value();
    out_ += format_f64(v);
}

void Writer::f32(float v) {
    if (!std::isfinite(v)) return null();
    before_value();
    out_ += format_f32(v);
}

void Writer::string(std::string_view s) {
    before_value();
    out_ += '"';
    append_escaped(out_, s);
    out_ += '"';
}

// Inserts the text unchecked and without re-indenting it, so it has to be one complete JSON value.
void Writer::raw(std::string_view json) {
    before_value();
    out_ += json;
}

// Writes a tree recursively through the same calls an outside user would make, so separators and
// indentation follow the same path.
void Writer::value(const Value& v) {
    switch (v.kind) {
        case Kind::Null: return null();
        case Kind::Bool: return boolean(v.boolean);
        case Kind::Int: return integer(v.i);
        case Kind::UInt: return uinteger(v.u);
        case Kind::Float: return f64(v.f);
        case Kind::String:
        // An untyped scalar is written as a quoted string, even when its text looks like a number.
        case Kind::Scalar: return string(v.text);
        case Kind::Array:
            begin_array();
            for (const auto& item : v.items) value(item);
            return end_array();
        case Kind::Object:
            begin_object();
            for (const auto& m : v.members) {
                key(m.key);
                value(m.value);
            }
            return end_object();
    }
}

std::string to_text(const Value& v, Style style) {
    Writer w(style);
    w.value(v);
    return w.take();
}

std::string debug_quote(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f)
                    out += fmt::format("\\u{{{:x}}}", c);
                else
                    out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

// Words a value for "invalid type" style messages. Strings and numbers show their content, while
// arrays and objects are named by kind alone.
std::string describe(const Value& v) {
    switch (v.kind) {
        case Kind::Null: return "null";
        case Kind::Bool: return fmt::format("boolean `{}`", v.boolean);
        case Kind::Int: return fmt::format("integer `{}`", v.i);
        case Kind::UInt: return fmt::format("integer `{}`", v.u);
        case Kind::Float: return fmt::format("floating point `{}`", format_f64(v.f));
        case Kind::String: return "string " + debug_quote(v.text);
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
        case Kind::Scalar: break;
    }
    // Untyped YAML scalar: describe it as a plain scalar resolves.
    if (v.plain) {
        // Tried in order: null words, booleans, integers, then plain string. A scalar not marked
        // plain skips this, so a quoted "true" is described as a string.
        const std::string& t = v.text;
        if (t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL") return "unit value";
        if (t == "true" || t == "True" || t == "TRUE") return "boolean `true`";
        if (t == "false" || t == "False" || t == "FALSE") return "boolean `false`";
        int64_t n = 0;
        // The whole text must be used up: "12" is an integer, but "12abc", where from_chars stops
        // after two digits, is a string.
        if (auto r = std::from_chars(t.data(), t.data() + t.size(), n); r.ec == std::errc{} && r.ptr == t.data() + t.size())
            return fmt::format("integer `{}`", n);
    }
    return "string " + debug_quote(v.text);
}

}  // namespace codec
