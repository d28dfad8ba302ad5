/*
 * Sends one HEAD request through the shared HTTP client, so that its pool may already hold an open
 * connection when a real request follows. The short overload supplies the program's endpoints and
 * awaits the long one, which builds the request and hands the blocking send to rt::offload.
 */
#include "claude_client/warmup.hpp"

#include "claude_client/client.hpp"
#include "logging/log.hpp"

namespace claude_client {

rt::Task<void> warmup_connection(std::string api_key) {
    http::Endpoints endpoints = http::Endpoints::program();
    co_await warmup_connection(std::move(api_key), std::move(endpoints));
}

rt::Task<void> warmup_connection(std::string api_key, http::Endpoints endpoints, std::chrono::milliseconds timeout) {
    auto http = SHARED_CLIENT.get();
    if (!http) {
        logx::debug(kLog, "Claude connection warmup failed (non-fatal): {}", http.error());
        co_return;
    }
    http::Request r;
    r.method = http::Method::Head;
    // `endpoints.anthropic` comes without the version part, unlike ClaudeConfig::base_url, so
    // "/v1" is added here.
    r.url = endpoints.anthropic + "/v1/messages";
    r.header("x-api-key", std::move(api_key), true);
    r.header("anthropic-version", std::string(kApiVersion));
    r.timeout = timeout;
    // named before co_await: it owns state (see rt::offload)
    auto send = [http = *http, r = std::move(r)]() mutable -> http::Result<uint16_t> {
        auto resp = http->send(std::move(r));
        if (!resp) return std::unexpected(std::move(resp.error()));
        return resp->status();  // a HEAD response has no body to read
    };
    auto status = co_await rt::offload(std::move(send));
    if (!status) {
        logx::debug(kLog, "Claude connection warmup failed (non-fatal): {}", status.error().message);
        co_return;
    }
    // The status is logged, not tested for 2xx.
    logx::debug(kLog, "Claude connection warmup complete (status: {})", http::status_text(*status));
}

}  // namespace claude_client
