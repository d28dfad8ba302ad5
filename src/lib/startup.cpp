/*
 * Brings the application up and ends the process when its event loop is over. run fills the shared
 * state, keeps a deep link from the arguments, builds the application context on a thread of its
 * own, initialises GTK, adds the plugins and enters the loop; app_setup, called back from there,
 * prepares the main window and starts the background tasks. The /proc functions only serve a
 * warning about another running instance. The display back end has to be chosen before GTK is
 * initialised.
 */
#include "lib/startup.hpp"

// g++ 12 wrongly reports -Wmismatched-new-delete for Asio coroutine frames.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "auth/keys.hpp"
#include "auth/provider_keys.hpp"
#include "auth/refresh_timer.hpp"
#include "codec/json.hpp"
#include "hotkeys/startup.hpp"
#include "hotkeys/x11_service.hpp"
#include "lib/dispatcher.hpp"
#include "lib/distribution.hpp"
#include "lib/env.hpp"
#include "lib/screenshot_mode.hpp"
#include "lib/window_geometry.hpp"
#include "lib/window_tasks.hpp"
#include "logging/log.hpp"
#include "paths/paths.hpp"
#include "runtime/async.hpp"
#include "settings/file.hpp"
#include "shell/app.hpp"
#include "shell/context.hpp"
#include "shell/plugins.hpp"
#include "util/text.hpp"

namespace startup {
namespace {

constexpr std::string_view kLog = "tallowmere::app";
namespace fs = std::filesystem;

// Reads to the end of the stream instead of asking for a size first, since files under /proc
// report a size of 0. An empty file gives an empty text; one that cannot be opened gives nothing.
std::optional<std::string> read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return ss.str();
}

std::string json_string(std::string_view s) {
    codec::Writer w;
    w.string(util::utf8_lossy(s));
    return w.take();
}

// "/usr/bin/tallowmere-app" → "tallowmere-app"; the kernel marks a replaced
// executable " (deleted)".
std::string exe_file_name(const std::string& target) {
    std::string_view t = target;
    constexpr std::string_view kDeleted = " (deleted)";
    // Without this, a process whose program file was replaced while it ran would no longer match
    // the name of a newly started one.
    if (t.ends_with(kDeleted)) t.remove_suffix(kDeleted.size());
    return fs::path(t).filename().string();
}

}  // namespace

// ---------------------------------------------------------------- display back end

std::optional<std::string> display_backend_override(const std::optional<std::string>& wayland_display,
                                                    const std::optional<std::string>& gdk_backend,
                                                    const std::optional<std::string>& settings_text) {
    if (!wayland_display) return std::nullopt;
    // Only a boolean true at ui.useNativeWayland keeps native Wayland. Missing text, invalid JSON,
    // or another type such as the string "true" counts as not chosen and goes on to the check
    // below.
    if (settings_text) {
        if (auto v = codec::parse_json(*settings_text); v && v->is_object()) {
            if (const codec::Value* ui = v->find("ui"); ui && ui->is_object()) {
                const codec::Value* native = ui->find("useNativeWayland");
                if (native && native->kind == codec::Kind::Bool && native->boolean) return std::nullopt;
            }
        }
    }
    // A back end already named in the environment is left as it is; x11 is only the fallback.
    if (gdk_backend) return std::nullopt;
    return std::string("x11");
}

// Must run before GTK is initialised, because GDK reads GDK_BACKEND when it opens the display. It
// should also come before other threads start, since setenv may not run beside a getenv elsewhere.
void choose_display_backend() {
    auto wayland = env_text("WAYLAND_DISPLAY");
    if (!wayland) return;
    std::optional<std::string> text;
    // When the directory or the file cannot be read, `text` stays empty and the decision is made
    // without settings.
    if (auto dir = paths::get_config_dir()) text = read_text(*dir / "settings.json");
    if (auto backend = display_backend_override(wayland, env_text("GDK_BACKEND"), text))
        setenv("GDK_BACKEND", backend->c_str(), 1);
}

