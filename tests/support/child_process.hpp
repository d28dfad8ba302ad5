// Child processes for end-to-end tests: started with their standard input
// from /dev/null and their output in files, stopped when they go.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace support {

// Checks `done` every 20 ms until it holds or `timeout` passes; answers
// whether it held.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout);

struct Child {
    pid_t pid = -1;  // -1: not started, or ended and reaped
    std::filesystem::path out, err;

    // Starts `argv` (argv[0] looked up in this process's PATH) with exactly
    // `env`. A failed start leaves pid at -1.
    static Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::filesystem::path& out, const std::filesystem::path& err);

    // The exit status (128 + signal when killed), -1 while it runs, -2 when
    // there is no child.
    int poll();
    // SIGTERM, then SIGKILL when it has not ended within five seconds.
    void stop();

    Child() = default;
    Child(Child&& o) noexcept;
    Child& operator=(Child&& o) noexcept;
    ~Child() { stop(); }
};

// A private session bus listening on the socket `dir`/bus (its output in
// `dir`/bus.out and bus.err), so bus names taken in a test are the test's
// alone. `daemon.pid` stays -1 when it could not start.
struct SessionBus {
    Child daemon;
    std::string address;
};
SessionBus start_session_bus(const std::filesystem::path& dir);

// The environment of a desktop program that keeps everything per user under
// `dir` (HOME is `dir`/home; data, config and cache folders beside it; the
// runtime folder is `dir`) and talks to `bus`. TALLOWMERE_LOG is `log`.
std::vector<std::string> private_desktop_env(const std::filesystem::path& dir, const std::string& display,
                                             const SessionBus& bus, const std::string& log);

}  // namespace support
