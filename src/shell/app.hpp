// The shell: our own thin layer over GTK 3 and WebKitGTK 4.1 in place of a
// desktop application framework. It owns the GTK application, the windows
// of the context, the app scheme that serves the embedded UI, the invoke
// channel and event delivery, and runs the plug-ins.
//
// Typical use (main thread):
//   shell::App app(shell::build_app_context());
//   app.add_plugin(std::make_unique<shell::OpenerPlugin>());
//   ...
//   app.set_dispatcher([](const shell::Invocation& inv) { ... return true; });
//   app.set_setup([](shell::App& a) { ... });
//   return app.run(argc, argv);
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.hpp"
#include "shell/invoke.hpp"
#include "shell/window.hpp"
#include "util/emitter.hpp"

typedef struct _GtkApplication GtkApplication;
typedef struct _WebKitWebView WebKitWebView;

namespace shell {

// Call before GTK and WebKit start: sets the variables that keep the web
// processes lean (no DMA-BUF renderer, so no software GL in this process;
// no last optimising script tier) unless the environment names them.
// Programs the app opens do not inherit a value set here.
void set_engine_defaults();

class App;

namespace internal {
WebKitWebView* create_web_view(App& app, Window& window);
void release_web_view(WebKitWebView* view, Window& window);
}  // namespace internal

// A plug-in: a small class that adds shell operations or behaviour.
class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    // Before the application starts: register operations (`app.router()`).
    virtual void install(App&) {}
    // Main thread, once the windows exist, before the start-up hook. The
    // arguments are those of this launch.
    virtual void started(App&, const std::vector<std::string>& /*args*/) {}
    // Main thread, in the running copy, when a later launch handed over its
    // arguments (only with the single-instance plug-in).
    virtual void second_launch(App&, const std::vector<std::string>& /*args*/, const std::string& /*cwd*/) {}
    // Plug-ins that answer a second launch last (after every other plug-in
    // has seen it) say so here.
    virtual bool second_launch_last() const { return false; }
    // First thing when the application is destroyed: stop whatever could
    // still call into it from other threads.
    virtual void stopping(App&) {}
};

struct AppOptions {
    // GApplication identifier; empty: the context's identifier.
    std::string app_id;
    // Page console messages to standard error (tests, debugging). Pages
    // with in-memory storage never log there.
    bool page_console = false;
    // Keep the pages' storage in memory only.
    bool ephemeral_storage = false;
    // Web inspector; on by default only in debug builds.
#ifdef NDEBUG
    bool developer_tools = false;
#else
    bool developer_tools = true;
#endif
};

class App {
public:
    explicit App(AppContext context, AppOptions options = {});
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // ---- configuration, before run() ----
    // Plug-ins are installed in the order added.
    void add_plugin(std::unique_ptr<Plugin> plugin);
    void set_dispatcher(Dispatcher dispatcher);
    // The start-up hook: main thread, after the windows were created and the
    // plug-ins started, before other events are handled. Windows configured
    // visible are shown right after it, so what it sets (size, position)
    // holds from the first map.
    void set_setup(std::function<void(App&)> setup);
    // Makes this the only running copy: a later launch hands its arguments
    // to this one (see SingleInstancePlugin) and exits.
    void set_single_instance(bool on) { single_instance_ = on; }
    Router& router() { return router_; }

    // Runs the event loop on the calling thread (the main thread) until exit;
    // answers the exit status.
    int run(int argc, char** argv);

    // ---- any thread ----
    // Ends the event loop with `code` once the current work is done.
    void exit(int code);
    // Sends an event to every page, or to the pages of one window. Never
    // waits; a page that is not loaded misses it. The payload is JSON text.
    void emit(std::string_view event, std::string payload_json);
    void emit_to(std::string_view label, std::string_view event, std::string payload_json);
    // The same as an emitter, for code that takes one (commands, hotkeys).
    // Shares may outlive the application: once it is destroyed, their
    // emits fail and reach nothing.
    std::shared_ptr<util::Emitter> emitter() { return emitter_; }
    // The window with this label, or null.
    std::shared_ptr<Window> window(std::string_view label) const;
    std::vector<std::shared_ptr<Window>> windows() const;

    const AppContext& context() const { return context_; }
    const AppOptions& options() const { return options_; }
    // The plug-in of a type, or null.
    template <class P>
    P* plugin() const {
        for (const auto& p : plugins_)
            if (auto* hit = dynamic_cast<P*>(p.get())) return hit;
        return nullptr;
    }

    // Main thread only.
    GtkApplication* gtk_application() const { return gtk_app_; }

private:
    friend class Window;
    friend WebKitWebView* internal::create_web_view(App&, Window&);
    friend void internal::release_web_view(WebKitWebView*, Window&);
    struct Glue;
    friend struct Glue;
    struct Life;
    class PageEmitter;

    void prepare_windows();                                      // main thread
    void startup_windows(const std::vector<std::string>& args);  // main thread
    void make_web_context();                                     // main thread
    void handle_second_launch(const std::vector<std::string>& args, const std::string& cwd);
    // Any thread: queues an event for one window (by label) or all of them.
    void queue_event(std::optional<std::string> label, std::string_view event, std::string payload_json);
    // Main thread: delivers what the outbox holds, in order, in batches.
    static void flush_events(const std::shared_ptr<Life>& life);
    void deliver(const std::shared_ptr<Window>& w, const std::vector<std::string_view>& texts);
    void remove_window(const Window* w);

    AppContext context_;
    AppOptions options_;
    Router router_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    std::function<void(App&)> setup_;
    bool single_instance_ = false;
    bool started_ = false;
    bool exit_requested_ = false;
    int exit_code_ = 0;
    GtkApplication* gtk_app_ = nullptr;
    void* web_context_ = nullptr;  // WebKitWebContext*
    mutable std::mutex windows_mutex_;
    std::vector<std::shared_ptr<Window>> windows_;
    // Main thread: windows whose pages load ahead of them (prepare_windows).
    std::vector<std::shared_ptr<Window>> prepared_;
    // Reached by the emitter's shares and by work queued for the main loop;
    // cleared when the application is destroyed.
    std::shared_ptr<Life> life_;
    std::shared_ptr<util::Emitter> emitter_;
};

}  // namespace shell
