// The command dispatcher: the page's named commands, their arguments read
// from the page's JSON object (camelCase keys), the shared state handed to
// them, and where each runs. See the table in dispatcher.cpp.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "auth/session_state.hpp"
#include "hotkeys/commands.hpp"
#include "hotkeys/conflicts.hpp"
#include "lib/distribution.hpp"
#include "lib/window_commands.hpp"
#include "shell/invoke.hpp"

// The objects start-up creates once (in this order) and the commands share
// until the process ends.
struct AppState {
    std::shared_ptr<hotkeys::HotkeyConflictList> hotkey_conflicts = std::make_shared<hotkeys::HotkeyConflictList>();
    AuthSessionState auth_session;
    CsrfState csrf;
    auth::PkceVerifierState pkce;
    ProblemEventsSent problem_events_sent;
    DistributionChannel distribution_channel = DistributionChannel::Direct;
    std::shared_ptr<PendingDeepLink> pending_deep_link = std::make_shared<PendingDeepLink>();

    // The application side: the page's events, the service's endpoints and
    // the task clock (account code), and the global-shortcut service.
    auth::AppHandlePtr app;
    hotkeys::HotkeyHost hotkeys;
};

enum class Runs {
    Main,      // at once on the main thread, inside the dispatcher
    Blocking,  // on the run time's blocking pool (waits on locks, files, the network or the window)
    Task,      // a coroutine on the run time's workers
};

// The invoke handler: takes the commands of the table (answering each
// exactly once) and declines every other name.
shell::Dispatcher make_dispatcher(std::shared_ptr<const AppState> state);

// The table's command names and where each runs (tests).
struct CommandInfo {
    std::string_view name;
    Runs runs;
};
std::vector<CommandInfo> command_table();