// ---------------------------------------------------------------- deep links

std::optional<std::string> find_deep_link(const std::vector<std::string>& args) {
    // The first match wins; an argument with the prefix but invalid UTF-8 is passed over and the
    // search goes on.
    for (const auto& a : args)
        if (a.starts_with(kDeepLinkPrefix) && util::utf8_valid(a)) return a;
    return std::nullopt;
}

// Cuts at the first "?" or "#", whichever comes first, so that the query and fragment stay out of
// the log: "a:b?c=1#d" becomes "a:b".
std::string link_for_log(std::string_view link) {
    size_t cut = link.find_first_of("?#");
    if (cut == std::string_view::npos) return std::string(link);
    return std::string(link.substr(0, cut));
}

// Receives the arguments of a later launch; when they hold no deep link, nothing is emitted.
void on_second_instance(shell::App& app, const std::vector<std::string>& args, const std::string&) {
    if (auto link = find_deep_link(args)) app.emit(kDeepLinkEvent, json_string(*link));
}

// ---------------------------------------------------------------- other instance

std::string instance_age_text(int64_t s) {
    // Shows at most the two largest units and drops the rest without rounding: 59 gives "59s", 60
    // gives "1m0s", 3725 gives "1h2m" and 90000 gives "1d1h". A negative age counts as 0.
    if (s < 0) s = 0;
    if (s < 60) return fmt::format("{}s", s);
    if (s < 3600) return fmt::format("{}m{}s", s / 60, s % 60);
    if (s < 86400) return fmt::format("{}h{}m", s / 3600, (s % 3600) / 60);
    return fmt::format("{}d{}h", s / 86400, (s % 86400) / 3600);
}

std::optional<OtherInstance> find_other_instance(int self_pid, std::string_view exe_name,
                                                 const std::vector<ProcessInfo>& processes, int64_t now) {
    for (const auto& p : processes) {
        if (p.pid == self_pid) continue;
        // The executable's name is preferred because the kernel cuts the name in stat to 15
        // characters. That shorter name stands in when the exe link could not be read, as is
        // common for processes of other users.
        const std::string& name = p.exe_name && !p.exe_name->empty() ? *p.exe_name : p.name;
        if (name != exe_name) continue;
        // The first match in the list is reported. A start time later than `now`, possible after a
        // clock change, gives an age of 0.
        return OtherInstance{p.pid, std::max<int64_t>(0, now - p.start_time)};
    }
    return std::nullopt;
}

std::vector<ProcessInfo> process_snapshot() {
    std::vector<ProcessInfo> out;
    // Boot time and clock ticks turn a process's start (ticks since boot)
    // into seconds since the epoch.
    int64_t boot = -1;
    if (auto stat = read_text("/proc/stat")) {
        std::istringstream in(*stat);
        std::string line;
        while (std::getline(in, line))
            if (line.starts_with("btime ")) boot = std::strtoll(line.c_str() + 6, nullptr, 10);
    }
    const long ticks = sysconf(_SC_CLK_TCK);
    // Without boot time and tick rate no start time can be worked out, so the snapshot is empty
    // and no other instance is reported.
    if (boot < 0 || ticks <= 0) return out;

    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string dir = entry.path().filename().string();
        int pid = 0;
        auto [end, err] = std::from_chars(dir.data(), dir.data() + dir.size(), pid);
        // Only names that are a number from end to end are processes; "self" fails to parse and
        // "12a" stops short of its end.
        if (err != std::errc() || end != dir.data() + dir.size()) continue;
        auto stat = read_text(entry.path() / "stat");
        // A process can end between the listing and this read, so a missing stat file is skipped,
        // not treated as an error.
        if (!stat) continue;
        // "pid (name) state ppid …": the name may hold spaces and parentheses.
        size_t open = stat->find('('), close = stat->rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        ProcessInfo p;
        p.pid = pid;
        // Cutting between the first "(" and the last ")" keeps odd names whole: "42 (a) b) S 1"
        // gives "a) b".
        p.name = stat->substr(open + 1, close - open - 1);
        std::istringstream rest(stat->substr(close + 1));
        std::string field;
        // Fields after the name start at 3 (state); the start time is field 22.
        for (int i = 3; i <= 22 && rest >> field; ++i) {
            // With a boot time of 1000, a field of 2550 and 100 ticks a second, the start is 1000
            // + 25 = 1025; the division drops the part of a second.
            if (i == 22) p.start_time = boot + static_cast<int64_t>(std::strtoull(field.c_str(), nullptr, 10) / ticks);
        }
        std::error_code link_ec;
        fs::path exe = fs::read_symlink(entry.path() / "exe", link_ec);
        // When the link cannot be read exe_name stays unset, and find_other_instance falls back to
        // the name from stat.
        if (!link_ec) p.exe_name = exe_file_name(exe.string());
        out.push_back(std::move(p));
    }
    return out;
}

