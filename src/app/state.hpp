// The objects start-up creates once (in this order) and the commands share
// until the process ends.
#pragma once

#include <memory>

#include "app/deep_link.hpp"
#include "auth/session_state.hpp"
#include "clipboard/clipboard.hpp"
#include "distribution/channel.hpp"
#include "hotkeys/commands.hpp"
#include "hotkeys/conflicts.hpp"

namespace app {

struct AppState {
    std::shared_ptr<hotkeys::HotkeyConflictList> hotkey_conflicts = std::make_shared<hotkeys::HotkeyConflictList>();
    auth::AuthSessionState auth_session;
    auth::CsrfState csrf;
    auth::PkceVerifierState pkce;
    auth::ProblemEventsSent problem_events_sent;
    distribution::DistributionChannel distribution_channel = distribution::DistributionChannel::Direct;
    std::shared_ptr<PendingDeepLink> pending_deep_link = std::make_shared<PendingDeepLink>();

    // The application side: the page's events and the service's endpoints
    // (account code), and the global-shortcut service.
    auth::AppHandlePtr app;
    hotkeys::HotkeyHost hotkeys;
    // What this program has put on the clipboard.
    std::shared_ptr<clipboard::ClipboardWriter> clipboard = std::make_shared<clipboard::ClipboardWriter>();
};

}  // namespace app
