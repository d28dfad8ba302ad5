/*
 * Serves scripted HTTP/1.1 replies on a loopback port and records the requests it receives. One
 * thread accepts connections and starts a worker for each, which parses a request, records it,
 * picks a reply and writes it, then repeats while the connection may stay open. The queue,
 * handler, request list, gate count and open descriptors are shared under one mutex. A single
 * condition variable serves the waits for requests, gates and shutdown, so its notifications go to
 * all waiters.
 */
#include "support/fake_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include <fmt/format.h>

#include "http/http.hpp"
#include "util/text.hpp"

namespace support {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL makes a client that hung up an ordinary error here; otherwise SIGPIPE could
        // end the test process.
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // send may take only part of the data, so the loop goes on with the rest.
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Reads into `buf` until it holds at least `want` bytes; false on close.
bool fill(int fd, std::string& buf, size_t want) {
    char tmp[16384];
    // Bytes left from an earlier read count, so nothing is received when `buf` already holds
    // enough.
    while (buf.size() < want) {
        ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buf.append(tmp, static_cast<size_t>(n));
    }
    return true;
}

// Reads until `buf` contains `marker`; its position, or npos on close.
size_t fill_until(int fd, std::string& buf, std::string_view marker) {
    char tmp[16384];
    for (;;) {
        // The whole buffer is searched after each read, so a marker split between two reads is
        // still found. Searching before receiving also finds one that came along with earlier
        // data.
        if (size_t pos = buf.find(marker); pos != std::string::npos) return pos;
        ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::string::npos;
        buf.append(tmp, static_cast<size_t>(n));
    }
}

}  // namespace

// ---------------------------------------------------------------- records

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    // Both sides are lowercased, so case does not matter; when a name repeats, the first value is
    // returned.
    std::string want = util::ascii_lower(name);
    for (const auto& [k, v] : headers)
        if (util::ascii_lower(k) == want) return v;
    return std::nullopt;
}

std::vector<std::string> RecordedRequest::header_names() const {
    std::vector<std::string> out;
    for (const auto& h : headers) out.push_back(util::ascii_lower(h.first));
    return out;
}

FakeReply FakeReply::json(uint16_t status, std::string body) {
    FakeReply r;
    r.status = status;
    r.headers.emplace_back("Content-Type", "application/json");
    r.body.push_back({std::move(body)});
    return r;
}

FakeReply FakeReply::text(uint16_t status, std::string body) {
    FakeReply r;
    r.status = status;
    r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    r.body.push_back({std::move(body)});
    return r;
}

FakeReply FakeReply::stream(std::vector<std::string> pieces, Ending ending) {
    FakeReply r;
    r.headers.emplace_back("Content-Type", "text/event-stream");
    r.framing = Framing::Chunked;
    r.ending = ending;
    for (auto& p : pieces) r.body.push_back({std::move(p)});
    return r;
}

FakeReply FakeReply::stalled() {
    FakeReply r;
    r.stall_before_head = true;
    return r;
}

FakeReply FakeReply::dropped() {
    FakeReply r;
    r.drop = true;
    return r;
}

FakeReply& FakeReply::gated() {
    // Starts at 1, so the first piece goes out unasked: a reply of three pieces needs two
    // releases.
    for (size_t k = 1; k < body.size(); ++k) body[k].gated = true;
    return *this;
}

// ---------------------------------------------------------------- server

FakeHttpServer::FakeHttpServer() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("fake server: socket failed");
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname reads back below.
    addr.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0)
        throw std::runtime_error("fake server: bind/listen failed");
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
    acceptor_ = std::thread([this] { accept_loop(); });
}

FakeHttpServer::~FakeHttpServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Shutting down wakes workers blocked in recv or send, while each descriptor stays open
        // until its own worker closes it.
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    cv_.notify_all();
    uint64_t one = 1;
    // The acceptor sleeps in poll without a timeout and does not watch the condition variable, so
    // it needs this separate wake-up.
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
    // The acceptor is joined first because it adds to `workers_`; after that the list can be
    // walked without the lock.
    acceptor_.join();
    for (auto& t : workers_) t.join();
    ::close(listen_fd_);
    ::close(wake_fd_);
}

