#include <gtest/gtest.h>

#include <string>

#include "models/key_shapes.hpp"

namespace {

using models::validate_api_key;

TEST(ApiKeyShape, PrefixThenLength) {
    const std::string format = "Invalid API key format. OpenAI API keys should start with 'sk-'";
    EXPECT_EQ(format.size(), 63u);
    struct Case {
        std::string key;
        std::string error;  // empty: accepted
    } cases[] = {
        {"", format},
        {"sk", format},
        {"SK-" + std::string(30, 'a'), format},
        {" sk-" + std::string(30, 'a'), format},
        {"sk-" + std::string(16, 'a'), "API key is too short to be valid"},  // 19 bytes
        {"sk-" + std::string(17, 'a'), ""},                                  // 20 bytes
        {"sk-ant-" + std::string(200, '\n'), ""},  // nothing past the prefix and length is examined
    };
    for (const auto& c : cases) {
        auto r = validate_api_key(c.key);
        EXPECT_EQ(r ? "" : r.error(), c.error) << c.key;
    }
}

}  // namespace
