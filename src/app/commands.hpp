// The command table: the page's named commands, their arguments read from
// the page's JSON object (camelCase keys), the shared state handed to them,
// and where each runs. See the table in commands.cpp.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "shell/invoke.hpp"

namespace app {

// The main-thread rule. The GTK main thread only touches GTK and WebKit
// objects, so the window never freezes while a command works. Anything that
// may block runs off it: key derivation (every credential read or write),
// file writes with fsync (settings, the guarded writer), capture and PNG
// encoding, X round trips (hotkeys, clipboard), subprocesses (recording
// detection) and the network. A command that needs the window runs on the
// blocking pool too and hops to the main thread for the window step only
// (window::WindowControl does that hop and waits for it). Only answers that
// are already in memory are given on the main thread.
enum class Runs {
    Main,      // at once on the main thread: in-memory answers and posting to the main loop
    Blocking,  // on the run time's blocking pool: waits on locks, files, key derivation, X, the network or the window
    Task,      // a coroutine on the run time's workers, its blocking steps offloaded to the blocking pool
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

}  // namespace app
