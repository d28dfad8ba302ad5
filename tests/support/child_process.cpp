/*
 * Runs helper programs for tests through posix_spawnp and prepares the private session bus and
 * environment they use. The pid is the state that ties the methods together: spawn sets it, poll
 * clears it once the process is reaped, and stop does nothing when it is not positive. Stopping
 * waits through wait_for and poll, so a process that ends in time is reaped there.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>
#include <utility>

namespace support {

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so it is checked at least once even with a zero
    // timeout.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

Child Child::spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::filesystem::path& out, const std::filesystem::path& err) {
    Child c;
    c.out = out;
    c.err = err;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args, envp;
    // The pointers borrow from `argv` and `env`, which must stay unchanged until the spawn call
    // returns.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (posix_spawnp(&c.pid, argv[0].c_str(), &fa, nullptr, args.data(), envp.data()) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return c;
}

int Child::poll() {
    if (pid <= 0) return -2;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) return -1;
    // The system may reuse a reaped pid, so it is forgotten before a later stop() could signal it.
    pid = -1;
    // A child ended by signal 9 reports 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Child::stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (!wait_for([&] { return poll() != -1; }, std::chrono::seconds(5))) {
        kill(pid, SIGKILL);
        // This wait blocks, so the killed child is reaped too.
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

Child::Child(Child&& o) noexcept : pid(std::exchange(o.pid, -1)), out(std::move(o.out)), err(std::move(o.err)) {}

Child& Child::operator=(Child&& o) noexcept {
    if (this != &o) {
        // The child held so far is ended first; overwriting its pid would leave it running.
        stop();
        pid = std::exchange(o.pid, -1);
        out = std::move(o.out);
        err = std::move(o.err);
    }
    return *this;
}

SessionBus start_session_bus(const std::filesystem::path& dir) {
    SessionBus bus;
    bus.address = "unix:path=" + (dir / "bus").string();
    // With --nofork the daemon keeps the spawned pid, so stopping the Child stops the bus.
    bus.daemon = Child::spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus.address},
                              {"PATH=/usr/bin:/bin"}, dir / "bus.out", dir / "bus.err");
    return bus;
}

std::vector<std::string> private_desktop_env(const std::filesystem::path& dir, const std::string& display,
                                             const SessionBus& bus, const std::string& log) {
    return {"DISPLAY=" + display,
            "HOME=" + (dir / "home").string(),
            "XDG_DATA_HOME=" + (dir / "data").string(),
            "XDG_CONFIG_HOME=" + (dir / "config").string(),
            "XDG_CACHE_HOME=" + (dir / "cache").string(),
            "XDG_RUNTIME_DIR=" + dir.string(),
            "DBUS_SESSION_BUS_ADDRESS=" + bus.address,
            "PATH=/usr/bin:/bin",
            "TALLOWMERE_LOG=" + log};
}

}  // namespace support
