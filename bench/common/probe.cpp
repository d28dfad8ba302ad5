#include "common/probe.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_set>

#include "support/files.hpp"

namespace bench {

namespace fs = std::filesystem;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double ms_since(Clock::time_point t0) { return ms_between(t0, Clock::now()); }

Stats stats(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back(), n};
}

void print_timeline(const std::string& log, Clock::time_point t0, double from_ms) {
    const auto wall0 = std::chrono::system_clock::now() -
                       std::chrono::duration_cast<std::chrono::system_clock::duration>(Clock::now() - t0);
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        std::tm tm{};
        int msec = 0;
        if (line.size() < 24 || !strptime(line.c_str(), "%Y-%m-%dT%H:%M:%S", &tm) ||
            std::sscanf(line.c_str() + 19, ".%3d", &msec) != 1)
            continue;
        auto at = std::chrono::system_clock::from_time_t(timegm(&tm)) + std::chrono::milliseconds(msec);
        const double ms = std::chrono::duration<double, std::milli>(at - wall0).count();
        if (ms >= from_ms) std::printf("  %7.0f  %s\n", ms, line.substr(24, 150).c_str());
    }
}

// ---------------------------------------------------------------- X

X::X(const std::string& display) {
    c_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c_)) {
        std::fprintf(stderr, "cannot connect to %s\n", display.c_str());
        std::exit(1);
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    client_list_ = atom("_NET_CLIENT_LIST");
    wm_pid_ = atom("_NET_WM_PID");
}

X::~X() { xcb_disconnect(c_); }

std::vector<xcb_window_t> X::mapped_windows_of(pid_t pid) {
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

std::optional<capture::Image> X::image(xcb_window_t w) {
    auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
    if (!g) return std::nullopt;
    const uint16_t width = g->width, height = g->height;
    free(g);
    auto* img =
        xcb_get_image_reply(c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, width, height, ~0u), nullptr);
    if (!img) return std::nullopt;
    const auto* px = reinterpret_cast<const uint32_t*>(xcb_get_image_data(img));
    const size_t n = std::min(size_t(xcb_get_image_data_length(img)) / 4, size_t(width) * height);
    capture::Image out{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    for (size_t i = 0; i < n; ++i) {
        out.rgba[i * 4] = uint8_t(px[i] >> 16);
        out.rgba[i * 4 + 1] = uint8_t(px[i] >> 8);
        out.rgba[i * 4 + 2] = uint8_t(px[i]);
        out.rgba[i * 4 + 3] = 255;
    }
    free(img);
    return out;
}

std::optional<capture::Image> X::window_image(pid_t pid) {
    for (xcb_window_t w : mapped_windows_of(pid))
        if (auto img = image(w)) return img;
    return std::nullopt;
}

bool X::set_wallpaper(const capture::Image& image) {
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    const auto width = uint16_t(image.width), height = uint16_t(image.height);
    const xcb_pixmap_t pixmap = xcb_generate_id(c_);
    xcb_create_pixmap(c_, s->root_depth, pixmap, root_, width, height);
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    xcb_create_gc(c_, gc, pixmap, 0, nullptr);
    // 0x00RRGGBB pixels, as a 24-bit screen takes them; in bands of rows,
    // each within a request's size.
    constexpr uint16_t kBand = 32;
    std::vector<uint32_t> band(size_t{width} * kBand);
    for (uint16_t y = 0; y < height; y += kBand) {
        const uint16_t rows = std::min<uint16_t>(kBand, height - y);
        for (size_t i = 0; i < size_t{width} * rows; ++i) {
            const uint8_t* p = image.rgba.data() + (size_t{y} * width + i) * 4;
            band[i] = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        }
        xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width, rows, 0, int16_t(y), 0, s->root_depth,
                      uint32_t(width) * rows * 4, reinterpret_cast<const uint8_t*>(band.data()));
    }
    // The root keeps its own reference: the pixmap may go at once.
    xcb_change_window_attributes(c_, root_, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(c_, 0, root_, 0, 0, 0, 0);
    xcb_free_gc(c_, gc);
    xcb_free_pixmap(c_, pixmap);
    auto* focus = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    const bool done = focus != nullptr;
    free(focus);
    return done;
}

xcb_atom_t X::atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

std::vector<uint32_t> X::property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
    auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, prop, type, 0, 4096), nullptr);
    std::vector<uint32_t> out;
    if (r && r->format == 32) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
        out.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    free(r);
    return out;
}

