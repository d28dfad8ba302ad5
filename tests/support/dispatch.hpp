// Calling the page's commands in tests: a command through a dispatcher the
// way the shell passes it on, and the answer as one short text.
#pragma once

#include <optional>
#include <string>

#include "auth/session_state.hpp"
#include "http/endpoints.hpp"
#include "shell/invoke.hpp"

namespace support {

// The account code's view of the application, pointed at given endpoints
// (loopback fakes); events are dropped.
class EndpointsApp final : public auth::AppHandle {
public:
    explicit EndpointsApp(http::Endpoints e) : endpoints_(std::move(e)) {}
    const http::Endpoints& endpoints() const override { return endpoints_; }
    std::expected<void, std::string> emit(std::string_view, std::string) override { return {}; }

private:
    http::Endpoints endpoints_;
};

// One call of `command` with its JSON arguments; its answer (an error answer
// "<no answer in time>" after ten seconds), or nothing when the dispatcher
// declines the command.
std::optional<shell::Answer> invoke(const shell::Dispatcher& dispatch, const std::string& command,
                                    const std::string& args_json = "{}");

// "ok <body>", "err <body>", or "<declined>".
std::string answer_text(const std::optional<shell::Answer>& answer);

}  // namespace support
