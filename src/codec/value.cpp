/*
 * Builds Value nodes by setting the kind together with the field that belongs to it, and looks up
 * and edits the members and items of a node. It also renders an Error as one line of text.
 */
#include "codec/value.hpp"

#include <fmt/format.h>

#include "codec/error.hpp"

namespace codec {

Value Value::from_bool(bool b) {
    Value v;
    v.kind = Kind::Bool;
    v.boolean = b;
    return v;
}

Value Value::from_int(int64_t x) {
    // Zero and above become UInt, so Int built here is negative: 5 gives u = 5, -5 gives i = -5.
    if (x >= 0) return from_uint(static_cast<uint64_t>(x));
    Value v;
    v.kind = Kind::Int;
    v.i = x;
    return v;
}

Value Value::from_uint(uint64_t x) {
    Value v;
    v.kind = Kind::UInt;
    v.u = x;
    return v;
}

Value Value::from_double(double x) {
    Value v;
    v.kind = Kind::Float;
    v.f = x;
    return v;
}

Value Value::from_string(std::string s) {
    Value v;
    v.kind = Kind::String;
    v.text = std::move(s);
    return v;
}

Value Value::array() {
    Value v;
    v.kind = Kind::Array;
    return v;
}

Value Value::object() {
    Value v;
    v.kind = Kind::Object;
    return v;
}

const Value* Value::find(std::string_view key) const {
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        if (it->key == key) return &it->value;
    return nullptr;
}

Value& Value::set(std::string key, Value v) {
    for (auto& m : members)
        if (m.key == key) {
            m.value = std::move(v);
            return m.value;
        }
    // The returned reference points into the vector, so a later append may invalidate it.
    members.push_back(Member{std::move(key), {}, std::move(v), {}});
    return members.back().value;
}

Value& Value::push(Value v) {
    items.push_back(std::move(v));
    return items.back();
}

std::string Error::display() const {
    std::string out;
    if (!path.empty()) out = path + ": ";
    out += message;
    if (pos.known()) out += fmt::format(" at line {} column {}", pos.line, pos.column);
    return out;
}

}  // namespace codec
