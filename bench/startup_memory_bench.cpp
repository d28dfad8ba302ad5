// Start-up time and idle memory of tallowmere-app beside a bare Chromium app
// window (`chromium --app=data:text/html,hi`), on one private X server with
// a window manager, each run in a fresh home.
//
//   ./build/bench/bench_startup_memory_bench [runs] [--idle S] [--timeline] [--app PATH] [--no-peer]
//
// Start-up: from the exec to the first moment the program's window is
// mapped and shows more than one colour (the app's page starts transparent
// and draws itself once its reveal rules let it; Chromium's page is "hi").
// Memory: proportional set size (PSS) of the program and every process it
// started, `idle` seconds (default 10) after that. The two run in turns,
// `runs` times each (default 6); medians are printed. --timeline prints the
// app's log lines with their time from the exec, for each run; BENCH_SHOTS
// names a folder to keep each window as it was first seen drawn;
// TALLOWMERE_LOG is handed to the app (e.g. debug, for a finer timeline).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "capture/image.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/xvfb.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// ---------------------------------------------------------------- X

constexpr size_t kPaintedColours = 8;

class X {
public:
    explicit X(const std::string& display) {
        c_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c_)) {
            std::fprintf(stderr, "cannot connect to %s\n", display.c_str());
            std::exit(1);
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        client_list_ = atom("_NET_CLIENT_LIST");
        wm_pid_ = atom("_NET_WM_PID");
        wm_check_ = atom("_NET_SUPPORTING_WM_CHECK");
    }
    ~X() { xcb_disconnect(c_); }

    bool window_manager_running() { return !property(root_, wm_check_, XCB_ATOM_WINDOW).empty(); }

    // The managed top-level windows whose _NET_WM_PID is `pid`, mapped.
    std::vector<xcb_window_t> mapped_windows_of(pid_t pid) {
        std::vector<xcb_window_t> out;
        for (uint32_t w : property(root_, client_list_, XCB_ATOM_WINDOW)) {
            auto p = property(w, wm_pid_, XCB_ATOM_CARDINAL);
            if (p.empty() || pid_t(p[0]) != pid) continue;
            auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
            bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
            free(a);
            if (viewable) out.push_back(w);
        }
        return out;
    }

    // Whether the window shows a drawn page: text and edges give many
    // colours, an empty or cleared window one or two. Keeps the frame in
    // `shot` when asked.
    bool painted(xcb_window_t w, const fs::path* shot = nullptr) {
        auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        if (!g) return false;
        uint16_t width = g->width, height = g->height;
        free(g);
        auto* img = xcb_get_image_reply(
            c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, width, height, ~0u), nullptr);
        if (!img) return false;
        const auto* px = reinterpret_cast<const uint32_t*>(xcb_get_image_data(img));
        size_t n = std::min(size_t(xcb_get_image_data_length(img)) / 4, size_t(width) * height);
        std::set<uint32_t> colours;
        for (size_t i = 0; i < n && colours.size() < kPaintedColours; ++i) colours.insert(px[i] & 0xffffff);
        bool drawn = colours.size() >= kPaintedColours;
        if (drawn && shot) {
            capture::Image image{width, height, std::vector<uint8_t>(n * 4)};
            for (size_t i = 0; i < n; ++i) {
                image.rgba[i * 4] = uint8_t(px[i] >> 16);
                image.rgba[i * 4 + 1] = uint8_t(px[i] >> 8);
                image.rgba[i * 4 + 2] = uint8_t(px[i]);
                image.rgba[i * 4 + 3] = 255;
            }
            if (auto png = capture::encode_png(image)) support::put(*shot, *png);
        }
        free(img);
        return drawn;
    }

private:
    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr);
        xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
        free(r);
        return a;
    }

    std::vector<uint32_t> property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
        auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, prop, type, 0, 4096), nullptr);
        std::vector<uint32_t> out;
        if (r && r->format == 32) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
            out.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        free(r);
        return out;
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
    xcb_atom_t client_list_, wm_pid_, wm_check_;
};

// ---------------------------------------------------------------- processes

pid_t parent_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    auto close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid = -1;
    rest >> state >> ppid;
    return ppid;
}

// `root` and every process below it.
std::vector<pid_t> process_tree(pid_t root) {
    std::map<pid_t, pid_t> parent;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        pid_t pid = std::stoi(name);
        parent[pid] = parent_of(pid);
    }
    std::vector<pid_t> tree{root};
    for (size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, ppid] : parent)
            if (ppid == tree[i]) tree.push_back(pid);
    return tree;
}

