// A private X server for one test: its own display, its own screen size, no
// other test's windows on it. Stopped when the object goes.
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

namespace testsupport {

class Xvfb {
public:
    // `screen` as Xvfb takes it, e.g. "1920x1080x24". Waits until the server
    // accepts clients.
    static std::expected<Xvfb, std::string> start(const std::string& screen = "1920x1080x24");

    Xvfb(Xvfb&& other) noexcept;
    Xvfb& operator=(Xvfb&&) = delete;
    ~Xvfb();

    // ":N"
    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }

private:
    Xvfb() = default;
    pid_t pid_ = -1;
    std::string display_;
};

// Runs a program (no shell) and waits for it; its exit status, or -1.
int run_program(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});

}  // namespace testsupport
