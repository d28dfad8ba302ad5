// A loopback stand-in for the maker's web service, on FakeHttpServer:
// replies are scripted per path ("/api/session/start", ...), requests are
// recorded, and a path with nothing scripted answers 404.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/endpoints.hpp"
#include "support/fake_http.hpp"

namespace support {

class FakeService {
public:
    FakeService();

    // Endpoints whose service (and both providers) is this server.
    http::Endpoints endpoints() const;
    std::string url() const { return server_.url(); }

    // Queues a reply for requests to `path`, answered in order.
    void on(const std::string& path, FakeReply reply);
    // Answers every request to `path` once its queue is empty.
    void always(const std::string& path, FakeReply reply);

    // Requests to `path` (every path when empty), in arrival order.
    std::vector<RecordedRequest> requests(std::string_view path = {}) const;
    bool wait_for_requests(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        return server_.wait_for_requests(n, limit);
    }
    FakeHttpServer& server() { return server_; }

    struct Session {
        std::string app_jwt = "jwt-1";
        std::string user_email = "ada@example.com";
        std::string expires_at = "2099-01-01T00:00:00Z";
        std::string refresh_token = "refresh-2";
        // The "provider_keys" member as raw JSON; empty: left out.
        std::string provider_keys_json;
    };
    // A session reply body, members in the service's order.
    static std::string session_body(const Session& s);

private:
    FakeHttpServer server_;
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<FakeReply>> queues_;
    std::map<std::string, FakeReply> fallback_;
};

}  // namespace support
