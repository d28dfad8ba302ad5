// Checks of the JSON Schema documents sent as structured-output schemas, and
// of documents against them.
#pragma once

#include <string>
#include <vector>

#include "codec/value.hpp"

namespace support {

// An object's keys, in order.
std::vector<std::string> keys(const codec::Value& v);
// An array's string items, in order.
std::vector<std::string> strings(const codec::Value& v);

// The keys of every object schema, in the order the providers see them.
inline const std::vector<std::string> kClosedObjectKeys{"type", "properties", "required", "additionalProperties"};

// Every object schema in the tree lists all its properties as required and
// allows no others; failures name the path below `where`.
void expect_closed(const codec::Value& v, const std::string& where = "schema");

// What keeps `instance` from matching `schema`: one line per fault, each
// starting with its path below `where`; empty when it matches. Knows the
// keywords the response schemas use (type, properties, required,
// additionalProperties, items, description) and reports any other keyword
// as a fault instead of passing over it.
std::vector<std::string> schema_violations(const codec::Value& schema, const codec::Value& instance,
                                           const std::string& where = "$");

}  // namespace support
