// The latest published version of the app, asked of the service once by the
// page at start.
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "http/endpoints.hpp"

namespace app {

inline constexpr std::chrono::seconds kVersionCheckLimit{3};
inline constexpr int kVersionCheckMaxRedirects = 10;

// Command `check_latest_version`: GET <service>/api/version/latest through
// APP_CLIENT within `limit` for the whole exchange (redirects followed),
// answering the body without surrounding white space. A store build answers
// the empty text without asking. Errors: "Failed to check for updates: {}",
// "Update check returned error status: {}", "Failed to read response: {}".
// Blocking (HTTP): run it on the run time's blocking pool.
std::expected<std::string, std::string> check_latest_version(
    const http::Endpoints& endpoints = http::Endpoints::program(),
    std::chrono::milliseconds limit = kVersionCheckLimit);

}  // namespace app
