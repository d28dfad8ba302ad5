/*
 * Warns in the log when another process with the same executable name is already running. It takes
 * a snapshot of /proc, looks there for the first process that shares the name but not the PID, and
 * logs that PID with its age. Whatever cannot be read just leads to no warning, and no process is
 * stopped here. The search works on a plain list and a given time, so it needs no real processes.
 */
#include "app/other_instance.hpp"

#include <unistd.h>

#include <charconv>
#include <ctime>
#include <filesystem>
#include <sstream>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "shell/plugins.hpp"
#include "util/file.hpp"

namespace app {
namespace {

constexpr std::string_view kLog = "tallowmere::app";
namespace fs = std::filesystem;

// "/usr/bin/tallowmere-app" → "tallowmere-app"; the kernel marks a replaced
// executable " (deleted)".
std::string exe_file_name(const std::string& target) {
    std::string_view t = target;
    constexpr std::string_view kDeleted = " (deleted)";
    // Without this, a process whose binary was replaced while it ran would be named
    // "tallowmere-app (deleted)" and match nothing.
    if (t.ends_with(kDeleted)) t.remove_suffix(kDeleted.size());
    return fs::path(t).filename().string();
}

}  // namespace

// Shows at most two units and drops the rest: 59 gives "59s", 3725 gives "1h2m" and 90000 gives
// "1d1h". A negative age counts as 0.
std::string instance_age_text(int64_t s) {
    if (s < 0) s = 0;
    if (s < 60) return fmt::format("{}s", s);
    if (s < 3600) return fmt::format("{}m{}s", s / 60, s % 60);
    if (s < 86400) return fmt::format("{}h{}m", s / 3600, (s % 3600) / 60);
    return fmt::format("{}d{}h", s / 86400, (s % 86400) / 3600);
}

std::optional<OtherInstance> find_other_instance(int self_pid, std::string_view exe_name,
                                                 const std::vector<ProcessInfo>& processes, int64_t now) {
    for (const auto& p : processes) {
        if (p.pid == self_pid) continue;
        // The name from the executable link is preferred, because the kernel cuts the name in stat
        // to 15 characters and a process can change it.
        const std::string& name = p.exe_name && !p.exe_name->empty() ? *p.exe_name : p.name;
        if (name != exe_name) continue;
        // A start time later than now, as after a clock change, gives age 0.
        return OtherInstance{p.pid, std::max<int64_t>(0, now - p.start_time)};
    }
    return std::nullopt;
}

std::vector<ProcessInfo> process_snapshot() {
    std::vector<ProcessInfo> out;
    // Boot time and clock ticks turn a process's start (ticks since boot)
    // into seconds since the epoch.
    int64_t boot = -1;
    if (auto stat = util::read_file("/proc/stat")) {
        std::istringstream in(*stat);
        std::string line;
        while (std::getline(in, line))
            if (line.starts_with("btime ")) boot = std::strtoll(line.c_str() + 6, nullptr, 10);
    }
    const long ticks = sysconf(_SC_CLK_TCK);
    // Start times cannot be worked out without both values, so the list stays empty and the search
    // finds nothing.
    if (boot < 0 || ticks <= 0) return out;

    std::error_code ec;
    // Passing ec makes a /proc that cannot be opened an empty loop instead of an exception.
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string dir = entry.path().filename().string();
        int pid = 0;
        auto [end, err] = std::from_chars(dir.data(), dir.data() + dir.size(), pid);
        // Only names that are numbers to the last character are processes; "self" or "12x" is
        // skipped.
        if (err != std::errc() || end != dir.data() + dir.size()) continue;
        auto stat = util::read_file(entry.path() / "stat");
        // A process may end between the listing and this read, so a failure skips just that entry.
        if (!stat) continue;
        // "pid (name) state ppid …": the name may hold spaces and parentheses.
        size_t open = stat->find('('), close = stat->rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        ProcessInfo p;
        p.pid = pid;
        p.name = stat->substr(open + 1, close - open - 1);
        std::istringstream rest(stat->substr(close + 1));
        std::string field;
        // Fields after the name start at 3 (state); the start time is field 22.
        for (int i = 3; i <= 22 && rest >> field; ++i) {
            // With boot time 1000, 100 ticks a second and a field of 25000, the start is 1000 +
            // 250 = 1250.
            if (i == 22) p.start_time = boot + static_cast<int64_t>(std::strtoull(field.c_str(), nullptr, 10) / ticks);
        }
        std::error_code link_ec;
        fs::path exe = fs::read_symlink(entry.path() / "exe", link_ec);
        // The link is often unreadable for other users' processes; exe_name then stays unset and
        // the search falls back to the stat name.
        if (!link_ec) p.exe_name = exe_file_name(exe.string());
        out.push_back(std::move(p));
    }
    return out;
}

void log_other_instance() {
    std::string self = shell::current_executable();
    if (self.empty()) return;
    std::string name = exe_file_name(self);
    if (name.empty()) return;
    auto processes = process_snapshot();
    const std::time_t now = std::time(nullptr);
    if (now < 0) return;
    auto other = find_other_instance(static_cast<int>(getpid()), name, processes, now);
    if (!other) return;
    logx::warn(kLog,
               "Another instance of tallowmere-app is already running (PID {}, started {} ago). The single-instance "
               "service will forward any deep-link arguments to that instance and end this process. If this is "
               "unexpected (e.g. a stale orphan from a previous dev session), run: kill {}",
               other->pid, instance_age_text(other->age_seconds), other->pid);
}
}  // namespace app
