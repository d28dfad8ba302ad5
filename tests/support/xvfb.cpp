/*
 * Starts an X server as a child process and reads the display number it picked from a pipe, so
 * parallel tests need not agree on numbers. The Xvfb object owns that process: a move hands it on,
 * and the destructor ends and reaps it. A separate helper runs one program to its end with an
 * adjusted environment.
 */
#include "support/xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

extern char** environ;

namespace testsupport {

std::expected<Xvfb, std::string> Xvfb::start(const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0) return std::unexpected(std::string("pipe failed"));
    // Only the read end closes on exec; the server must inherit the write end, whose number it
    // gets as -displayfd.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd_text = std::to_string(fds[1]);
    // -noreset: keep RandR monitors set up by short-lived clients (xrandr).
    std::vector<std::string> argv = {"Xvfb", "-displayfd", fd_text, "-screen", "0", screen,
                                     "-nolisten", "tcp", "-noreset"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) return std::unexpected(std::string("fork failed"));
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a crashed test
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0), dup2(null_fd, 1), dup2(null_fd, 2);
        execvp("Xvfb", args.data());
        _exit(127);
    }
    // With the parent's copy closed, a server that dies early gives end of file at once instead of
    // using up the 20 s.
    close(fds[1]);

    Xvfb x;
    // From here the object owns the child, so the failure return below also stops it.
    x.pid_ = pid;
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The newline marks the number as complete: "1", "2", "\n" gives ":12", where stopping early
    // could give ":1".
    while (number.empty() || number.back() != '\n') {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char c;
        ssize_t n = read(fds[0], &c, 1);
        if (n <= 0) break;
        number += c;
    }
    close(fds[0]);
    if (number.empty() || number.back() != '\n') return std::unexpected(std::string("Xvfb did not start"));
    number.pop_back();
    x.display_ = ":" + number;
    return x;
}

// Clearing the source's pid keeps its destructor from stopping the server now owned by the new
// object.
Xvfb::Xvfb(Xvfb&& other) noexcept : pid_(other.pid_), display_(std::move(other.display_)) { other.pid_ = -1; }

Xvfb::~Xvfb() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

int run_program(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
    std::vector<std::string> env_storage;
    // Compares only the names before "=", so an inherited HOME=/a is left out when `extra_env` has
    // HOME=/b and the program sees one value.
    auto overridden = [&](std::string_view entry) {
        for (const auto& e : extra_env)
            if (entry.substr(0, entry.find('=')) == std::string_view(e).substr(0, e.find('='))) return true;
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!overridden(*e)) env_storage.emplace_back(*e);
    for (const auto& e : extra_env) env_storage.push_back(e);
    std::vector<char*> envp;
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal gives -1, the same as a failed spawn.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
