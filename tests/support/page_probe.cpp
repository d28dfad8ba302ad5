/*
 * Talks over a Unix stream socket in newline-terminated lines and numbers each call, so that
 * replies can be matched in whatever order they come. Callers write on their own threads, while
 * one reader thread files replies by id under mutex_ and wakes the waiters. Connecting must
 * succeed first: without a socket, send still hands out an id, but nothing is written and a wait
 * on it runs out.
 */
#include "support/page_probe.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "support/child_process.hpp"

namespace support {

std::string page_probe_env(const std::string& path) { return "TALLOWMERE_TEST_PAGE_PROBE=" + path; }

PageProbe::PageProbe(std::string path) : path_(std::move(path)) {}

PageProbe::~PageProbe() {
    // Shutting down makes a blocked recv return, so the join can finish; the descriptor is closed
    // only once the reader no longer uses it.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
}

bool PageProbe::connect(std::chrono::milliseconds timeout) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too, so a path exactly as long as sun_path is refused.
    if (path_.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    const bool connected = wait_for(
        [&] {
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return false;
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
                ::close(fd);
                return false;
            }
            fd_ = fd;
            return true;
        },
        timeout);
    if (connected) reader_ = std::thread([this] { read_loop(); });
    return connected;
}

uint64_t PageProbe::send(const std::string& body) {
    // Held for the whole line, because a partial write followed by another caller's bytes would
    // mix two calls. mutex_ is taken only for the id, so replies can be filed while a write
    // blocks.
    std::lock_guard sending(send_mutex_);
    uint64_t id;
    {
        std::lock_guard lock(mutex_);
        id = next_id_++;
    }
    const std::string line = std::to_string(id) + " " + body + "\n";
    size_t sent = 0;
    while (fd_ >= 0 && sent < line.size()) {
        // With MSG_NOSIGNAL a closed peer gives an error here instead of a SIGPIPE that would end
        // the test process.
        ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    return id;
}

std::optional<PageProbe::Reply> PageProbe::wait(uint64_t id, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [&] { return replies_.contains(id); })) return std::nullopt;
    return replies_.at(id);
}

std::optional<PageProbe::Reply> PageProbe::reply(uint64_t id) { return wait(id, std::chrono::milliseconds(0)); }

std::optional<std::string> PageProbe::call(const std::string& body, std::chrono::milliseconds timeout) {
    auto r = wait(send(body), timeout);
    if (!r) return std::nullopt;
    return (r->ok ? "ok " : "err ") + r->value;
}

void PageProbe::read_loop() {
    std::string buffer;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::recv(fd_, chunk, sizeof(chunk), 0);
        if (n <= 0) break;
        const auto at = Clock::now();
        buffer.append(chunk, size_t(n));
        size_t end;
        // One read may hold several lines or end inside one; the unfinished rest stays in the
        // buffer for the next read.
        while ((end = buffer.find('\n')) != std::string::npos) {
            const std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            // "<id> ok <JSON>" or "<id> err <text>"
            const size_t a = line.find(' ');
            // For "7 err no such node", a is 1 and b is 5, so the value is "no such node", with
            // its spaces kept.
            const size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
            if (b == std::string::npos) continue;
            Reply r{line.compare(a + 1, b - a - 1, "ok") == 0, line.substr(b + 1), at};
            std::lock_guard lock(mutex_);
            replies_[std::stoull(line.substr(0, a))] = std::move(r);
        }
        cv_.notify_all();
    }
    cv_.notify_all();
}

}  // namespace support
