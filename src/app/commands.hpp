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

}  // namespace app
