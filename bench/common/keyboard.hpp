// Key presses for the desktop benchmarks: xdotool started ahead, reading its
// commands from a pipe. It runs them once the pipe closes, so the key goes
// down within a few ms of `press` rather than after a process start.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace bench {

class Keyboard {
public:
    explicit Keyboard(const std::string& display) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        const std::string env_display = "DISPLAY=" + display;
        char* argv[] = {const_cast<char*>("xdotool"), const_cast<char*>("-"), nullptr};
        char* envp[] = {const_cast<char*>(env_display.c_str()), nullptr};
        if (posix_spawnp(&pid_, "xdotool", &fa, nullptr, argv, envp) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[0]);
        write_ = fds[1];
    }
    ~Keyboard() {
        if (write_ >= 0) ::close(write_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    bool ready() const { return pid_ > 0 && write_ >= 0; }
    // Sends the keys as xdotool names them ("ctrl+alt+f"); once.
    void press(const std::string& keys) {
        const std::string command = "key " + keys + "\n";
        [[maybe_unused]] auto n = ::write(write_, command.data(), command.size());
        ::close(write_);
        write_ = -1;
    }

private:
    pid_t pid_ = -1;
    int write_ = -1;
};

}  // namespace bench
