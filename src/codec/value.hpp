// The value tree every reader produces (JSON, YAML, TOML) and the typed
// record decoding works on. It keeps each node's position and every key of
// an object in document order, so repeated keys can be reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace codec {

// Line and column counted from 1; line 0 means "no position".
struct Pos {
    uint32_t line = 0;
    uint32_t column = 0;
    bool known() const { return line != 0; }
};

enum class Kind : uint8_t {
    Null,
    Bool,
    Int,     // negative integer (i)
    UInt,    // non-negative integer (u)
    Float,
    String,
    Array,
    Object,
    Scalar,  // untyped YAML scalar: text resolved by the field that reads it
};

struct Member;

struct Value {
    Kind kind = Kind::Null;
    bool boolean = false;
    // YAML scalars: true when written plain (unquoted, untagged)
    bool plain = false;
    int64_t i = 0;
    uint64_t u = 0;
    double f = 0.0;
    std::string text;  // String contents, or the YAML scalar's text
    std::string tag;   // YAML tag, when one was written
    std::vector<Value> items;
    std::vector<Member> members;
    Pos start;  // first character of the node
    Pos end;    // last character of the node

    static Value null() { return Value{}; }
    static Value from_bool(bool b);
    static Value from_int(int64_t v);
    static Value from_uint(uint64_t v);
    static Value from_double(double v);
    static Value from_string(std::string s);
    static Value array();
    static Value object();

    bool is_null() const { return kind == Kind::Null; }
    bool is_object() const { return kind == Kind::Object; }
    bool is_array() const { return kind == Kind::Array; }
    bool is_string() const { return kind == Kind::String; }

    // Last member with this key (a later duplicate wins), or nullptr.
    const Value* find(std::string_view key) const;
    Value& set(std::string key, Value v);  // appends (or replaces) a member
    Value& push(Value v);
};

struct Member {
    std::string key;
    Pos key_pos;  // last character of the key (YAML: its first)
    Value value;
    // YAML only: set to "sequence" or "map" when the key is not a scalar
    std::string bad_key;
};

}  // namespace codec
