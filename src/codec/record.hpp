// Typed reading and writing of plain records.
//
// A record describes its fields once, by specialising codec::Describe:
//
//   template <> struct codec::Describe<Example> {
//       static constexpr std::string_view name = "Example";
//       static auto fields() {
//           return std::tuple{req("input", &Example::input),
//                             req("output", &Example::output),
//                             opt("explanation", &Example::explanation).omit_absent()};
//       }
//   };
//
// and one generic reader and writer use that description for JSON, YAML and
// TOML alike: strict types, "missing field", "duplicate field", aliases, the
// positional (array) form, and writing in declared key order.
#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "codec/error.hpp"
#include "codec/json.hpp"
#include "codec/value.hpp"

namespace codec {

// ---------------------------------------------------------------- context

struct Ctx {
    bool positions = true;    // reading from text: errors carry line and column
    bool duplicates = true;   // a key repeated in one object is an error
    bool positional = true;   // records may be given as arrays of field values
    bool yaml = false;        // YAML scalar rules; errors carry a field path
    // Segments from the root to the value being read: field names, map keys and "[k]" for array
    // items. PathGuard keeps it in step with the recursion.
    std::vector<std::string> path;

    // Copies the current path into the error, so it must be called while the guards of the
    // enclosing values are still alive. Segments "jobs", "[2]" and "name" become "jobs[2].name".
    // With positions off, the given position is replaced by an empty one.
    std::unexpected<Error> error(std::string message, Pos pos) const {
        Error e{std::move(message), positions ? pos : Pos{}, {}};
        if (yaml) {
            for (const auto& seg : path) {
                if (!e.path.empty() && seg.front() != '[') e.path += '.';
                e.path += seg;
            }
        }
        return std::unexpected(std::move(e));
    }
    std::unexpected<Error> invalid_type(const Value& v, std::string_view expected) const {
        bool container = v.kind == Kind::Array || v.kind == Kind::Object;
        // Containers are reported where they begin; a JSON scalar is reported where it ends, while
        // YAML uses the start for both.
        return error(fmt::format("invalid type: {}, expected {}", describe(v), expected),
                     container || yaml ? v.start : v.end);
    }
};

// Adds one path segment for the length of a scope. It must be a named local: a temporary would
// take the segment off again before the nested read ran. On an early return the error has already
// copied the path when the destructor pops it.
struct PathGuard {
    Ctx& c;
    PathGuard(Ctx& ctx, std::string seg) : c(ctx) { c.path.push_back(std::move(seg)); }
    ~PathGuard() { c.path.pop_back(); }
};

inline constexpr std::string_view kYamlNullTag = "tag:yaml.org,2002:null";

// YAML helpers: how an untyped scalar reads.
inline bool yaml_null_word(const Value& v) {
    // Only a plain scalar can be a null word; a quoted "null" stays a text.
    if (v.kind != Kind::Scalar || !v.plain) return false;
    const std::string& t = v.text;
    return t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL";
}
// The value of a YAML key with nothing after it. The vector and record readers take it as an empty
// list or an object without members, provided it has no tag.
inline bool yaml_empty_plain(const Value& v) { return v.kind == Kind::Scalar && v.plain && v.text.empty(); }

// ---------------------------------------------------------------- codecs

template <class T, class Enable = void>
struct Codec;  // static Status read(const Value&, T&, Ctx&); static void write(Writer&, const T&);

// Specialised for each record type with name and fields(), and optionally make_default() where the
// defaults differ from T{}.
template <class T>
struct Describe;  // records

// values must be a std::array of pairs or alike, since the enum codec takes its size with
// std::tuple_size and reads .first. Its order is the order in which error messages list the names.
template <class E>
struct EnumNames;  // enumerations: name, and values {text, enumerator}

// Having a fields() is what selects the record codec at the end of the codecs, so a described type
// needs no Codec of its own.
template <class T>
concept Described = requires { Describe<T>::fields(); };
template <class T>
concept NamedEnum = std::is_enum_v<T> && requires { EnumNames<T>::values; };

template <>
struct Codec<std::string> {
    // A YAML scalar is taken by its text, whatever it looks like: 1.10 read into a string stays
    // "1.10" and does not become a number.
    static Status read(const Value& v, std::string& out, Ctx& c) {
        if (v.kind == Kind::String || v.kind == Kind::Scalar) {
            out = v.text;
            return {};
        }
        return c.invalid_type(v, "a string");
    }
    static void write(Writer& w, const std::string& s) { w.string(s); }
};

template <>
struct Codec<bool> {
    static Status read(const Value& v, bool& out, Ctx& c) {
        if (v.kind == Kind::Bool) {
            out = v.boolean;
            return {};
        }
        // Only plain scalars are tried as words, so a quoted "true" is a type error for a bool.
        if (v.kind == Kind::Scalar && v.plain) {
            const std::string& t = v.text;
            if (t == "true" || t == "True" || t == "TRUE") return out = true, Status{};
            if (t == "false" || t == "False" || t == "FALSE") return out = false, Status{};
        }
        return c.invalid_type(v, "a boolean");
    }
    static void write(Writer& w, bool b) { w.boolean(b); }
};

template <class I>
constexpr std::string_view int_name() {
    if constexpr (std::is_same_v<I, uint8_t>) return "u8";
    else if constexpr (std::is_same_v<I, uint16_t>) return "u16";
    else if constexpr (std::is_same_v<I, uint32_t>) return "u32";
    else if constexpr (std::is_same_v<I, uint64_t>) return "u64";
    else if constexpr (std::is_same_v<I, int8_t>) return "i8";
    else if constexpr (std::is_same_v<I, int16_t>) return "i16";
    else if constexpr (std::is_same_v<I, int32_t>) return "i32";
    else return "i64";
}

// Reads a plain YAML scalar as an integer (decimal, 0x, 0o), as YAML 1.2 does.
bool yaml_integer(const std::string& text, Value& out);
bool yaml_float(const std::string& text, double& out);

template <std::integral I>
    requires(!std::is_same_v<I, bool> && !std::is_same_v<I, char>)
struct Codec<I> {
    // A plain YAML scalar is first resolved to an integer value, and then goes through the same
    // range checks as a JSON number. Out of range is "invalid value", as for 300 into a uint8_t;
    // text that is no integer falls through to "invalid type", which describes the original node.
    static Status read(const Value& in, I& out, Ctx& c) {
        Value resolved;
        const Value* v = &in;
        if (in.kind == Kind::Scalar && in.plain) {
            if (yaml_integer(in.text, resolved)) {
                // The resolved value is a fresh one, so it takes over the scalar's positions for
                // the range errors below.
                resolved.start = in.start;
                resolved.end = in.end;
                v = &resolved;
            }
        }
        if (v->kind == Kind::UInt) {
            if (v->u <= static_cast<uint64_t>(std::numeric_limits<I>::max())) {
                out = static_cast<I>(v->u);
                return {};
            }
            return c.error(fmt::format("invalid value: integer `{}`, expected {}", v->u, int_name<I>()), v->end);
        }
        if (v->kind == Kind::Int) {
            // An unsigned target refuses an Int outright. For a signed one just the lower bound is
            // tested, which relies on an Int being negative, as yaml_integer makes it; values from
            // zero up arrive as UInt.
            if constexpr (std::is_signed_v<I>) {
                if (v->i >= static_cast<int64_t>(std::numeric_limits<I>::min())) {
                    out = static_cast<I>(v->i);
                    return {};
                }
            }
            return c.error(fmt::format("invalid value: integer `{}`, expected {}", v->i, int_name<I>()), v->end);
        }
        return c.invalid_type(in, int_name<I>());
    }
    static void write(Writer& w, I v) {
        if constexpr (std::is_signed_v<I>) w.integer(v);
        else w.uinteger(v);
    }
};

template <std::floating_point F>
struct Codec<F> {
    // Whole numbers are accepted for a floating-point field, so 3 reads as 3.0. A scalar that
    // yaml_float cannot take breaks out to the type error.
    static Status read(const Value& v, F& out, Ctx& c) {
        switch (v.kind) {
            case Kind::UInt: out = static_cast<F>(v.u); return {};
            case Kind::Int: out = static_cast<F>(v.i); return {};
            case Kind::Float: out = static_cast<F>(v.f); return {};
            case Kind::Scalar:
                if (double d = 0; v.plain && yaml_float(v.text, d)) {
                    out = static_cast<F>(d);
                    return {};
                }
                break;
            default: break;
        }
        return c.invalid_type(v, std::is_same_v<F, float> ? "f32" : "f64");
    }
    static void write(Writer& w, F v) {
        if constexpr (std::is_same_v<F, float>) w.f32(v);
        else w.f64(v);
    }
};

template <class T>
struct Codec<std::optional<T>> {
    // Null is settled here before the inner codec sees the value; anything else is read as a plain
    // T, whose errors pass through unchanged.
    static Status read(const Value& v, std::optional<T>& out, Ctx& c) {
        if (v.kind == Kind::Null || yaml_null_word(v)) {
            out.reset();
            return {};
        }
        // Plain null words were handled above, so this is reached by a scalar tagged as null that
        // is quoted or holds other text. A quoted "~" still counts as null, while "abc" is an
        // error.
        if (v.kind == Kind::Scalar && v.tag == kYamlNullTag) {
            static constexpr std::string_view words[] = {"", "~", "null", "Null", "NULL"};
            for (auto w : words)
                if (v.text == w) {
                    out.reset();
                    return {};
                }
            return c.error(fmt::format("invalid value: {}, expected null", describe(v)), v.start);
        }
        // Read into a temporary, so out keeps its old value when the inner read fails.
        T inner{};
        if (auto st = Codec<T>::read(v, inner, c); !st) return st;
        out = std::move(inner);
        return {};
    }
    static void write(Writer& w, const std::optional<T>& v) {
        if (v) Codec<T>::write(w, *v);
        else w.null();
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static Status read(const Value& v, std::vector<T>& out, Ctx& c) {
        out.clear();
        // A YAML key with nothing after it means an empty list. With a tag, or outside YAML, the
        // same node is a type error.
        if (c.yaml && yaml_empty_plain(v) && v.tag.empty()) return {};
        if (v.kind != Kind::Array) return c.invalid_type(v, "a sequence");
        out.reserve(v.items.size());
        for (size_t k = 0; k < v.items.size(); ++k) {
            // Scoped to one turn of the loop, so the path holds one index at a time.
            PathGuard g(c, fmt::format("[{}]", k));
            T item{};
            if (auto st = Codec<T>::read(v.items[k], item, c); !st) return st;
            out.push_back(std::move(item));
        }
        return {};
    }
    static void write(Writer& w, const std::vector<T>& v) {
        w.begin_array();
        for (const auto& item : v) Codec<T>::write(w, item);
        w.end_array();
    }
};

template <class T>
struct Codec<std::map<std::string, T>> {
    static Status read(const Value& v, std::map<std::string, T>& out, Ctx& c) {
        out.clear();
        if (v.kind != Kind::Object) return c.invalid_type(v, "a map");
        for (const auto& m : v.members) {
            PathGuard g(c, m.key);
            T item{};
            if (auto st = Codec<T>::read(m.value, item, c); !st) return st;
            // Assignment lets a later member with the same key replace an earlier one, whatever
            // c.duplicates says; that setting is for record fields.
            out[m.key] = std::move(item);
        }
        return {};
    }
    static void write(Writer& w, const std::map<std::string, T>& v) {
        w.begin_object();
        // std::map iterates in key order, so the keys come out sorted and not in the order they
        // were read.
        for (const auto& [k, item] : v) {
            w.key(k);
            Codec<T>::write(w, item);
        }
        w.end_object();
    }
};

// Any JSON value, kept as it is.
template <>
struct Codec<Value> {
    static Status read(const Value& v, Value& out, Ctx&) {
        out = v;
        return {};
    }
    static void write(Writer& w, const Value& v) { w.value(v); }
};

// ---------------------------------------------------------------- enums

std::string expected_variants(const std::string_view* names, size_t n);

template <NamedEnum E>
struct Codec<E> {
    static Status read(const Value& v, E& out, Ctx& c) {
        const auto& vals = EnumNames<E>::values;
        auto by_name = [&](const std::string& s, Pos pos) -> Status {
            for (const auto& [name, e] : vals)
                if (name == s) {
                    out = e;
                    return {};
                }
            // The list of names is built only once the lookup has failed, so a successful read
            // costs no more than the comparisons.
            std::array<std::string_view, std::tuple_size_v<std::remove_cvref_t<decltype(vals)>>> names{};
            for (size_t k = 0; k < names.size(); ++k) names[k] = vals[k].first;
            return c.error(fmt::format("unknown variant `{}`, expected {}", s,
                                       expected_variants(names.data(), names.size())),
                           pos);
        };
        if (v.kind == Kind::String || (v.kind == Kind::Scalar)) return by_name(v.text, v.end);
        // the externally tagged form of a unit variant: {"name": null}
        if (v.kind == Kind::Object && v.members.size() == 1) {
            // The name is checked before the payload, so an unknown name is reported at its key
            // even if the value is wrong too. For {"fast": null} out is set by the key, and the
            // null adds nothing.
            const Member& m = v.members.front();
            if (auto st = by_name(m.key, m.key_pos); !st) return st;
            if (m.value.kind != Kind::Null) return c.invalid_type(m.value, "unit variant");
            return {};
        }
        return c.invalid_type(v, fmt::format("enum {}", EnumNames<E>::name));
    }
    static void write(Writer& w, E e) { w.string(name_of(e)); }
    // An enumerator that is not in values gives an empty name, and write then puts out an empty
    // string. Add new enumerators to EnumNames together with the enum. Where one enumerator is
    // listed twice, the first name is written, though both are read.
    static std::string_view name_of(E e) {
        for (const auto& [name, x] : EnumNames<E>::values)
            if (x == e) return name;
        return {};
    }
};

template <NamedEnum E>
std::string_view enum_name(E e) { return Codec<E>::name_of(e); }

// ---------------------------------------------------------------- records

enum class Need : uint8_t {
    Required,  // absent key: "missing field"; positional: needed
    Default,   // absent key or short array: the record's default value
    Optional,  // absent key: empty; positional: needed (may be null)
};

// Describes one member of a record: its key, where it lives in the object and what its absence
// means. The modifiers return a changed copy, so they can be chained inside fields(). alias
// affects reading only; omit_absent and skip_if affect writing only.
template <class C, class M>
struct Field {
    using Class = C;
    using Member = M;
    // A view, not a copy: the text must outlive the description, as a string literal does.
    std::string_view name;
    M C::*member;
    Need need;
    std::string_view alias_name{};
    bool omit_when_absent = false;
    // A function pointer, so a predicate cannot carry state; it sees only the member's value.
    bool (*skip)(const M&) = nullptr;

