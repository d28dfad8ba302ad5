/*
 * Takes the program from its first look at the environment to the end of the event loop.
 * choose_display_backend runs before the logger exists, so it leaves its warning in backend_note
 * for run to log. run then creates the holders and the shared AppState, builds the context on a
 * separate thread, opens the display, fills a shell::App with plug-ins and enters its loop.
 * app_setup is passed in as the set-up hook and works on the same AppState, so the fields it reads
 * have to be filled before app->run. Success and failure both leave through exit_process.
 */
#include "app/startup.hpp"

// g++ 12 wrongly reports -Wmismatched-new-delete for Asio coroutine frames.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include <fmt/format.h>

#include "app/commands.hpp"
#include "app/deep_link.hpp"
#include "app/other_instance.hpp"
#include "app/state.hpp"
#include "auth/keys.hpp"
#include "auth/provider_keys.hpp"
#include "auth/refresh_timer.hpp"
#include "codec/json.hpp"
#include "desktop/screenshot_mode.hpp"
#include "distribution/channel.hpp"
#include "hotkeys/startup.hpp"
#include "hotkeys/x11_service.hpp"
#include "logging/log.hpp"
#include "paths/paths.hpp"
#include "platform/x11/connection.hpp"
#include "runtime/async.hpp"
#include "runtime/runtime.hpp"
#include "settings/file.hpp"
#include "shell/app.hpp"
#include "shell/context.hpp"
#include "shell/plugins.hpp"
#include "util/env.hpp"
#include "util/file.hpp"
#include "window/geometry.hpp"
#include "window/safety_net.hpp"

