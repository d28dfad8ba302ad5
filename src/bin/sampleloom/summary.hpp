// The end of a run: the timing report of the model calls, the numbered
// failure list, and the exit status they decide.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace sampleloom {

struct TimingRecord {
    std::string label;  // "coding/two-sum.clean.json"
    std::chrono::nanoseconds ttft{0};
    std::chrono::nanoseconds total{0};
};

// The report block (empty without a timing record) followed by the failure
// list (empty without failures), each line ending in a line feed.
std::string summary_text(const std::vector<TimingRecord>& records, const std::vector<std::string>& failures,
                         double wall_clock_seconds);

// Prints the summary; 1 when anything failed, else 0.
int run_summary(const std::vector<TimingRecord>& records, const std::vector<std::string>& failures,
                std::chrono::steady_clock::time_point run_start);

}  // namespace sampleloom
