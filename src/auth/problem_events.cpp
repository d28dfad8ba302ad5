/*
 * Reports a solved problem without making the caller wait for the result. send_problem_event
 * filters out bad input and a missing session, copies the access token and hands the work to the
 * blocking pool. There report_problem_event claims the identifier in the sent set and makes the
 * HTTP request. Refusals and failures end in a log line and not in an error.
 */
#include "auth/problem_events.hpp"

#include <fmt/format.h>

#include "auth/session.hpp"
#include "codec/json.hpp"
#include "distribution/channel.hpp"
#include "logging/log.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"

namespace {

constexpr std::string_view kRootLog = "tallowmere";
constexpr std::string_view kLog = "tallowmere::auth";

// Page-supplied text for a log line: control characters (and the backslash
// that escapes them) written as escapes, so one log record stays one line.
std::string escaped(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // Unsigned, so that bytes from 0x80 up compare as large values and UTF-8 text passes through
    // unchanged.
    for (unsigned char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
                else out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

namespace auth {

// Claims the identifier first and sends second, so a request that fails is not made again: the
// next call for the same identifier stops at the duplicate check. The session is not looked at
// here; the token is the one the caller copied.
void report_problem_event(const std::string& app_jwt, const std::string& problem_id, const std::string& category,
                          const ProblemEventsSent& sent, const http::Endpoints& endpoints,
                          std::chrono::milliseconds limit) {
    // The check and the insertion under one lock: two reports of one
    // identifier at the same moment make one request.
    bool fresh = sent.write([&](std::unordered_set<std::string>& ids) { return ids.insert(problem_id).second; });
    if (!fresh) {
        logx::debug(kLog, "report_problem_event: skipping duplicate problem_id '{}'", escaped(problem_id));
        return;
    }
    codec::Writer body;
    body.begin_object();
    body.key("problem_id");
    body.string(problem_id);
    body.key("category");
    body.string(category);
    body.key("solved_at");
    // Read when the report runs, so any time the job spent queued on the pool is included.
    body.integer(util::UtcTime::from_wall(rt::wall_now()).seconds);
    body.key("install_channel");
    body.string(distribution::get_distribution_channel());
    body.end_object();

    http::Request req;
    req.method = http::Method::Post;
    req.url = service_api_base(endpoints) + "/usage/problem-event";
    req.header("Authorization", fmt::format("Bearer {}", app_jwt), true);
    req.header("Content-Type", "application/json");
    req.body = body.take();
    req.timeout = limit;
    auto client = AUTH_CLIENT.get();
    if (!client) {
        logx::warn(kLog, "report_problem_event: request failed for problem_id='{}': {}", escaped(problem_id),
                   client.error());
        return;
    }
    auto resp = (*client)->send(std::move(req));
    if (!resp) {
        logx::warn(kLog, "report_problem_event: request failed for problem_id='{}': {}", escaped(problem_id),
                   resp.error().message);
        return;
    }
    if (resp->success()) {
        logx::debug(kLog, "report_problem_event: sent problem_id='{}' category='{}'", escaped(problem_id),
                    escaped(category));
        return;
    }
    logx::warn(kLog, "report_problem_event: server returned {} for problem_id='{}'",
               http::status_text(resp->status()), escaped(problem_id));
}

std::expected<void, std::string> send_problem_event(const std::string& problem_id, const std::string& category,
                                                    const AuthSessionState& auth_state,
                                                    const ProblemEventsSent& problem_events_sent,
                                                    const http::Endpoints& endpoints) {
    // The limit counts bytes, not characters: 200 ASCII letters pass, and so do 100 two-byte
    // characters, but 201 bytes are skipped.
    if (problem_id.empty() || problem_id.size() > auth::kMaxProblemIdBytes) {
        logx::debug(kRootLog, "send_problem_event: invalid problem_id, skipping");
        return {};
    }
    // An exact, case-sensitive match; "Coding" is skipped.
    if (category != "coding" && category != "system_design") {
        logx::debug(kRootLog, "send_problem_event: invalid category '{}', skipping", escaped(category));
        return {};
    }
    // Only the token is copied out under the read lock, so the lock is not held during the
    // request. A session replaced afterwards does not change the token this report uses.
    auto token = auth_state.read([](const auth::SessionSlot& slot) -> std::optional<std::string> {
        if (!slot.session) return std::nullopt;
        return slot.session->app_jwt;
    });
    if (!token) {
        logx::debug(kRootLog, "send_problem_event: no active session, skipping");
        return {};
    }
    // Everything is captured by value because the job can outlive this call and the references it
    // was given. No limit is passed, so the default of 15 seconds applies.
    rt::spawn_blocking([token = std::move(*token), problem_id, category, sent = problem_events_sent, endpoints] {
        auth::report_problem_event(token, problem_id, category, sent, endpoints);
    });
    return {};
}

}  // namespace auth
