// What the desktop benchmarks read off a running program: its windows'
// pixels straight from the X server (a few milliseconds a frame, so a poll
// sees a change within one frame or two), and the memory and CPU time of it
// and every process it started.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "capture/image.hpp"

namespace bench {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b);
double ms_since(Clock::time_point t0);

struct Stats {
    double median = 0, min = 0, max = 0;
    size_t n = 0;
};
Stats stats(std::vector<double> v);

// Prints the program's log lines (each begins with an ISO time in UTC to
// the millisecond) with their time in ms from `t0`, those from `from_ms` on.
void print_timeline(const std::string& log, Clock::time_point t0, double from_ms = -1e9);

// One connection to an X server.
class X {
public:
    explicit X(const std::string& display);  // exits when it cannot connect
    ~X();
    X(const X&) = delete;
    X& operator=(const X&) = delete;

    // The managed top-level windows whose _NET_WM_PID is `pid`, mapped.
    std::vector<xcb_window_t> mapped_windows_of(pid_t pid);
    // The window's pixels, opaque RGBA (nothing when it went meanwhile).
    std::optional<capture::Image> image(xcb_window_t w);
    // The pixels of the first mapped window of `pid`.
    std::optional<capture::Image> window_image(pid_t pid);
    // Makes `image` the root window's background (a wallpaper, repainted
    // wherever the root shows); true once the server has it.
    bool set_wallpaper(const capture::Image& image);

private:
    xcb_atom_t atom(const char* name);
    std::vector<uint32_t> property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type);

    xcb_connection_t* c_;
    xcb_window_t root_;
    xcb_atom_t client_list_, wm_pid_;
};

// Whether an image shows a drawn page: text and edges give many colours, an
// empty or cleared window one or two.
bool painted(const capture::Image& image);

// `root` and every process below it.
std::vector<pid_t> process_tree(pid_t root);
std::string comm_of(pid_t pid);
// Ends every process below `root` (not `root` itself): helpers left behind
// would count in the next run.
void kill_descendants(pid_t root);

// PSS, RSS and private (USS) memory in MB, from the kernel's roll-up of the
// process's mappings. PSS shares each page among the processes that map it,
// so other programs using the same libraries lower it; USS is what the
// process alone holds.
struct Memory {
    double pss = 0, rss = 0, uss = 0;
    Memory& operator+=(const Memory& o);
};
Memory memory_of(pid_t pid);

// The tree's resident pages, each counted once: its PSS as it would be with
// no other program mapping the same libraries, which the machine's other
// users change from one run to the next. In MB.
double alone_mb(const std::vector<pid_t>& tree);

// Memory of a process tree: the sums, and per process name.
struct TreeMemory {
    Memory total;
    double alone = 0;
    std::map<std::string, Memory> by_name;
};
TreeMemory tree_memory(pid_t root);

// CPU time (user + system) of a process tree over `window`, in ms per
// second of wall time: all together and per process name. Processes that
// start or end meanwhile count for the part of the window they were seen.
// `beside`: a process outside the tree measured over the same window (the
// X server that draws the program's window), in `beside` and not in the
// total.
struct CpuRate {
    double total = 0;
    std::map<std::string, double> by_name;
    double beside = 0;
};
CpuRate cpu_rate(pid_t root, std::chrono::milliseconds window);
// The same over `window`, and over each `step` of it in turn.
struct CpuSeries {
    CpuRate whole;
    std::vector<CpuRate> steps;
};
CpuSeries cpu_rate(pid_t root, std::chrono::milliseconds window, std::chrono::milliseconds step,
                   std::optional<pid_t> beside = std::nullopt);

}  // namespace bench
