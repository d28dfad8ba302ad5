// A loopback HTTP/1.1 server for tests, with byte-level control of replies.
//
// It listens on 127.0.0.1 on a free port, records every request (method,
// target, headers in the order sent, raw body, which connection it came on)
// and answers each with the next scripted reply, or with a handler once the
// script is used up. A reply's body is written in the pieces given; a piece
// may be gated so that it goes out only after the test calls `release()`,
// which pins down exactly how the body is split between reads. A reply can
// also stall (before its head, or after its pieces) until the server is
// destroyed, cut the connection mid-body, or drop the connection unanswered.
//
// Usage:
//   support::FakeHttpServer server;
//   server.enqueue(support::FakeReply::json(200, R"({"ok":true})"));
//   ... send to server.url() + "/v1/messages" ...
//   auto reqs = server.requests();
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace support {

struct RecordedRequest {
    std::string method;
    std::string target;  // path and query, as sent
    std::string path;    // target without the query
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    std::string body;                                           // raw bytes
    size_t connection = 0;  // which TCP connection carried it (0, 1, … in accept order)
    // When its head arrived and when its body was read whole, for timing
    // what a client does before and while it sends.
    std::chrono::steady_clock::time_point head_at, received_at;

    // Value of the first header with this name (any case), or nothing.
    std::optional<std::string> header(std::string_view name) const;
    // Header names in order, lower-cased.
    std::vector<std::string> header_names() const;
};

struct Piece {
    std::string bytes;
    bool gated = false;  // sent only after a `release()`
};

struct FakeReply {
    enum class Framing { Length, Chunked, Close };
    // After the pieces: finish normally; stall until the server stops; or
    // close the connection although the framing promised more.
    enum class Ending { Complete, Stall, Cut };

    uint16_t status = 200;
    std::optional<std::string> reason;  // default: the registered phrase
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<Piece> body;
    Framing framing = Framing::Length;
    Ending ending = Ending::Complete;
    bool stall_before_head = false;  // read the request, never answer
    bool drop = false;               // read the request, close without answering
    // Called on the server's thread just before body piece `index` is
    // written (after its gate), for timing what the client does with it.
    std::function<void(size_t index)> on_piece;

    static FakeReply json(uint16_t status, std::string body);
    static FakeReply text(uint16_t status, std::string body);
    // A text/event-stream body in chunked framing, one piece per string.
    static FakeReply stream(std::vector<std::string> pieces, Ending ending = Ending::Complete);
    static FakeReply stalled();
    static FakeReply dropped();

    FakeReply& with_header(std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
        return *this;
    }
    // Makes every piece after the first wait for a `release()`.
    FakeReply& gated();
};

class FakeHttpServer {
public:
    using Handler = std::function<FakeReply(const RecordedRequest&)>;

    FakeHttpServer();
    ~FakeHttpServer();  // ends stalls, closes connections, joins threads
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>", no trailing slash.
    std::string url() const;

    // Replies answered in order, one per request.
    void enqueue(FakeReply reply);
    // Answers requests once the queue is empty (default: 404).
    void set_handler(Handler handler);
    // Lets `n` gated pieces go out.
    void release(size_t n = 1);

    std::vector<RecordedRequest> requests() const;
    size_t request_count() const;
    // Waits until at least `n` requests have been recorded.
    bool wait_for_requests(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
    size_t connection_count() const;

private:
    void accept_loop();
    void serve(int fd, size_t connection);
    bool write_reply(int fd, const RecordedRequest& req, const FakeReply& reply);
    bool wait_gate();
    FakeReply next_reply(const RecordedRequest& req);

    int listen_fd_ = -1;
    int wake_fd_ = -1;
    uint16_t port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool stopping_ = false;
    size_t releases_ = 0;
    std::deque<FakeReply> queue_;
    Handler handler_;
    std::vector<RecordedRequest> requests_;
    std::vector<int> open_fds_;
    size_t connections_ = 0;

    std::thread acceptor_;
    std::vector<std::thread> workers_;
};

}  // namespace support
