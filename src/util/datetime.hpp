// Instants in UTC and their RFC 3339 texts.
//
// Seconds and nanoseconds are kept apart, so every date RFC 3339 can write
// (years 0000 to 9999, shifted by an offset) is held exactly; a count of
// nanoseconds in 64 bits would end in the year 2262.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace util {

using WallTime = std::chrono::system_clock::time_point;

struct UtcTime {
    int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
    uint32_t nanos = 0;   // 0 to 999'999'999

    auto operator<=>(const UtcTime&) const = default;

    // The instant of a wall-clock reading (rt::wall_now() for now).
    static UtcTime from_wall(WallTime t);
    // This instant moved by `s` seconds; stops at the ends of the range
    // instead of wrapping.
    UtcTime plus_seconds(int64_t s) const;
};

// Reads "2024-05-01T12:00:00.5+02:00" (any offset, or Z; "T", "t" or a space
// between date and time; more than nine fraction digits are cut). The
// message names what is wrong, never the text itself.
std::expected<UtcTime, std::string> parse_rfc3339(std::string_view text);

// "2024-05-01T10:00:00.500Z": UTC with Z, the fraction only when it is not
// zero, in 3, 6 or 9 digits (the fewest that hold it exactly).
std::string format_rfc3339(UtcTime t);

}  // namespace util
