// The program from its entry to the running event loop: the display back
// end, the logger, the process-wide holders, the cold-launch deep link, the
// distribution channel, the other-instance warning, the plug-ins, the shared
// state, the start-up hook with its three tasks, the command table, and the
// exit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {
class App;
}

namespace app {

struct AppState;

// Stack of the thread that builds the application context.
inline constexpr size_t kContextThreadStack = 8 * 1024 * 1024;
inline constexpr int kExitFailure = 101;

// ---------------------------------------------------------------- display back end

// Whether an X display is there for the X11 back end: `error` empty when
// $DISPLAY opens, else why not ("DISPLAY is not set", a refused connection).
struct XDisplayCheck {
    std::string error;
};

struct BackendChoice {
    // What GDK_BACKEND must be set to before the toolkit loads, or nothing
    // to change.
    std::optional<std::string> gdk_backend;
    // Why X11 was wanted but not forced; empty otherwise.
    std::string note;
    bool operator==(const BackendChoice&) const = default;
};

// Under Wayland the X11 back end is forced (when GDK_BACKEND is not already
// set) unless the settings text holds ui.useNativeWayland = true, or no X
// display is there to use (no XWayland): then the toolkit stays on Wayland
// and `note` says why. Arguments: WAYLAND_DISPLAY, GDK_BACKEND (nothing
// when unset or not UTF-8), the text of settings.json (nothing when
// unreadable) and the X display check, asked only when X11 would be forced.
BackendChoice display_backend_choice(const std::optional<std::string>& wayland_display,
                                     const std::optional<std::string>& gdk_backend,
                                     const std::optional<std::string>& settings_text,
                                     const std::function<XDisplayCheck()>& x_display);

// Reads the environment and settings.json and sets GDK_BACKEND when needed.
// First thing in main, before any toolkit code runs; what it could not do
// is logged by `run` once the logger is up.
void choose_display_backend();

// ---------------------------------------------------------------- run

struct RunHooks {
    // Called at the end of the start-up hook (tests drive the page from it).
    std::function<void(shell::App&)> after_setup;
};

// The start-up hook: deep-link registration, the transparent background, the
// stored geometry, then the window safety net, the hotkey registration and
// the session restore.
void app_setup(shell::App& app, const std::shared_ptr<AppState>& state);

// Runs the program on the calling (main) thread and ends the process with
// its exit status: 0 after quit_app, 101 when start-up fails.
[[noreturn]] void run(int argc, char** argv, const RunHooks& hooks = {});

// Ends the process now with `status`, after flushing the output streams.
// Static objects are not destroyed: the run time's threads may still use
// them.
[[noreturn]] void exit_process(int status);

}  // namespace app