namespace app {
namespace {

constexpr std::string_view kLog = "tallowmere::app";

}  // namespace

// ---------------------------------------------------------------- display back end

namespace {

// Set by choose_display_backend before the logger exists; logged by run.
std::string backend_note;

// A missing file, broken JSON, a root that is not an object or an absent "ui" all count as "not
// chosen", so a damaged settings file leads to the X11 default and not to an error.
bool native_wayland_chosen(const std::optional<std::string>& settings_text) {
    if (!settings_text) return false;
    auto v = codec::parse_json(*settings_text);
    if (!v || !v->is_object()) return false;
    const codec::Value* ui = v->find("ui");
    if (!ui || !ui->is_object()) return false;
    const codec::Value* native = ui->find("useNativeWayland");
    // The kind is tested before the value: the string "true" or the number 1 does not switch
    // native Wayland on.
    return native && native->kind == codec::Kind::Bool && native->boolean;
}

}  // namespace

BackendChoice display_backend_choice(const std::optional<std::string>& wayland_display,
                                     const std::optional<std::string>& gdk_backend,
                                     const std::optional<std::string>& settings_text,
                                     const std::function<XDisplayCheck()>& x_display) {
    // An empty choice means the environment stays as it is. The first two tests look at whether a
    // value is present, not at what it says, and x_display is not called on this path.
    if (!wayland_display || gdk_backend || native_wayland_chosen(settings_text)) return {};
    // Forcing X11 without an X server would end the program before the
    // user could reach the setting.
    if (XDisplayCheck x = x_display(); !x.error.empty())
        return {std::nullopt, fmt::format("Starting on Wayland instead of X11: {}; global hotkeys, the clipboard "
                                          "and always-on-top need an X display (XWayland)",
                                          x.error)};
    return {std::string("x11"), {}};
}

void choose_display_backend() {
    auto wayland = util::env_text("WAYLAND_DISPLAY");
    // Outside Wayland there is nothing to decide, so settings.json is not read and backend_note
    // stays empty.
    if (!wayland) return;
    std::optional<std::string> text;
    // If the directory or the file cannot be read, text stays empty and the choice is made as if
    // the user had set nothing.
    if (auto dir = paths::get_config_dir())
        if (auto read = util::read_file(*dir / "settings.json")) text = std::move(*read);
    BackendChoice choice = display_backend_choice(wayland, util::env_text("GDK_BACKEND"), text, [] {
        // The connection is opened only to learn whether it can be; the local result goes away
        // when the lambda returns, and just the error text is kept.
        auto x = x11::Connection::open();
        return XDisplayCheck{x ? std::string() : x.error()};
    });
    // setenv must not run while other threads may read the environment, which is one more reason
    // to call this before run starts the run time. The 1 allows overwriting, which matters for a
    // GDK_BACKEND that is set but not UTF-8, since that arrives here as absent.
    if (choice.gdk_backend) setenv("GDK_BACKEND", choice.gdk_backend->c_str(), 1);
    backend_note = std::move(choice.note);
}

// ---------------------------------------------------------------- run

[[noreturn]] void exit_process(int status) {
    // _Exit neither flushes stdio buffers nor runs atexit handlers, so without these two calls
    // buffered output would be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

namespace {

[[noreturn]] void fail_startup(std::string_view message) {
    // A string_view need not end in a zero byte, so the length is passed along; the precision of
    // %.*s has to be an int.
    std::fprintf(stderr, "tallowmere-app: %.*s\n", static_cast<int>(message.size()), message.data());
    exit_process(kExitFailure);
}

// Builds the application context on a thread of its own with a large stack.
shell::AppContext build_context() {
    // Lives in this stack frame and is shared with the thread by pointer. That holds because the
    // function does not return before the join.
    struct Job {
        std::optional<shell::AppContext> context;
        std::string error;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextThreadStack);
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
            auto* j = static_cast<Job*>(arg);
            // An exception that left the thread function would end the program through
            // std::terminate, so it is turned into text for the main thread to report.
            try {
                j->context = shell::build_app_context();
            } catch (const std::exception& e) {
                j->error = e.what();
            } catch (...) {
                j->error = "unknown error";
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    // After a failed pthread_create the thread handle is undefined and must not be joined;
    // fail_startup does not return.
    if (rc != 0) fail_startup("unable to create thread with 8MiB stack");
    // The join also makes the thread's writes to job visible here, so job may be read only after
    // it.
    pthread_join(thread, nullptr);
    if (!job.context) fail_startup(fmt::format("the generated application context failed during creation: {}", job.error));
    return std::move(*job.context);
}

}  // namespace

// A step that fails is logged and the next one still runs. Without a "main" window the geometry
// and the safety net are skipped, but the hotkeys and the session restore are started all the
// same.
void app_setup(shell::App& app, const std::shared_ptr<AppState>& state) {
    if (auto* deep_link = app.plugin<shell::DeepLinkPlugin>()) {
        if (auto r = deep_link->register_all(app); !r) logx::error(kLog, "Failed to register deep link protocol: {}", r.error());
    }

    if (auto main = app.window("main")) {
        window::WindowControlPtr window = window::window_control(main);
        if (auto r = main->set_background_transparent(); !r) logx::warn(kLog, "set_background_color failed: {}", r.error());

        if (auto settings = settings::read_settings(); !settings) {
            logx::error(kLog, "Failed to read settings for startup geometry: {}", settings.error());
        } else {
            logx::info(kLog, "Startup: screenshot_mode={}, windows_exclude_from_capture={}",
                       desktop::is_screenshot_mode(), settings->privacy.windows_exclude_from_capture);
            window::apply_startup_geometry(*window, *settings);
        }
        // Outside the settings branch on purpose of order: the task is started even when the
        // settings could not be read and no geometry was applied.
        rt::spawn_task(window::window_reveal_safety_net(window));
    }

    // These two tasks use state->hotkeys and state->app, which run fills before it enters the
    // event loop.
    rt::spawn_task(hotkeys::register_hotkeys_on_startup(state->hotkeys, state->hotkey_conflicts));
    auth::spawn_session_restore(state->app, state->auth_session);
}

void run(int argc, char** argv, const RunHooks& hooks) {
    logx::init();
    logx::debug(kLog, "Start-up: logging ready");
    if (!backend_note.empty()) logx::warn(kLog, "{}", backend_note);
    // the run time's threads, up front: the start-up hook and every command need them
    if (auto started = rt::start(); !started) {
        logx::error(kLog, "Failed building the Runtime: {}", started.error());
        exit_process(kExitFailure);
    }

    // Shared state and the process-wide holders.
    auto state = std::make_shared<AppState>();
    // The holders come before the resolvers that look into them; until SUBSCRIPTION_KEYS is
    // created, a look-up finds no session keys.
    auth::SUBSCRIPTION_KEYS.create();
    auth::REFRESH_TIMER.create();
    auth::install_key_resolvers();

    std::vector<std::string> args(argv, argv + argc);
    if (auto link = find_deep_link(args)) {
        logx::info(kLog, "Cold-launch deep link captured from argv: {}", link_for_log(*link));
        // The link is moved only after it has been logged, because a moved-from string has no
        // dependable content.
        state->pending_deep_link->link = std::move(*link);
    }

    using distribution::DISTRIBUTION_CHANNEL;
    // With Direct, check_latest_version asks the service; with MicrosoftStore it would answer the
    // empty text.
    DISTRIBUTION_CHANNEL.set(distribution::DistributionChannel::Direct);
    state->distribution_channel = DISTRIBUTION_CHANNEL.get();
    logx::info(kLog, "Distribution channel: {}", distribution::distribution_channel_name(DISTRIBUTION_CHANNEL.get()));

    log_other_instance();

    shell::AppContext context = build_context();
    logx::debug(kLog, "Start-up: application context built");
    // Without a display the toolkit would end the process itself.
    if (!gtk_init_check(nullptr, nullptr)) fail_startup("failed to open the display (is DISPLAY or WAYLAND_DISPLAY set?)");
    logx::debug(kLog, "Start-up: display open");

    shell::AppOptions options;
    options.page_console = logx::enabled("tallowmere::shell::page", logx::Level::Debug);
    // Lives until the process ends: commands and tasks still running at exit
    // may refer to it.
    auto* app = new shell::App(std::move(context), options);

    app->add_plugin(std::make_unique<shell::OpenerPlugin>());
    auto shortcuts = std::make_unique<shell::GlobalShortcutPlugin>(hotkeys::start_shortcut_service);
    // The registrar has to be taken before the next line moves the plug-in into the app and leaves
    // shortcuts null.
    state->hotkeys = hotkeys::HotkeyHost{shortcuts->registrar(), app->emitter()};
    app->add_plugin(std::move(shortcuts));
    app->add_plugin(std::make_unique<shell::DialogPlugin>());
    app->add_plugin(std::make_unique<shell::SingleInstancePlugin>(on_second_instance));
    app->add_plugin(std::make_unique<shell::DeepLinkPlugin>());

    state->app = auth::make_app_handle(app->emitter());
    // Both captures are copies. hooks is a reference that may be bound to the default argument's
    // temporary, and the copied shared_ptr keeps the state alive for as long as the hook is.
    app->set_setup([state, hooks](shell::App& a) {
        app_setup(a, state);
        if (hooks.after_setup) hooks.after_setup(a);
    });
    app->set_dispatcher(make_dispatcher(state));

    const int status = app->run(argc, argv);
    // The loop's own status appears only in the message: a status of 1 is printed, but the process
    // ends with kExitFailure.
    if (status != 0) fail_startup(fmt::format("the application's event loop failed (status {})", status));
    exit_process(0);
}

}  // namespace app