std::string FakeHttpServer::url() const { return fmt::format("http://127.0.0.1:{}", port_); }

void FakeHttpServer::enqueue(FakeReply reply) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(reply));
}

void FakeHttpServer::set_handler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void FakeHttpServer::release(size_t n) {
    {
        std::lock_guard lock(mutex_);
        // Releases are counted, so one given before a piece reaches its gate is not lost.
        releases_ += n;
    }
    cv_.notify_all();
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

size_t FakeHttpServer::request_count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

bool FakeHttpServer::wait_for_requests(size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // Counts requests since the server started, not since this call, so it returns at once when
    // `n` have already arrived.
    return cv_.wait_for(lock, limit, [&] { return requests_.size() >= n; });
}

size_t FakeHttpServer::connection_count() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

void FakeHttpServer::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // pieces go out as written: Nagle would hold a small piece back until
        // the client's delayed acknowledgement (about 40 ms)
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The stop check and the registration share one lock: either the destructor finds this
        // descriptor in the list, or this thread sees `stopping_` and closes it.
        std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        open_fds_.push_back(fd);
        // Connections are numbered from 0, and requests carry the number, so tests can see when a
        // connection was reused.
        size_t id = connections_++;
        workers_.emplace_back([this, fd, id] { serve(fd, id); });
    }
}

FakeReply FakeHttpServer::next_reply(const RecordedRequest& req) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        // Queued replies go first, in order and to whichever connection asks next; the handler is
        // used only when the queue is empty.
        if (!queue_.empty()) {
            FakeReply r = std::move(queue_.front());
            queue_.pop_front();
            return r;
        }
        // The handler is copied out and called without the lock, so it may itself call methods
        // such as enqueue or release.
        handler = handler_;
    }
    if (handler) return handler(req);
    return FakeReply::text(404, fmt::format("no reply scripted for {} {}", req.method, req.target));
}

bool FakeHttpServer::wait_gate() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return stopping_ || releases_ > 0; });
    if (stopping_) return false;
    // Each release lets one gated piece through, even when several connections are waiting.
    --releases_;
    return true;
}

