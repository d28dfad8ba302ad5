#include "codec/toml.hpp"

#include <sstream>

#include <toml++/toml.h>

namespace codec {
namespace {

Pos pos_of(const toml::source_position& p) { return Pos{p.line, p.column}; }

Value convert(const toml::node& n) {
    Value v;
    v.start = v.end = pos_of(n.source().begin);
    if (auto t = n.as_table()) {
        v.kind = Kind::Object;
        for (const auto& [k, child] : *t) {
            Member m;
            m.key = std::string(k.str());
            m.key_pos = pos_of(k.source().begin);
            m.value = convert(child);
            v.members.push_back(std::move(m));
        }
    } else if (auto a = n.as_array()) {
        v.kind = Kind::Array;
        for (const auto& child : *a) v.items.push_back(convert(child));
    } else if (auto s = n.as_string()) {
        v.kind = Kind::String;
        v.text = s->get();
    } else if (auto i = n.as_integer()) {
        Value num = Value::from_int(i->get());
        num.start = num.end = v.start;
        return num;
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
    return v;
}

}  // namespace

Result<Value> parse_toml(std::string_view text) {
    try {
        toml::table t = toml::parse(text);
        return convert(t);
    } catch (const toml::parse_error& e) {
        return fail(std::string(e.description()), pos_of(e.source().begin));
    }
}

}  // namespace codec
