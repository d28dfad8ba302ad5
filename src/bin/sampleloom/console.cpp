/*
 * Writes text to standard error with raw write calls under one lock, and ends the process without
 * running destructors.
 */
#include "bin/sampleloom/console.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace sampleloom {

namespace {

// Built on first use, so it is ready whichever thread prints first.
std::mutex& stderr_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

void print_text(std::string_view text) {
    std::lock_guard lock(stderr_lock());
    while (!text.empty()) {
        ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere left to report to
        }
        // write may take just part of the text; the loop sends the rest under the same lock.
        text.remove_prefix(static_cast<size_t>(n));
    }
}

void print_line(std::string_view line) {
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    print_text(whole);
}

void exit_process(int status) {
    // _Exit does not promise to flush stdio buffers, so they are flushed first.
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace sampleloom