void FakeHttpServer::serve(int fd, size_t connection) {
    // Lives as long as the connection: bytes read past the end of one request are the start of the
    // next.
    std::string buf;
    for (;;) {
        size_t head_end = fill_until(fd, buf, "\r\n\r\n");
        if (head_end == std::string::npos) break;
        RecordedRequest req;
        req.connection = connection;
        req.head_at = std::chrono::steady_clock::now();
        std::string_view head(buf.data(), head_end);
        size_t line_end = head.find("\r\n");
        std::string_view request_line = head.substr(0, line_end);
        // The target lies between the first and last space: "GET /a?b=1 HTTP/1.1" gives target
        // "/a?b=1" and path "/a".
        size_t sp1 = request_line.find(' ');
        size_t sp2 = request_line.rfind(' ');
        req.method = std::string(request_line.substr(0, sp1));
        req.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
        req.path = req.target.substr(0, req.target.find('?'));
        std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
        while (!rest.empty()) {
            size_t e = rest.find("\r\n");
            std::string_view line = rest.substr(0, e);
            size_t colon = line.find(':');
            if (colon != std::string_view::npos)
                req.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
            // The last header line has no line end of its own, because `head` stops before the
            // blank-line marker.
            if (e == std::string_view::npos) break;
            rest.remove_prefix(e + 2);
        }
        // The views into `buf` end here: erasing moves its contents, so the head must be fully
        // copied into `req` by now. The 4 covers the marker itself.
        buf.erase(0, head_end + 4);

        bool ok = true;
        if (auto te = req.header("transfer-encoding");
            te && util::ascii_lower(*te).find("chunked") != std::string::npos) {
            for (;;) {
                size_t le = fill_until(fd, buf, "\r\n");
                if (le == std::string::npos) {
                    ok = false;
                    break;
                }
                // The size is hexadecimal and parsing stops at the first other character, so
                // "1a;x" gives 26.
                size_t size = std::strtoul(buf.substr(0, le).c_str(), nullptr, 16);
                buf.erase(0, le + 2);
                // The extra 2 bytes are the line end after the chunk data. The zero-size check
                // comes last so that the final line end is consumed as well.
                if (!fill(fd, buf, size + 2)) {
                    ok = false;
                    break;
                }
                req.body.append(buf, 0, size);
                buf.erase(0, size + 2);
                if (size == 0) break;
            }
        } else if (auto cl = req.header("content-length")) {
            size_t size = std::strtoul(cl->c_str(), nullptr, 10);
            ok = fill(fd, buf, size);
            if (ok) {
                req.body = buf.substr(0, size);
                buf.erase(0, size);
            }
        }
        // A request cut off inside its body is neither recorded nor answered.
        if (!ok) break;
        req.received_at = std::chrono::steady_clock::now();

        {
            std::lock_guard lock(mutex_);
            // Recorded before the reply is chosen, so wait_for_requests also sees requests whose
            // reply stalls or waits at a gate.
            requests_.push_back(req);
        }
        cv_.notify_all();

        FakeReply reply = next_reply(req);
        if (!write_reply(fd, req, reply)) break;
    }
    {
        std::lock_guard lock(mutex_);
        // Taken off the list before closing, since the number could be reused and the destructor
        // would then shut down an unrelated descriptor.
        std::erase(open_fds_, fd);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// Writes one reply; false when the connection must close afterwards.
bool FakeHttpServer::write_reply(int fd, const RecordedRequest& req, const FakeReply& reply) {
    if (reply.drop) return false;
    if (reply.stall_before_head) {
        std::unique_lock lock(mutex_);
        // Holds the connection open and silent until the server is destroyed.
        cv_.wait(lock, [&] { return stopping_; });
        return false;
    }
    using Framing = FakeReply::Framing;
    using Ending = FakeReply::Ending;
    // Used by Length framing only: a 10-byte body is announced as 10, or as 26 when it is to be
    // cut.
    size_t total = 0;
    for (const auto& p : reply.body) total += p.bytes.size();

    std::string reason = reply.reason.value_or(std::string(http::reason_phrase(reply.status).value_or("Unknown")));
    std::string head = fmt::format("HTTP/1.1 {} {}\r\n", reply.status, reason);
    for (const auto& [k, v] : reply.headers) head += fmt::format("{}: {}\r\n", k, v);
    switch (reply.framing) {
        case Framing::Length:
            // a cut body promises more than it sends
            head += fmt::format("Content-Length: {}\r\n", total + (reply.ending == Ending::Cut ? 16 : 0));
            break;
        case Framing::Chunked: head += "Transfer-Encoding: chunked\r\n"; break;
        case Framing::Close: head += "Connection: close\r\n"; break;
    }
    head += "\r\n";
    if (!send_all(fd, head)) return false;
    // A HEAD reply ends after its headers, so gates, on_piece and the scripted ending do not
    // apply.
    if (req.method == "HEAD") return reply.framing != Framing::Close;

    for (size_t index = 0; index < reply.body.size(); ++index) {
        const Piece& piece = reply.body[index];
        if (piece.gated && !wait_gate()) return false;
        // Runs once the gate is passed but before the bytes are sent, on this worker's thread and
        // without the lock.
        if (reply.on_piece) reply.on_piece(index);
        // In chunked framing a chunk of size 0 means the end of the body, so an empty piece must
        // not be written.
        if (piece.bytes.empty()) continue;
        // A 26-byte piece is sent as "1a", a line end, the bytes and another line end.
        std::string out = reply.framing == Framing::Chunked
                              ? fmt::format("{:x}\r\n{}\r\n", piece.bytes.size(), piece.bytes)
                              : piece.bytes;
        if (!send_all(fd, out)) return false;
    }
    switch (reply.ending) {
        case Ending::Complete:
            if (reply.framing == Framing::Chunked && !send_all(fd, "0\r\n\r\n")) return false;
            // With Close framing only the end of the connection marks the end of the body, so it
            // cannot be kept open.
            return reply.framing != Framing::Close;
        case Ending::Stall: {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return stopping_; });
            return false;
        }
        // Closing now leaves the body short: the promised length is not reached, or the final zero
        // chunk is absent.
        case Ending::Cut: return false;
    }
    return false;
}

}  // namespace support
