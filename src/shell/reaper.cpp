#include "shell/reaper.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "logging/log.hpp"

extern char** environ;

namespace shell {
namespace {

constexpr std::string_view kLog = "tallowmere::shell";
// The kernel keeps the first 15 characters of a process's name.
constexpr std::string_view kWebProcess = "WebKitWebProces";

// The helper, a POSIX shell (not a copy of the app, which the check for
// another running instance would take for one). It reads "PID START" lines
// until the app's end of the socket closes, then kills each process that
// still has that start time (a later process may have taken its number). It
// ignores the signals that end the app's whole process group, so it is there
// to clean up after them.
constexpr const char* kHelper = R"SH(trap '' INT TERM HUP QUIT PIPE
watched=
while read -r pid start; do watched="$watched $pid:$start"; done
for entry in $watched; do
  pid=${entry%%:*}
  { read -r stat < "/proc/$pid/stat"; } 2>/dev/null || continue
  set -- ${stat##*) }
  [ "${20}" = "${entry#*:}" ] && kill -9 "$pid"
done
)SH";

// The app's end of the helper's socket, -1 without a helper. Closed on exec,
// so no program the app starts holds it: the helper reads its end of file
// exactly when the app has ended.
int g_socket = -1;

struct ProcStat {
    pid_t parent = 0;
    std::string name;
    unsigned long long start = 0;  // clock ticks after boot: with the pid, names one process
};

bool read_stat(pid_t pid, ProcStat& out) {
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return false;
    const std::string_view line(buf, size_t(n));
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close + 2 >= line.size()) return false;
    out.name = line.substr(open + 1, close - open - 1);
    // After the name: the state (field 3), the parent (4), … the start time (22).
    std::string rest(line.substr(close + 2));
    char* p = rest.data();
    for (int field = 3; field <= 22 && *p; ++field) {
        if (field == 4) out.parent = static_cast<pid_t>(std::strtol(p, nullptr, 10));
        else if (field == 22) out.start = std::strtoull(p, nullptr, 10);
        while (*p && *p != ' ') ++p;
        while (*p == ' ') ++p;
    }
    return true;
}

}  // namespace

void start_reaper() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("tallowmere-reaper"), const_cast<char*>("-c"), const_cast<char*>(kHelper),
                    nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return;
    }
    g_socket = fds[0];
}

namespace internal {

void reaper_watch_web_processes() {
    if (g_socket < 0) return;
    static std::set<std::pair<pid_t, unsigned long long>> told;
    const pid_t self = ::getpid();
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return;
    std::string lines;
    while (const dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        ProcStat s;
        if (pid <= 0 || *end != '\0' || !read_stat(static_cast<pid_t>(pid), s)) continue;
        if (s.parent != self || s.name != kWebProcess || !told.emplace(pid, s.start).second) continue;
        lines += std::to_string(pid) + " " + std::to_string(s.start) + "\n";
        logx::debug(kLog, "Web process {} ends with the app", pid);
    }
    ::closedir(proc);
    if (!lines.empty() && ::send(g_socket, lines.data(), lines.size(), MSG_NOSIGNAL) != ssize_t(lines.size())) {
        logx::warn(kLog, "The helper that ends the web processes with the app has gone");
        ::close(g_socket);
        g_socket = -1;
    }
}

}  // namespace internal
}  // namespace shell
