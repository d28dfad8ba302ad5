// Reporting solved problems to the service: once per problem identifier in
// each run, only with an account session, fire-and-forget (the outcome is
// only logged).
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "auth/session_state.hpp"
#include "codec/record.hpp"
#include "http/endpoints.hpp"

namespace auth {

inline constexpr std::chrono::seconds kProblemEventLimit{15};
inline constexpr size_t kMaxProblemIdBytes = 200;

// Records the identifier in `sent` and, when it was new, POSTs
// {"problem_id","category","solved_at","install_channel"} to
// /api/usage/problem-event with the access token. An identifier stays
// recorded whatever the outcome. Blocking (HTTP).
void report_problem_event(const std::string& app_jwt, const std::string& problem_id, const std::string& category,
                          const ProblemEventsSent& sent,
                          const http::Endpoints& endpoints = http::Endpoints::program(),
                          std::chrono::milliseconds limit = kProblemEventLimit);

// Command `send_problem_event`: checks the identifier (1 to 200 bytes) and
// the category ("coding" or "system_design"), copies the session's access
// token and starts the report on the run time's blocking pool without
// waiting for it. Always answers null. Waits for the session's read lock:
// run it on the blocking pool.
std::expected<void, std::string> send_problem_event(const std::string& problem_id, const std::string& category,
                                                    const AuthSessionState& auth_state,
                                                    const ProblemEventsSent& problem_events_sent,
                                                    const http::Endpoints& endpoints = http::Endpoints::program());

// Arguments of `send_problem_event`.
struct ProblemEventArgs {
    std::string problem_id;
    std::string category;
};

}  // namespace auth

template <>
struct codec::Describe<auth::ProblemEventArgs> {
    using T = auth::ProblemEventArgs;
    static constexpr std::string_view name = "ProblemEventArgs";
    static auto fields() {
        return std::tuple{req("problemId", &T::problem_id), req("category", &T::category)};
    }
};
