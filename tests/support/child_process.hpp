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

}  // namespace support