// Only writes a warning. When a step yields nothing it returns silently, and start-up goes on
// either way.
void log_other_instance() {
    std::string self = shell::current_executable();
    if (self.empty()) return;
    std::string name = exe_file_name(self);
    if (name.empty()) return;
    auto processes = process_snapshot();
    const std::time_t now = std::time(nullptr);
    if (now < 0) return;
    auto other = find_other_instance(static_cast<int>(getpid()), name, processes, now);
    if (!other) return;
    logx::warn(kLog,
               "Another instance of tallowmere-app is already running (PID {}, started {} ago). The single-instance "
               "service will forward any deep-link arguments to that instance and end this process. If this is "
               "unexpected (e.g. a stale orphan from a previous dev session), run: kill {}",
               other->pid, instance_age_text(other->age_seconds), other->pid);
}

// ---------------------------------------------------------------- run

[[noreturn]] void exit_process(int status) {
    // _Exit runs no destructors or atexit handlers and need not flush the standard streams, so
    // buffered output has to be written first.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

namespace {

[[noreturn]] void fail_startup(std::string_view message) {
    // The view need not end in a zero byte, so its length is passed along; "%.*s" takes that
    // length as an int.
    std::fprintf(stderr, "tallowmere-app: %.*s\n", static_cast<int>(message.size()), message.data());
    exit_process(kExitFailure);
}

// Builds the application context on a thread of its own with a large stack.
shell::AppContext build_context() {
    // Shared with the new thread by plain pointer and without a lock. The join below keeps `job`
    // alive until the thread is done and makes its writes visible before they are read here.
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
            // An exception leaving a thread's start function would terminate the process, so it is
            // caught and its text handed back through the job.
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
    // Checked before the join, because `thread` holds no usable handle when creation failed.
    if (rc != 0) fail_startup("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    if (!job.context) fail_startup(fmt::format("the generated application context failed during creation: {}", job.error));
    return std::move(*job.context);
}

}  // namespace

// Called back from the application once it runs. Failures here are logged and do not stop the
// start-up, and without a "main" window the window steps are skipped while the tasks at the end
// still start.
void app_setup(shell::App& app, const std::shared_ptr<AppState>& state) {
    if (auto* deep_link = app.plugin<shell::DeepLinkPlugin>()) {
        if (auto r = deep_link->register_all(app); !r) logx::error(kLog, "Failed to register deep link protocol: {}", r.error());
    }

    if (auto main = app.window("main")) {
        WindowControlPtr window = window_control(main);
        if (auto r = main->set_background_transparent(); !r) logx::warn(kLog, "set_background_color failed: {}", r.error());

        if (auto settings = settings::read_settings(); !settings) {
            logx::error(kLog, "Failed to read settings for startup geometry: {}", settings.error());
        } else {
            logx::info(kLog, "Startup: screenshot_mode={}, windows_exclude_from_capture={}", app::is_screenshot_mode(),
                       settings->privacy.windows_exclude_from_capture);
            geometry::apply_startup_geometry(*window, *settings);
        }
        // Spawned whether or not the settings could be read or the geometry applied.
        rt::spawn_task(window_reveal_safety_net(window));
    }

    // Runs in the background and is not waited for; passing the shared pointer keeps the conflict
    // list alive for the task.
    rt::spawn_task(hotkeys::register_hotkeys_on_startup(state->hotkeys, state->hotkey_conflicts));
    spawn_session_restore(state->app, state->auth_session);
}

// Never returns to its caller in normal running: the end of the event loop and the failures
// checked here all end the process. `state` must be filled before app->run, because the setup
// callback and the dispatcher work on the same object.
void run(int argc, char** argv, const RunHooks& hooks) {
    logx::init();

    // Shared state and the process-wide holders.
    auto state = std::make_shared<AppState>();
    auth::SUBSCRIPTION_KEYS.create();
    REFRESH_TIMER.create();
    auth::install_key_resolvers();

    std::vector<std::string> args(argv, argv + argc);
    if (auto link = find_deep_link(args)) {
        // Logged first, because the next line moves the text out of `link`.
        logx::info(kLog, "Cold-launch deep link captured from argv: {}", link_for_log(*link));
        // No page exists yet to receive an event, so the link is kept in the shared state.
        state->pending_deep_link->link = std::move(*link);
    }

    DISTRIBUTION_CHANNEL.set(DistributionChannel::Direct);
    state->distribution_channel = DISTRIBUTION_CHANNEL.get();
    logx::info(kLog, "Distribution channel: {}", distribution_channel_name(DISTRIBUTION_CHANNEL.get()));

    // Comes before the single-instance plugin is added, so the warning can still be written by a
    // process that is about to hand over and end.
    log_other_instance();

    shell::AppContext context = build_context();
    // Without a display the toolkit would end the process itself.
    if (!gtk_init_check(nullptr, nullptr)) fail_startup("failed to open the display (is DISPLAY or WAYLAND_DISPLAY set?)");

    shell::AppOptions options;
    options.page_console = logx::enabled("tallowmere::shell::page", logx::Level::Debug);
    // Lives until the process ends: commands and tasks still running at exit
    // may refer to it.
    auto* app = new shell::App(std::move(context), options);

    app->add_plugin(std::make_unique<shell::OpenerPlugin>());
    auto shortcuts = std::make_unique<shell::GlobalShortcutPlugin>(hotkeys::start_shortcut_service);
    // The registrar has to be taken before the next line moves the plugin into the application and
    // leaves `shortcuts` null.
    state->hotkeys = hotkeys::HotkeyHost{shortcuts->registrar(), app->emitter()};
    app->add_plugin(std::move(shortcuts));
    app->add_plugin(std::make_unique<shell::DialogPlugin>());
    app->add_plugin(std::make_unique<shell::SingleInstancePlugin>(on_second_instance));
    app->add_plugin(std::make_unique<shell::DeepLinkPlugin>());

    state->app = auth::make_app_handle(app->emitter());
    // The callback runs later, from inside app->run, so it holds its own share of the state and a
    // copy of the hooks. after_setup may be empty.
    app->set_setup([state, hooks](shell::App& a) {
        app_setup(a, state);
        if (hooks.after_setup) hooks.after_setup(a);
    });
    app->set_dispatcher(make_dispatcher(state));

    const int status = app->run(argc, argv);
    if (status != 0) fail_startup(fmt::format("the application's event loop failed (status {})", status));
    // Ends the process here instead of returning, so no destructors run under threads that may
    // still be using the application or the state.
    exit_process(0);
}

}  // namespace startup
