/*
 * Answers each request by its path: first from that path's queue, then from its standing reply,
 * then with a 404. The server's own script stays unused, so its handler sees every request, and
 * one mutex guards both maps against a test that adds replies meanwhile.
 */
#include "support/fake_service.hpp"

#include "codec/json.hpp"

namespace support {

FakeService::FakeService() {
    server_.set_handler([this](const RecordedRequest& req) {
        std::lock_guard lock(mutex_);
        if (auto it = queues_.find(req.path); it != queues_.end() && !it->second.empty()) {
            // A queued reply is moved out and erased, so it serves one request; the standing reply
            // below is copied and can serve again.
            FakeReply reply = std::move(it->second.front());
            it->second.erase(it->second.begin());
            return reply;
        }
        if (auto it = fallback_.find(req.path); it != fallback_.end()) return it->second;
        return FakeReply::text(404, "no such path");
    });
}

http::Endpoints FakeService::endpoints() const { return http::Endpoints{url(), url(), url()}; }

void FakeService::on(const std::string& path, FakeReply reply) {
    std::lock_guard lock(mutex_);
    queues_[path].push_back(std::move(reply));
}

void FakeService::always(const std::string& path, FakeReply reply) {
    std::lock_guard lock(mutex_);
    fallback_.insert_or_assign(path, std::move(reply));
}

std::vector<RecordedRequest> FakeService::requests(std::string_view path) const {
    std::vector<RecordedRequest> out;
    // The server hands back its list by value, so moving entries out leaves its own record intact.
    for (auto& r : server_.requests())
        if (path.empty() || r.path == path) out.push_back(std::move(r));
    return out;
}

std::string FakeService::session_body(const Session& s) {
    codec::Writer w;
    w.begin_object();
    w.key("app_jwt");
    w.string(s.app_jwt);
    w.key("user_email");
    w.string(s.user_email);
    w.key("expires_at");
    w.string(s.expires_at);
    w.key("refresh_token");
    w.string(s.refresh_token);
    if (!s.provider_keys_json.empty()) {
        w.key("provider_keys");
        // Written without escaping, so the text must already be valid JSON.
        w.raw(s.provider_keys_json);
    }
    w.end_object();
    return w.take();
}

}  // namespace support
