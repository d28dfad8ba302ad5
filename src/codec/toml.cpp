#include "codec/toml.hpp"

#include <algorithm>
#include <new>
#include <sstream>

#include <toml++/toml.h>

namespace codec {
namespace {

Pos pos_of(const toml::source_position& p) { return Pos{p.line, p.column}; }

// Depth counts tables and arrays, the document's own table included.
Status convert(const toml::node& n, Value& v, int depth) {
    v.start = v.end = pos_of(n.source().begin);
    // a dotted key or a table header nests one table per part
    if ((n.is_table() || n.is_array()) && depth >= kMaxDepth) return fail(std::string(kRecursionLimit), v.start);
    if (auto t = n.as_table()) {
        v.kind = Kind::Object;
        v.members.reserve(t->size());
        for (const auto& [k, child] : *t) {
            Member& m = v.members.emplace_back();
            m.key = std::string(k.str());
            m.key_pos = pos_of(k.source().begin);
            if (auto st = convert(child, m.value, depth + 1); !st) return st;
        }
    } else if (auto a = n.as_array()) {
        v.kind = Kind::Array;
        v.items.reserve(a->size());
        for (const auto& child : *a)
            if (auto st = convert(child, v.items.emplace_back(), depth + 1); !st) return st;
    } else if (auto s = n.as_string()) {
        v.kind = Kind::String;
        v.text = s->get();
    } else if (auto i = n.as_integer()) {
        Value num = Value::from_int(i->get());
        num.start = num.end = v.start;
        v = std::move(num);
    } else if (auto f = n.as_floating_point()) {
        v.kind = Kind::Float;
        v.f = f->get();
    } else if (auto b = n.as_boolean()) {
        v.kind = Kind::Bool;
        v.boolean = b->get();
    } else {
        // dates and times: kept as their text
        std::ostringstream out;
        n.visit([&](const auto& x) { out << x; });
        v.kind = Kind::String;
        v.text = out.str();
    }
    return {};
}

bool bare_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Where the quoted text that starts at `i` ends (one past its closing
// quote), or the end of the text.
size_t skip_string(std::string_view t, size_t i) {
    const char q = t[i];
    const bool multi = t.substr(i, 3) == std::string_view(q == '"' ? "\"\"\"" : "'''");
    size_t k = i + (multi ? 3 : 1);
    while (k < t.size()) {
        if (q == '"' && t[k] == '\\') {
            k += 2;
        } else if (!multi && t[k] == q) {
            return k + 1;
        } else if (multi && t.substr(k, 3) == t.substr(i, 3)) {
            k += 3;
            // up to two quotes more belong to the text
            for (int extra = 0; extra < 2 && k < t.size() && t[k] == q; ++extra) ++k;
            return k;
        } else if (!multi && t[k] == '\n') {
            return k;
        } else {
            ++k;
        }
    }
    return t.size();
}

// The parser nests a table per part of a dotted key or table header, and
// builds and frees them recursively: a key of many thousand parts is
// refused before it gets there. Counts the longest chain of key parts
// joined by dots outside strings and comments.
Status check_key_chains(std::string_view t) {
    size_t parts = 0;
    bool after_dot = false;
    for (size_t i = 0; i < t.size();) {
        const char c = t[i];
        if (c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        if (c == '.') {
            after_dot = parts > 0;
            ++i;
            continue;
        }
        const bool part = c == '"' || c == '\'' || bare_key_char(c);
        if (!part) {
            if (c == '#') i = std::min(t.size(), t.find('\n', i));
            else ++i;
            parts = 0;
            after_dot = false;
            continue;
        }
        parts = after_dot ? parts + 1 : 1;
        after_dot = false;
        if (parts > static_cast<size_t>(kMaxDepth)) {
            size_t line_start = t.rfind('\n', i);
            line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
            const auto line = static_cast<uint32_t>(std::count(t.begin(), t.begin() + static_cast<long>(i), '\n') + 1);
            return fail(std::string(kRecursionLimit), Pos{line, static_cast<uint32_t>(i - line_start + 1)});
        }
        if (c == '"' || c == '\'') {
            i = skip_string(t, i);
        } else {
            while (i < t.size() && bare_key_char(t[i])) ++i;
        }
    }
    return {};
}

}  // namespace

Result<Value> parse_toml(std::string_view text) {
    if (auto st = check_key_chains(text); !st) return std::unexpected(st.error());
    try {
        toml::table t = toml::parse(text);
        Value v;
        if (auto st = convert(t, v, 0); !st) return std::unexpected(st.error());
        return v;
    } catch (const toml::parse_error& e) {
        return fail(std::string(e.description()), pos_of(e.source().begin));
    } catch (const std::bad_alloc&) {
        return fail(std::string(kOutOfMemory));
    }
}

}  // namespace codec
