/*
 * Checks JSON schemas in two ways: expect_closed tests the form of a schema itself and reports
 * through gtest, while schema_violations compares an instance with a schema and returns the
 * findings as text. Both walk the value tree recursively and extend `where` at each step, so a
 * message names the spot it is about.
 */
#include "support/schema_checks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "codec/json.hpp"

namespace support {

std::vector<std::string> keys(const codec::Value& v) {
    std::vector<std::string> out;
    for (const auto& m : v.members) out.push_back(m.key);
    return out;
}

std::vector<std::string> strings(const codec::Value& v) {
    std::vector<std::string> out;
    for (const auto& i : v.items) out.push_back(i.text);
    return out;
}

// Descends through every member and item, not just known keywords, so nested schemas are reached
// wherever they sit, with paths such as "root.properties.tags.items".
void expect_closed(const codec::Value& v, const std::string& where) {
    if (const codec::Value* properties = v.is_object() ? v.find("properties") : nullptr) {
        EXPECT_EQ(keys(v), kClosedObjectKeys) << where;
        const codec::Value* required = v.find("required");
        const codec::Value* extra = v.find("additionalProperties");
        // EXPECT_EQ lets the function run on after a mismatch, so either keyword may still be null
        // here.
        if (required) {
            // Order counts as well: properties a, b with required ["b","a"] fails.
            EXPECT_EQ(strings(*required), keys(*properties)) << where;
        }
        if (extra) {
            EXPECT_EQ(codec::to_text(*extra), "false") << where;
        }
    }
    for (const auto& m : v.members) expect_closed(m.value, where + "." + m.key);
    for (const auto& i : v.items) expect_closed(i, where + "[]");
}

namespace {

// An integer kind satisfies both "integer" and "number", a Float only "number". An unknown type
// name matches nothing, so it surfaces as a mismatch.
bool has_type(const codec::Value& instance, std::string_view type) {
    using codec::Kind;
    switch (instance.kind) {
        case Kind::Object: return type == "object";
        case Kind::Array: return type == "array";
        case Kind::String: return type == "string";
        case Kind::Bool: return type == "boolean";
        case Kind::Null: return type == "null";
        case Kind::Int:
        case Kind::UInt: return type == "integer" || type == "number";
        case Kind::Float: return type == "number";
        case Kind::Scalar: return false;
    }
    return false;
}

// Appends each finding to `out` and carries on where it can, so one run may list several
// violations.
void check(const codec::Value& schema, const codec::Value& instance, const std::string& where,
           std::vector<std::string>& out) {
    static const std::vector<std::string_view> known{"type",  "properties", "required", "additionalProperties",
                                                     "items", "description"};
    if (!schema.is_object()) {
        out.push_back(where + ": the schema is not an object");
        return;
    }
    for (const auto& m : schema.members) {
        // Reporting keywords outside the list keeps a schema from passing on a constraint that is
        // not enforced here, such as "enum".
        if (std::ranges::find(known, m.key) == known.end()) out.push_back(where + ": unsupported keyword " + m.key);
    }
    if (const codec::Value* type = schema.find("type")) {
        if (!type->is_string()) {
            // A list of types, such as ["string","null"], ends up here; the other keywords are
            // still checked.
            out.push_back(where + ": unsupported type " + codec::to_text(*type));
        } else if (!has_type(instance, type->text)) {
            out.push_back(where + ": expected " + type->text + ", found " + codec::describe(instance));
            // After a type mismatch the remaining checks would only add follow-on messages.
            return;
        }
    }
    const codec::Value* properties = schema.find("properties");
    if (instance.is_object()) {
        if (const codec::Value* required = schema.find("required")) {
            for (const auto& name : required->items) {
                if (!instance.find(name.text)) out.push_back(where + ": missing required " + name.text);
            }
        }
        const codec::Value* extra = schema.find("additionalProperties");
        // Only a literal false closes the object; when the keyword is absent, true or a schema,
        // undeclared members pass unreported. With only "a" declared and the object closed,
        // {"a":1,"b":2} at "root" gives "root: property not allowed: b".
        bool closed = extra && extra->kind == codec::Kind::Bool && !extra->boolean;
        for (const auto& m : instance.members) {
            const codec::Value* sub = properties ? properties->find(m.key) : nullptr;
            if (sub) {
                check(*sub, m.value, where + "." + m.key, out);
            } else if (closed) {
                out.push_back(where + ": property not allowed: " + m.key);
            }
        }
    }
    if (instance.is_array()) {
        if (const codec::Value* items = schema.find("items")) {
            // The one items schema applies to each element, and an empty array yields no findings.
            for (size_t k = 0; k < instance.items.size(); ++k)
                check(*items, instance.items[k], where + "[" + std::to_string(k) + "]", out);
        }
    }
}

}  // namespace

// An empty result means that no violation was found.
std::vector<std::string> schema_violations(const codec::Value& schema, const codec::Value& instance,
                                           const std::string& where) {
    std::vector<std::string> out;
    check(schema, instance, where, out);
    return out;
}

}  // namespace support
