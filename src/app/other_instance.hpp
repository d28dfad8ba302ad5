// Another copy of this program already running: found from /proc and only
// logged (the single-instance service hands this launch over to it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct ProcessInfo {
    int pid = 0;
    std::string name;                      // the kernel's short name
    std::optional<std::string> exe_name;   // file name of the executable, when readable
    int64_t start_time = 0;                // seconds since the Unix epoch
};

struct OtherInstance {
    int pid = 0;
    int64_t age_seconds = 0;
};

// "59s", "1m1s", "1h0m", "1d1h".
std::string instance_age_text(int64_t seconds);

// The first process of `processes` other than `self_pid` running an
// executable of the file name `exe_name` (a process whose executable cannot
// be read is compared by its name).
std::optional<OtherInstance> find_other_instance(int self_pid, std::string_view exe_name,
                                                 const std::vector<ProcessInfo>& processes, int64_t now);

// The running processes, from /proc.
std::vector<ProcessInfo> process_snapshot();

// Logs a warning when another copy of this program runs. Only a log line.
void log_other_instance();
}  // namespace app
