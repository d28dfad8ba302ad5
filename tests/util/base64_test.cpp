#include <gtest/gtest.h>

#include "util/base64.hpp"
#include "util/text.hpp"

TEST(Base64, RoundTripsAndKnownVectors) {
    const char* vectors[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"\xff\xfe\xfd", "//79"}};
    for (auto& v : vectors) {
        EXPECT_EQ(util::base64_encode(std::string_view(v[0])), v[1]);
        auto d = util::base64_decode(v[1]);
        ASSERT_TRUE(d) << v[1];
        EXPECT_EQ(std::string(d->begin(), d->end()), v[0]);
        EXPECT_EQ(util::base64_decoded_size(v[1]), std::string_view(v[0]).size());
    }
}

TEST(Base64, StrictDecoding) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"Zg", "Invalid input length: 2"},
        {"Zm9v\n", "Invalid symbol 10, offset 4."},
        {"Zm-v", "Invalid symbol 45, offset 2."},
        {"Zm_v", "Invalid symbol 95, offset 2."},
        {"Z===", "Invalid symbol 61, offset 1."},
        {"Zg==Zg==", "Invalid symbol 61, offset 2."},
        {"Zh==", "Invalid last symbol 104, offset 1."},
        {"Zm9=", "Invalid last symbol 57, offset 2."},
    };
    for (const auto& c : cases) {
        auto d = util::base64_decode(c.text);
        ASSERT_FALSE(d) << c.text;
        EXPECT_EQ(d.error(), c.error) << c.text;
    }
    EXPECT_EQ(util::base64_decoded_size("Zm9"), std::nullopt);
}

TEST(TrimUnicode, AsciiAndUnicodeWhiteSpace) {
    EXPECT_EQ(util::trim_unicode(" \t\r\n\v\f x y \n"), "x y");
    EXPECT_EQ(util::trim_unicode("\xC2\xA0\xE2\x80\x83x\xE3\x80\x80\xC2\x85"), "x");
    EXPECT_EQ(util::trim_unicode("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // zero-width space is not white space
    EXPECT_EQ(util::trim_unicode("   "), "");
    EXPECT_EQ(util::trim_unicode("\xC3\xA9"), "\xC3\xA9");
}
