/*
 * Turns the timing records and failure messages of a run into one block of text and an exit
 * status. The status depends on the failure list alone, so a run without timing records or
 * failures prints nothing and answers 0. The text is built completely in memory and printed with
 * one call.
 */
#include "bin/sampleloom/summary.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "bin/sampleloom/console.hpp"
#include "bin/sampleloom/llm.hpp"

namespace sampleloom {

namespace {

struct Spread {
    double avg = 0, min = 0, max = 0;
};

// Needs at least one record, because it reads the front element and divides by the count;
// summary_text checks for that first. Values of 2, 4 and 9 seconds give avg 5, min 2 and max 9.
Spread spread(const std::vector<TimingRecord>& records, std::chrono::nanoseconds TimingRecord::*field) {
    Spread s;
    double sum = 0;
    // Seeded from the first record: a minimum starting at 0 would stay 0 for positive times.
    s.min = s.max = seconds(records.front().*field);
    for (const auto& r : records) {
        double v = seconds(r.*field);
        sum += v;
        s.min = std::min(s.min, v);
        s.max = std::max(s.max, v);
    }
    s.avg = sum / static_cast<double>(records.size());
    return s;
}

}  // namespace

std::string summary_text(const std::vector<TimingRecord>& records, const std::vector<std::string>& failures,
                         double wall_clock_seconds) {
    std::string out;
    auto line = [&out](std::string_view text) {
        out += text;
        out += '\n';
    };
    if (!records.empty()) {
        const std::string rule(60, '=');
        const Spread ttft = spread(records, &TimingRecord::ttft);
        const Spread total = spread(records, &TimingRecord::total);
        // the first of equal smallest totals, the last of equal largest
        const TimingRecord* fastest = &records.front();
        const TimingRecord* slowest = &records.front();
        // Totals of 3, 5, 3 and 5 seconds make the first record fastest and the fourth slowest. A
        // single record is both.
        for (const auto& r : records) {
            if (r.total < fastest->total) fastest = &r;
            if (r.total >= slowest->total) slowest = &r;
        }
        line("");
        line(rule);
        line("  GENERATION SUMMARY");
        line(rule);
        line(fmt::format("  Files generated:  {}", records.size()));
        line(fmt::format("  Failures:         {}", failures.size()));
        line(fmt::format("  Wall clock time:  {:.1f}s", wall_clock_seconds));
        line("");
        line("  TTFT (time to first token):");
        line(fmt::format("    avg {:.2f}s  |  min {:.2f}s  |  max {:.2f}s", ttft.avg, ttft.min, ttft.max));
        line("  Total generation time:");
        line(fmt::format("    avg {:.1f}s  |  min {:.1f}s  |  max {:.1f}s", total.avg, total.min, total.max));
        line("");
        line(fmt::format("  Fastest: {} ({:.1f}s)", fastest->label, seconds(fastest->total)));
        line(fmt::format("  Slowest: {} ({:.1f}s)", slowest->label, seconds(slowest->total)));
        line(rule);
    }
    if (!failures.empty()) {
        // The leading line feed sets the list apart from the report with a blank line.
        line(fmt::format("\n{} failure(s):", failures.size()));
        for (size_t k = 0; k < failures.size(); ++k) line(fmt::format("  {}. {}", k + 1, failures[k]));
    }
    return out;
}

int run_summary(const std::vector<TimingRecord>& records, const std::vector<std::string>& failures,
                std::chrono::steady_clock::time_point run_start) {
    // Read before the text is built, so formatting and printing are not counted.
    const double elapsed = seconds(std::chrono::steady_clock::now() - run_start);
    if (std::string text = summary_text(records, failures, elapsed); !text.empty()) print_text(text);
    return failures.empty() ? 0 : 1;
}

}  // namespace sampleloom
