#include <gtest/gtest.h>

#include "util/datetime.hpp"

namespace {

using util::format_rfc3339;
using util::parse_rfc3339;
using util::UtcTime;

std::string round_trip(std::string_view text) {
    auto t = parse_rfc3339(text);
    return t ? format_rfc3339(*t) : "error: " + t.error();
}

TEST(DateTime, ReadsAnyOffsetAndWritesUtc) {
    struct Case {
        std::string_view in, out;
    } cases[] = {
        {"2024-05-01T12:00:00+02:00", "2024-05-01T10:00:00Z"},
        {"2024-05-01T12:00:00-05:30", "2024-05-01T17:30:00Z"},
        {"2024-05-01t12:00:00z", "2024-05-01T12:00:00Z"},
        {"2024-05-01 12:00:00Z", "2024-05-01T12:00:00Z"},
        {"2024-01-01T00:30:00+01:00", "2023-12-31T23:30:00Z"},
        {"2024-02-29T23:59:59Z", "2024-02-29T23:59:59Z"},
        {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.500Z"},
        {"1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z"},
        // fraction: the fewest of 3, 6 or 9 digits that hold it
        {"2024-05-01T12:00:00.5Z", "2024-05-01T12:00:00.500Z"},
        {"2024-05-01T12:00:00.000Z", "2024-05-01T12:00:00Z"},
        {"2024-05-01T12:00:00.1234Z", "2024-05-01T12:00:00.123400Z"},
        {"2024-05-01T12:00:00.0000001Z", "2024-05-01T12:00:00.000000100Z"},
        {"2024-05-01T12:00:00.1234567891Z", "2024-05-01T12:00:00.123456789Z"},
        // far future, past where 64-bit nanoseconds end (2262)
        {"2300-06-15T08:00:00Z", "2300-06-15T08:00:00Z"},
        {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999Z"},
        {"9999-12-31T23:00:00-02:00", "+10000-01-01T01:00:00Z"},
        {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(round_trip(c.in), c.out) << c.in;
}

TEST(DateTime, RefusesMalformedTextsWithoutQuotingThem) {
    for (std::string_view bad : {"", "2024-05-01", "2024-05-01T12:00:00", "2024-13-01T00:00:00Z",
                                 "2023-02-29T00:00:00Z", "2024-04-31T00:00:00Z", "2024-05-01T24:00:00Z",
                                 "2024-05-01T12:60:00Z", "2024-05-01T12:00:00+24:00", "2024-05-01T12:00:00+0200",
                                 "2024-05-01T12:00:00.Z", "2024-05-01T12:00:00Z ", "not a date", "1714564800"}) {
        auto t = parse_rfc3339(bad);
        ASSERT_FALSE(t) << bad;
        EXPECT_TRUE(t.error().starts_with("invalid RFC 3339 date-time: ")) << t.error();
        if (!bad.empty()) {
            EXPECT_EQ(t.error().find(bad), std::string::npos) << t.error();
        }
    }
}

TEST(DateTime, OrdersAndAddsWithoutWrapping) {
    UtcTime a = *parse_rfc3339("2024-05-01T12:00:00.25Z");
    UtcTime b = *parse_rfc3339("2024-05-01T12:00:00.5Z");
    EXPECT_LT(a, b);
    EXPECT_EQ(format_rfc3339(a.plus_seconds(14400)), "2024-05-01T16:00:00.250Z");
    UtcTime far = *parse_rfc3339("9999-12-31T23:59:59Z");
    EXPECT_GT(far.plus_seconds(14400), far);
    UtcTime top{INT64_MAX - 10, 0};
    EXPECT_EQ(top.plus_seconds(14400).seconds, INT64_MAX);
    EXPECT_GT(top.plus_seconds(14400), top);
}

TEST(DateTime, FromWallClock) {
    auto t = util::WallTime{} + std::chrono::seconds(1714564800) + std::chrono::milliseconds(5);
    EXPECT_EQ(format_rfc3339(UtcTime::from_wall(t)), "2024-05-01T12:00:00.005Z");
    auto before = util::WallTime{} - std::chrono::milliseconds(1);
    EXPECT_EQ(format_rfc3339(UtcTime::from_wall(before)), "1969-12-31T23:59:59.999Z");
}

}  // namespace