std::string comm_of(pid_t pid) {
    std::string name = support::slurp("/proc/" + std::to_string(pid) + "/comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// PSS, RSS and private (USS) memory in kB, from the kernel's roll-up of
// the process's mappings. PSS shares each page among the processes that map
// it, so other programs using the same libraries lower it; USS is what the
// process alone holds.
struct Memory {
    double pss = 0, rss = 0, uss = 0;
    Memory& operator+=(const Memory& o) {
        pss += o.pss, rss += o.rss, uss += o.uss;
        return *this;
    }
};

Memory memory_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    Memory m;
    auto mb = [&](size_t skip) { return std::atol(line.c_str() + skip) / 1024.0; };
    while (std::getline(in, line)) {
        if (line.starts_with("Pss:")) m.pss = mb(4);
        else if (line.starts_with("Rss:")) m.rss = mb(4);
        else if (line.starts_with("Private_Clean:") || line.starts_with("Private_Dirty:")) m.uss += mb(14);
    }
    return m;
}

// The tree's resident pages, each counted once: its PSS as it would be with
// no other program mapping the same libraries, which the machine's other
// users change from one run to the next. In MB.
double alone_mb(const std::vector<pid_t>& tree) {
    std::unordered_set<uint64_t> frames;
    const long page = sysconf(_SC_PAGESIZE);
    for (pid_t pid : tree) {
        const std::string proc = "/proc/" + std::to_string(pid);
        std::ifstream smaps(proc + "/smaps");
        int pagemap = open((proc + "/pagemap").c_str(), O_RDONLY);
        if (pagemap < 0) continue;
        std::string line;
        uint64_t start = 0, end = 0;
        std::vector<uint64_t> entries;
        while (std::getline(smaps, line)) {
            if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') != std::string::npos &&
                line.find(':') > line.find(' ')) {
                std::sscanf(line.c_str(), "%lx-%lx", &start, &end);
            } else if (line.starts_with("Rss:") && std::atol(line.c_str() + 4) > 0) {
                entries.resize((end - start) / page);
                ssize_t got = pread(pagemap, entries.data(), entries.size() * 8, off_t(start / page * 8));
                for (ssize_t i = 0; i < got / 8; ++i)
                    if (entries[i] >> 63 & 1) frames.insert(entries[i] & ((uint64_t(1) << 55) - 1));
            }
        }
        close(pagemap);
    }
    return double(frames.size()) * page / (1024.0 * 1024.0);
}

struct Run {
    std::optional<double> mapped_ms, revealed_ms;
    Memory memory;                         // MB
    double alone = 0;                      // MB
    std::map<std::string, Memory> by_name;  // MB, summed per process name
};

struct Side {
    std::string name;
    std::vector<std::string> argv;
    std::vector<Run> runs;
};

