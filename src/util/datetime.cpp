#include "util/datetime.hpp"

#include <limits>

#include <fmt/format.h>

namespace util {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (any year).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
    int64_t year;
    unsigned month;
    unsigned day;
};

Civil civil_from_days(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

bool leap(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

unsigned days_in_month(int64_t y, unsigned m) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : days[m - 1];
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}
    bool digits(size_t n, int& out) {
        if (pos_ + n > s_.size()) return false;
        int v = 0;
        for (size_t k = 0; k < n; ++k) {
            char c = s_[pos_ + k];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        pos_ += n;
        out = v;
        return true;
    }
    bool lit(char c) {
        if (pos_ < s_.size() && s_[pos_] == c) return ++pos_, true;
        return false;
    }
    bool any_of(std::string_view set, char& got) {
        if (pos_ < s_.size() && set.find(s_[pos_]) != std::string_view::npos) return got = s_[pos_++], true;
        return false;
    }
    bool digit_next() const { return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; }
    char take() { return s_[pos_++]; }
    bool done() const { return pos_ == s_.size(); }

private:
    std::string_view s_;
    size_t pos_ = 0;
};

std::unexpected<std::string> bad(std::string_view what) {
    return std::unexpected(fmt::format("invalid RFC 3339 date-time: {}", what));
}

}  // namespace

UtcTime UtcTime::from_wall(WallTime t) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    int64_t s = floor_div(ns, 1'000'000'000);
    return {s, static_cast<uint32_t>(ns - s * 1'000'000'000)};
}

UtcTime UtcTime::plus_seconds(int64_t s) const {
    constexpr int64_t hi = std::numeric_limits<int64_t>::max();
    constexpr int64_t lo = std::numeric_limits<int64_t>::min();
    if (s > 0 && seconds > hi - s) return {hi, 999'999'999};
    if (s < 0 && seconds < lo - s) return {lo, 0};
    return {seconds + s, nanos};
}

std::expected<UtcTime, std::string> parse_rfc3339(std::string_view text) {
    Reader r(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char sep = 0;
    if (!r.digits(4, year) || !r.lit('-') || !r.digits(2, month) || !r.lit('-') || !r.digits(2, day))
        return bad("expected a date as YYYY-MM-DD");
    if (!r.any_of("Tt ", sep)) return bad("expected T between date and time");
    if (!r.digits(2, hour) || !r.lit(':') || !r.digits(2, minute) || !r.lit(':') || !r.digits(2, second))
        return bad("expected a time as hh:mm:ss");
    uint32_t nanos = 0;
    if (r.lit('.')) {
        if (!r.digit_next()) return bad("expected digits after the decimal point");
        int n = 0;
        while (r.digit_next()) {
            int d = r.take() - '0';
            if (n < 9) nanos = nanos * 10 + static_cast<uint32_t>(d);
            ++n;
        }
        for (; n < 9; ++n) nanos *= 10;
    }
    int offset = 0;
    char sign = 0;
    if (r.any_of("Zz", sign)) {
        offset = 0;
    } else if (r.any_of("+-", sign)) {
        int oh = 0, om = 0;
        if (!r.digits(2, oh) || !r.lit(':') || !r.digits(2, om)) return bad("expected an offset as +hh:mm");
        if (oh > 23 || om > 59) return bad("offset out of range");
        offset = (oh * 60 + om) * 60 * (sign == '-' ? -1 : 1);
    } else {
        return bad("expected an offset (Z or +hh:mm)");
    }
    if (!r.done()) return bad("unexpected characters after the offset");
    if (month < 1 || month > 12) return bad("month out of range");
    if (day < 1 || static_cast<unsigned>(day) > days_in_month(year, static_cast<unsigned>(month)))
        return bad("day out of range");
    // Second 60 is a leap second: held as the first second of the next minute.
    if (hour > 23 || minute > 59 || second > 60) return bad("time out of range");
    int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second - offset;
    return UtcTime{secs, nanos};
}

std::string format_rfc3339(UtcTime t) {
    int64_t days = floor_div(t.seconds, 86400);
    int64_t rem = t.seconds - days * 86400;
    Civil c = civil_from_days(days);
    std::string year = c.year >= 0 && c.year <= 9999 ? fmt::format("{:04}", c.year)
                                                      : fmt::format("{:+05}", c.year);
    std::string out = fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}", year, c.month, c.day, rem / 3600,
                                  rem / 60 % 60, rem % 60);
    if (t.nanos != 0) {
        if (t.nanos % 1'000'000 == 0) out += fmt::format(".{:03}", t.nanos / 1'000'000);
        else if (t.nanos % 1'000 == 0) out += fmt::format(".{:06}", t.nanos / 1'000);
        else out += fmt::format(".{:09}", t.nanos);
    }
    out += 'Z';
    return out;
}

}  // namespace util
