// Between the shell's own files: not for users of the shell.
#pragma once

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GAppLaunchContext GAppLaunchContext;

namespace shell {
class App;
class Window;

namespace internal {

// Name of the message handler and of the script world that holds it.
inline constexpr const char* kHandlerName = "tallowmere";
inline constexpr const char* kBridgeWorld = "tallowmere-bridge";

// The shell's own operations: app, event, window and webview modules.
void register_core_operations(App& app);

// A context for launching another program: the environment without what
// the app set only for itself (see set_engine_defaults). Owned by the caller.
GAppLaunchContext* launch_context();

}  // namespace internal
}  // namespace shell
