#include "support/schema_checks.hpp"

#include <gtest/gtest.h>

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

void expect_closed(const codec::Value& v, const std::string& where) {
    if (const codec::Value* properties = v.is_object() ? v.find("properties") : nullptr) {
        EXPECT_EQ(keys(v), kClosedObjectKeys) << where;
        const codec::Value* required = v.find("required");
        const codec::Value* extra = v.find("additionalProperties");
        if (required) {
            EXPECT_EQ(strings(*required), keys(*properties)) << where;
        }
        if (extra) {
            EXPECT_EQ(codec::to_text(*extra), "false") << where;
        }
    }
    for (const auto& m : v.members) expect_closed(m.value, where + "." + m.key);
    for (const auto& i : v.items) expect_closed(i, where + "[]");
}

}  // namespace support
