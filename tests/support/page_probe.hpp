// The client side of the test-endpoint app's page probe: start the app with
// `page_probe_env(path)` among its environment, connect, and run script in
// its page. Calls may overlap: each is sent at once and answered in turn.
//
//   support::PageProbe probe(path);
//   ASSERT_TRUE(probe.connect(20s));
//   auto title = probe.call("return document.title");  // "ok \"Tallowmere\""
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace support {

// The environment entry that makes the app listen at `path`.
std::string page_probe_env(const std::string& path);

class PageProbe {
public:
    using Clock = std::chrono::steady_clock;

    explicit PageProbe(std::string path);
    ~PageProbe();
    PageProbe(const PageProbe&) = delete;
    PageProbe& operator=(const PageProbe&) = delete;

    // Connects, retrying until the app listens or the time is up.
    bool connect(std::chrono::milliseconds timeout);

    // Sends `body` (the body of an async function, one line) and answers its
    // id; the reply comes later.
    uint64_t send(const std::string& body);
    struct Reply {
        bool ok = false;
        std::string value;  // JSON text, or the error
        Clock::time_point at;
    };
    // The reply to call `id`, waiting for it up to `timeout`.
    std::optional<Reply> wait(uint64_t id, std::chrono::milliseconds timeout);
    // The reply to call `id` if it has come.
    std::optional<Reply> reply(uint64_t id);
    // Sends and waits; "ok <JSON>" or "err <text>", nothing on time-out.
    std::optional<std::string> call(const std::string& body,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    void read_loop();

    std::string path_;
    int fd_ = -1;
    std::thread reader_;
    std::mutex send_mutex_;  // one line at a time
    std::mutex mutex_;
    std::condition_variable cv_;
    uint64_t next_id_ = 1;
    std::map<uint64_t, Reply> replies_;
};

}  // namespace support
