#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "codec/error.hpp"
#include "codec/value.hpp"

namespace codec {

// How a \u escape of half a surrogate pair without its other half beside
// it is read.
enum class LoneSurrogates : uint8_t {
    Refuse,  // "lone leading surrogate in hex escape"
    // Kept as the three bytes UTF-8 would give its code point (ED A0 80 to
    // ED BF BF), which are no valid UTF-8: for a stream whose texts may split
    // a pair between them, to be joined (http::SurrogateHalves) before use.
    Keep,
};

// Parses one JSON document. Whitespace may surround it; anything else after
// it is "trailing characters". Nesting deeper than kMaxDepth is refused.
Result<Value> parse_json(std::string_view text);
Result<Value> parse_json(std::string_view text, LoneSurrogates lone);

// Shortest text that reads back to the same value; whole numbers keep ".0";
// exponents as in "1e20" and "1.5e-7".
std::string format_f64(double v);
std::string format_f32(float v);

// The character a one-letter escape stands for ('n': a line feed), or 0 for
// 'u' and anything else.
char unescape_letter(char e);

// JSON string body escaping: quote, backslash and control characters only.
void append_escaped(std::string& out, std::string_view s);

enum class Style : uint8_t { Compact, Pretty };

// Streaming JSON writer. Pretty output indents two spaces per level and puts
// one blank after each colon; empty containers stay "[]" and "{}".
class Writer {
public:
    explicit Writer(Style style = Style::Compact) : style_(style) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view k);

    void null();
    void boolean(bool b);
    void integer(int64_t v);
    void uinteger(uint64_t v);
    void f64(double v);  // non-finite written as null
    void f32(float v);
    void string(std::string_view s);
    void raw(std::string_view json);  // already-encoded JSON value
    void value(const Value& v);       // a whole tree

    const std::string& str() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void before_value();
    void newline_indent();

    struct Frame {
        bool object;
        bool empty = true;
    };
    Style style_;
    std::string out_;
    std::vector<Frame> stack_;
    bool after_key_ = false;
};

// Compact or pretty text of a whole tree.
std::string to_text(const Value& v, Style style = Style::Compact);

// Description of a node for "invalid type: {}, expected {}" messages,
// e.g. `null`, `string "abc"`, `integer `5``, `sequence`, `map`.
std::string describe(const Value& v);

// Rust-style debug quoting of a text: "a\"b\n".
std::string debug_quote(std::string_view s);

}  // namespace codec