bool painted(const capture::Image& image) {
    constexpr size_t kPaintedColours = 8;
    std::set<uint32_t> colours;
    const uint8_t* p = image.rgba.data();
    for (size_t i = 0; i + 3 < image.rgba.size() && colours.size() < kPaintedColours; i += 4)
        colours.insert(uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2]);
    return colours.size() >= kPaintedColours;
}

// ---------------------------------------------------------------- processes

namespace {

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

bool all_digits(const std::string& s) { return !s.empty() && std::all_of(s.begin(), s.end(), ::isdigit); }

// Nanoseconds each thread of `pid` has run, by thread id.
std::map<pid_t, uint64_t> thread_runtimes(pid_t pid) {
    std::map<pid_t, uint64_t> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        const std::string tid = e.path().filename();
        if (!all_digits(tid)) continue;
        std::ifstream in(e.path() / "schedstat");
        uint64_t ns = 0;
        if (in >> ns) out[std::stoi(tid)] = ns;
    }
    return out;
}

}  // namespace

std::vector<pid_t> process_tree(pid_t root) {
    std::map<pid_t, pid_t> parent;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (!all_digits(name)) continue;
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

void kill_descendants(pid_t root) {
    for (pid_t pid : process_tree(root))
        if (pid != root) kill(pid, SIGKILL);
}

Memory& Memory::operator+=(const Memory& o) {
    pss += o.pss, rss += o.rss, uss += o.uss;
    return *this;
}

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

TreeMemory tree_memory(pid_t root) {
    TreeMemory out;
    const auto tree = process_tree(root);
    out.alone = alone_mb(tree);
    for (pid_t pid : tree) {
        Memory m = memory_of(pid);
        out.total += m;
        out.by_name[comm_of(pid)] += m;
    }
    return out;
}

namespace {

using TreeRuntimes = std::map<pid_t, std::pair<std::string, std::map<pid_t, uint64_t>>>;

TreeRuntimes tree_runtimes(pid_t root, std::optional<pid_t> beside) {
    TreeRuntimes out;
    for (pid_t pid : process_tree(root)) out[pid] = {comm_of(pid), thread_runtimes(pid)};
    if (beside) out[*beside] = {comm_of(*beside), thread_runtimes(*beside)};
    return out;
}

CpuRate rate_between(const TreeRuntimes& before, const TreeRuntimes& after, double seconds,
                     std::optional<pid_t> beside) {
    CpuRate rate;
    for (const auto& [pid, seen] : after) {
        const auto& [name, threads] = seen;
        const auto was = before.find(pid);
        uint64_t ns = 0;
        for (const auto& [tid, now] : threads) {
            uint64_t then = 0;
            if (was != before.end())
                if (auto t = was->second.second.find(tid); t != was->second.second.end()) then = t->second;
            ns += now - std::min(now, then);
        }
        const double ms_per_s = double(ns) / 1e6 / seconds;
        if (pid == beside) {
            rate.beside += ms_per_s;
            continue;
        }
        rate.total += ms_per_s;
        rate.by_name[name] += ms_per_s;
    }
    return rate;
}

}  // namespace

CpuRate cpu_rate(pid_t root, std::chrono::milliseconds window) { return cpu_rate(root, window, window).whole; }

CpuSeries cpu_rate(pid_t root, std::chrono::milliseconds window, std::chrono::milliseconds step,
                   std::optional<pid_t> beside) {
    // Per thread, from the scheduler's own nanosecond count: the tick-based
    // times of /proc/PID/stat are too coarse for a few ms a second.
    CpuSeries series;
    const auto first = tree_runtimes(root, beside);
    const auto t0 = Clock::now();
    auto last = first;
    auto last_at = t0;
    for (auto next = t0 + step; next - t0 <= window; next += step) {
        std::this_thread::sleep_until(next);
        auto now = tree_runtimes(root, beside);
        const auto at = Clock::now();
        series.steps.push_back(rate_between(last, now, ms_between(last_at, at) / 1000.0, beside));
        last = std::move(now);
        last_at = at;
    }
    series.whole = rate_between(first, last, ms_between(t0, last_at) / 1000.0, beside);
    return series;
}

}  // namespace bench