Run run_once(const Side& side, X& x, const std::string& display, const support::SessionBus& bus,
             std::chrono::seconds idle, bool timeline, const std::optional<fs::path>& shots) {
    support::TempDir dir;
    fs::create_directories(dir.path / "home");
    const char* log = std::getenv("TALLOWMERE_LOG");
    auto env = support::private_desktop_env(dir.path, display, bus, log ? log : "info");
    Run run;
    const auto wall0 = std::chrono::system_clock::now();
    const auto t0 = Clock::now();
    support::Child child = support::Child::spawn(side.argv, env, dir.path / "out", dir.path / "err");
    if (child.pid <= 0) {
        std::fprintf(stderr, "%s did not start\n", side.argv[0].c_str());
        return run;
    }
    while (ms_since(t0) < 30000 && child.poll() == -1) {
        auto windows = x.mapped_windows_of(child.pid);
        if (!windows.empty() && !run.mapped_ms) run.mapped_ms = ms_since(t0);
        std::optional<fs::path> shot;
        if (shots) shot = *shots / (side.argv[0].substr(side.argv[0].rfind('/') + 1) + "-" + std::to_string(getpid()) + "-" +
                                    std::to_string(child.pid) + ".png");
        if (std::any_of(windows.begin(), windows.end(),
                        [&](xcb_window_t w) { return x.painted(w, shot ? &*shot : nullptr); })) {
            run.revealed_ms = ms_since(t0);
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    if (run.revealed_ms) {
        std::this_thread::sleep_for(idle);
        const auto tree = process_tree(child.pid);
        run.alone = alone_mb(tree);
        for (pid_t pid : tree) {
            Memory m = memory_of(pid);
            run.memory += m;
            run.by_name[comm_of(pid)] += m;
        }
    } else {
        std::fprintf(stderr, "%s: no painted window within 30 s\n%s\n", side.name.c_str(),
                     support::slurp(dir.path / "err").c_str());
    }
    if (timeline) {
        // Log lines begin with an ISO time in UTC to the millisecond.
        std::istringstream log(support::slurp(dir.path / "err") + support::slurp(dir.path / "out"));
        std::string line;
        std::printf("  %s timeline (ms from exec):\n", side.name.c_str());
        while (std::getline(log, line)) {
            std::tm tm{};
            int msec = 0;
            if (line.size() < 24 || !strptime(line.c_str(), "%Y-%m-%dT%H:%M:%S", &tm) ||
                std::sscanf(line.c_str() + 19, ".%3d", &msec) != 1)
                continue;
            auto at = std::chrono::system_clock::from_time_t(timegm(&tm)) + std::chrono::milliseconds(msec);
            double ms = std::chrono::duration<double, std::milli>(at - wall0).count();
            std::printf("  %7.0f  %s\n", ms, line.substr(24, 150).c_str());
        }
        if (run.mapped_ms) std::printf("  %7.0f  (window mapped)\n", *run.mapped_ms);
        if (run.revealed_ms) std::printf("  %7.0f  (window painted)\n", *run.revealed_ms);
    }
    // The whole tree goes: helpers left behind would count in the next run.
    auto tree = process_tree(child.pid);
    child.stop();
    for (pid_t pid : tree)
        if (pid != child.pid) kill(pid, SIGKILL);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 6;
    auto idle = std::chrono::seconds(10);
    bool timeline = false;
    bool peer = true;
    std::string app = TALLOWMERE_APP_PROGRAM;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--idle" && i + 1 < argc)
            idle = std::chrono::seconds(std::atoi(argv[++i]));
        else if (a == "--timeline")
            timeline = true;
        else if (a == "--app" && i + 1 < argc)
            app = argv[++i];
        else if (a == "--no-peer")
            peer = false;
        else
            runs = std::max(1, std::atoi(a.c_str()));
    }

    support::TempDir dir;
    auto server = testsupport::Xvfb::start("1920x1080x24");
    if (!server) {
        std::fprintf(stderr, "Xvfb: %s\n", server.error().c_str());
        return 1;
    }
    support::SessionBus bus = support::start_session_bus(dir.path);
    if (!support::wait_for([&] { return fs::exists(dir.path / "bus"); }, 10s)) {
        std::fprintf(stderr, "the session bus did not start\n");
        return 1;
    }
    auto env = support::private_desktop_env(dir.path, server->display(), bus, "info");
    support::Child wm = support::Child::spawn({"openbox", "--sm-disable"}, env, dir.path / "wm.out", dir.path / "wm.err");
    X x(server->display());
    if (!support::wait_for([&] { return x.window_manager_running(); }, 15s)) {
        std::fprintf(stderr, "openbox did not start\n");
        return 1;
    }

    std::vector<Side> sides{
        {"tallowmere-app", {app}, {}},
        // Root needs --no-sandbox (--test-type keeps its warning bar off the
        // page); a fresh profile sits in the fresh home.
        {"chromium --app", {"chromium", "--no-sandbox", "--test-type", "--no-first-run", "--app=data:text/html,hi"}, {}},
    };
    if (!peer) sides.pop_back();
    // One warm-up each (disk cache, fonts), then the counted runs in turns.
    std::optional<fs::path> shots;
    if (const char* keep = std::getenv("BENCH_SHOTS"); keep && *keep) shots = keep;
    for (auto& side : sides) run_once(side, x, server->display(), bus, 1s, false, shots);
    for (int i = 0; i < runs; ++i)
        for (auto& side : sides) {
            side.runs.push_back(run_once(side, x, server->display(), bus, idle, timeline, shots));
            const Run& r = side.runs.back();
            std::fprintf(stderr, "run %d %-15s mapped %6.0f ms, painted %6.0f ms, PSS %6.1f MB (alone %6.1f), USS %6.1f MB\n", i + 1,
                         side.name.c_str(), r.mapped_ms.value_or(-1), r.revealed_ms.value_or(-1), r.memory.pss,
                         r.alone, r.memory.uss);
        }

    std::printf("\nStart-up and idle memory, %d runs a side in turns, fresh home each; medians\n", runs);
    std::printf("(start-up: exec to the window mapped, and to it showing its page drawn; memory: the program and "
                "all its processes, %lld s after that; alone: their resident pages each counted once, the PSS they "
                "would have with no other program sharing their libraries)\n\n",
                static_cast<long long>(idle.count()));
    std::printf("%-16s %10s %10s %8s %8s %8s %8s\n", "program", "mapped ms", "drawn ms", "PSS MB", "alone MB", "USS MB",
                "RSS MB");
    for (const auto& side : sides) {
        std::vector<double> mapped, painted, pss, alone, uss, rss;
        for (const auto& r : side.runs) {
            if (r.mapped_ms) mapped.push_back(*r.mapped_ms);
            if (!r.revealed_ms) continue;
            painted.push_back(*r.revealed_ms);
            pss.push_back(r.memory.pss), alone.push_back(r.alone), uss.push_back(r.memory.uss),
                rss.push_back(r.memory.rss);
        }
        std::printf("%-16s %10.0f %10.0f %8.1f %8.1f %8.1f %8.1f   (%zu of %zu runs drawn)\n", side.name.c_str(),
                    median(mapped), median(painted), median(pss), median(alone), median(uss), median(rss),
                    painted.size(), side.runs.size());
    }
    for (const auto& side : sides) {
        std::map<std::string, std::vector<Memory>> by_name;
        for (const auto& r : side.runs)
            for (const auto& [name, m] : r.by_name) by_name[name].push_back(m);
        std::printf("  %s by process, PSS/USS MB:", side.name.c_str());
        for (const auto& [name, v] : by_name) {
            std::vector<double> pss, uss;
            for (const auto& m : v) pss.push_back(m.pss), uss.push_back(m.uss);
            std::printf("  %s %.1f/%.1f", name.c_str(), median(pss), median(uss));
        }
        std::printf("\n");
    }
    return 0;
}