    constexpr Field alias(std::string_view a) const {
        Field f = *this;
        f.alias_name = a;
        return f;
    }
    // Leave an absent optional out of the written object instead of null.
    constexpr Field omit_absent() const {
        Field f = *this;
        f.omit_when_absent = true;
        return f;
    }
    constexpr Field skip_if(bool (*pred)(const M&)) const {
        Field f = *this;
        f.skip = pred;
        return f;
    }
    bool omitted(const C& obj) const {
        const M& v = obj.*member;
        if (skip && skip(v)) return true;
        // Members without has_value() drop this test at compile time, so omit_absent has no effect
        // on them.
        if constexpr (requires { v.has_value(); }) {
            if (omit_when_absent && !v.has_value()) return true;
        }
        return false;
    }
};

// The three makers deduce the record and member types from the member pointer and differ only in
// how an absent key is treated.
template <class C, class M>
constexpr Field<C, M> req(std::string_view name, M C::*m) { return {name, m, Need::Required}; }
template <class C, class M>
constexpr Field<C, M> def(std::string_view name, M C::*m) { return {name, m, Need::Default}; }
template <class C, class M>
constexpr Field<C, M> opt(std::string_view name, M C::*m) { return {name, m, Need::Optional}; }

template <class T>
T make_default() {
    if constexpr (requires { Describe<T>::make_default(); }) return Describe<T>::make_default();
    else return T{};
}

// The tuple is built on first use and kept for the life of the program, so references and names
// taken from it stay valid.
template <class T>
const auto& fields_of() {
    static const auto f = Describe<T>::fields();
    return f;
}

template <class Tuple, class Fn, size_t... I>
void visit_field(const Tuple& t, size_t idx, Fn&& fn, std::index_sequence<I...>) {
    ((idx == I ? (void)fn(std::get<I>(t)) : (void)0), ...);
}

template <class T, class Fn>
void visit_field(size_t idx, Fn&& fn) {
    const auto& f = fields_of<T>();
    using Tup = std::remove_cvref_t<decltype(f)>;
    visit_field(f, idx, std::forward<Fn>(fn), std::make_index_sequence<std::tuple_size_v<Tup>>{});
}

// Uses only the type of fields(), without calling it, so the count can size an array at compile
// time.
template <class T>
constexpr size_t field_count() {
    return std::tuple_size_v<std::remove_cvref_t<decltype(Describe<T>::fields())>>;
}

template <class T>
std::string record_name() {
    return fmt::format("struct {}", Describe<T>::name);
}

// Index of the field named `key` (or aliased so), else -1.
template <class T>
int field_index(std::string_view key) {
    int found = -1;
    int k = 0;
    // k counts along with the fold, and found < 0 keeps the first match. For fields input, output
    // and explanation, the key "output" fails at 0, sets found to 1 and is not compared again at
    // 2.
    std::apply(
        [&](const auto&... f) {
            ((found < 0 && (f.name == key || (!f.alias_name.empty() && f.alias_name == key)) ? (found = k) : 0,
              ++k),
             ...);
        },
        fields_of<T>());
    return found;
}

template <class T>
Status read_field(size_t idx, const Value& v, T& out, Ctx& c) {
    Status st;
    visit_field<T>(idx, [&](const auto& f) {
        using M = typename std::remove_cvref_t<decltype(f)>::Member;
        // The path carries the declared name even when the text used the alias.
        PathGuard g(c, std::string(f.name));
        st = Codec<M>::read(v, out.*(f.member), c);
    });
    return st;
}

template <class T>
Need field_need(size_t idx) {
    Need n = Need::Required;
    visit_field<T>(idx, [&](const auto& f) { n = f.need; });
    return n;
}

template <class T>
std::string_view field_name(size_t idx) {
    std::string_view n;
    visit_field<T>(idx, [&](const auto& f) { n = f.name; });
    return n;
}

// Fills out from an object by key or from an array by position. Errors come in reading order: a
// bad member is reported before a missing field, since absences are looked for only after the
// whole object has been read.
template <class T>
Status read_record(const Value& v, T& out, Ctx& c) {
    constexpr size_t N = field_count<T>();
    // Defaults go in first, so a field that is never read keeps its default. Whatever the caller
    // had in out is lost, also when the read fails.
    out = make_default<T>();
    bool empty_yaml = c.yaml && yaml_empty_plain(v) && v.tag.empty();
    if (v.kind == Kind::Object || empty_yaml) {
        // For each field, the key that set it. The pointers refer into v, which outlives this
        // call.
        std::array<const std::string*, N> seen{};
        for (const Member& m : v.members) {
            if (!m.bad_key.empty())
                return c.error(fmt::format("invalid type: {}, expected field identifier", m.bad_key), m.key_pos);
            int idx = field_index<T>(m.key);
            // Unknown keys are ignored, and their values are not checked.
            if (idx < 0) continue;
            // With duplicates off, the same key may come again and the later value wins. A field
            // given once by name and once by alias is an error even then, because the two keys
            // differ.
            if (seen[idx] && (c.duplicates || *seen[idx] != m.key)) {
                return c.error(fmt::format("duplicate field `{}`", field_name<T>(idx)), c.yaml ? v.start : m.key_pos);
            }
            seen[idx] = &m.key;
            if (auto st = read_field(idx, m.value, out, c); !st) return st;
        }
        // Declared order decides which missing field is named when several are absent.
        for (size_t k = 0; k < N; ++k)
            if (!seen[k] && field_need<T>(k) == Need::Required)
                return c.error(fmt::format("missing field `{}`", field_name<T>(k)), c.yaml ? v.start : v.end);
        return {};
    }
    if (v.kind == Kind::Array && c.positional) {
        size_t n = v.items.size();
        // An array longer than the record is refused. Read from text, the error points at the
        // first surplus item; otherwise it gives the count.
        if (n > N) {
            if (c.positions) return c.error("trailing characters", v.items[N].start);
            return c.error(fmt::format("invalid length {}, expected fewer elements in array", n), {});
        }
        for (size_t k = 0; k < n; ++k)
            if (auto st = read_field(k, v.items[k], out, c); !st) return st;
        // A short array is accepted only if the fields left over are all Default; an Optional one
        // must be there, if only as null. One item for the fields input, output and explanation
        // stops at k = 1: "invalid length 1, expected struct Example with 3 elements".
        for (size_t k = n; k < N; ++k)
            if (field_need<T>(k) != Need::Default)
                return c.error(fmt::format("invalid length {}, expected {} with {} elements", k, record_name<T>(), N),
                               v.end);
        return {};
    }
    return c.invalid_type(v, record_name<T>());
}

// Writes the record's fields as keys of the object already open in `w`.
template <class T>
void write_fields(Writer& w, const T& obj) {
    // Opens and closes no object itself, so a caller can put keys of its own before or after these
    // in the same object.
    std::apply(
        [&](const auto&... f) {
            (
                [&] {
                    // Returns from this field's lambda only; the fold goes on with the next field.
                    if (f.omitted(obj)) return;
                    using M = typename std::remove_cvref_t<decltype(f)>::Member;
                    w.key(f.name);
                    Codec<M>::write(w, obj.*(f.member));
                }(),
                ...);
        },
        fields_of<T>());
}

// Members that are records come back here through Codec<M>, so nested records are read and written
// by recursion.
template <Described T>
struct Codec<T> {
    static Status read(const Value& v, T& out, Ctx& c) { return read_record(v, out, c); }
    static void write(Writer& w, const T& obj) {
        w.begin_object();
        write_fields(w, obj);
        w.end_object();
    }
};

// ---------------------------------------------------------------- entry points

// Reads a record from a parsed value under the reading rules in `c`; the
// entry points below choose the rules of their format.
template <class T>
Result<T> read_value(const Value& v, Ctx c) {
    // c is this call's own copy, so the path built during the read does not reach the caller.
    T out{};
    if (auto st = Codec<T>::read(v, out, c); !st) return std::unexpected(st.error());
    return out;
}

// Reads a record from an already parsed value: no positions in errors, and a
// key repeated in the value counts once (the last one).
template <class T>
Result<T> from_value(const Value& v) {
    Ctx c;
    c.positions = false;
    c.duplicates = false;
    return read_value<T>(v, std::move(c));
}

// Reads a record from JSON text; errors end with " at line L column C".
template <class T>
Result<T> from_json(std::string_view text, LoneSurrogates lone = LoneSurrogates::Refuse) {
    auto v = parse_json(text, lone);
    // Syntax errors end here, before any field is looked at.
    if (!v) return std::unexpected(v.error());
    return read_value<T>(*v, Ctx{});
}

// Writes into a writer already in use, for instance after its key() call, where to_json makes a
// whole text of its own.
template <class T>
void write(Writer& w, const T& v) {
    Codec<T>::write(w, v);
}

template <class T>
std::string to_json(const T& v, Style style = Style::Compact) {
    Writer w(style);
    Codec<T>::write(w, v);
    // Moves the text out of the writer, which ends here anyway.
    return w.take();
}

}  // namespace codec
