#include "shell/app.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "codec/json.hpp"
#include "logging/log.hpp"
#include "shell/main_thread.hpp"
#include "shell/reaper.hpp"
#include "shell/scheme.hpp"
#include "shell/shell_internal.hpp"
#include "shell/test_hooks.hpp"

namespace shell {
namespace {

constexpr std::string_view kLog = "tallowmere::shell";
// How often a web process measures its memory against the machine's (see
// make_web_context); WebKit's own default is 30 s.
constexpr double kMemoryPollSeconds = 120;

// What the app sets for its web processes unless the environment names it;
// `set_here` says that it did (written before any thread starts).
struct EngineDefault {
    const char* name;
    const char* value;
    bool set_here = false;
};
EngineDefault engine_defaults[] = {
    // The pages draw on the CPU, yet WebKit's DMA-BUF renderer would still
    // bring up Mesa's software GL in this process (a thread per core and tens
    // of milliseconds at start) that nothing uses.
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    // The page's scripts run in short tasks, never long enough to gain from
    // the script engine's last optimising tier; without it the web process
    // keeps that compiler's code and output out of memory (about 3 MB).
    {"JSC_useFTLJIT", "false"},
    // The GPU device the web processes would make buffers on: named, so that
    // this process does not bring up EGL (Mesa and its LLVM, about 20 MB of
    // memory and a share of the start-up) only to ask which one it is. None
    // is ever opened: the pages draw on the CPU, without DMA-BUF.
    {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/renderD128"},
    // The app has no GL area: the toolkit need not load Mesa's GLX to choose
    // visuals for one.
    {"GDK_GL", "disable"},
};

// Runs in a script world of its own, in the top frame only: the page cannot
// reach the message handler itself, only ask this script through DOM events.
constexpr const char* kBridgeScript = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tallowmere;
  if (!handler) return;
  const send = (id, text) =>
    window.dispatchEvent(new CustomEvent("tallowmere:reply", { detail: id + "\n" + text }));
  window.addEventListener("tallowmere:invoke", (e) => {
    const detail = e.detail;
    if (typeof detail !== "string") return;
    const cut = detail.indexOf("\n");
    if (cut < 0) return;
    const id = detail.slice(0, cut);
    handler.postMessage(detail.slice(cut + 1)).then(
      (r) => send(id, typeof r === "string" ? r : JSON.stringify({ err: "Malformed answer from the shell" })),
      (err) => send(id, JSON.stringify({ err: String((err && err.message) || err) })));
  });
})();)JS";

// Delivers events to the page: `events` is a JSON array of names and JSON
// texts in turn.
constexpr const char* kEventScript =
    R"JS(const all = JSON.parse(events);
for (let i = 0; i + 1 < all.length; i += 2)
  window.dispatchEvent(new CustomEvent("tallowmere:event", { detail: { event: all[i], payload: all[i + 1] } }));)JS";

// One delivery to a page carries at most this many events and this much
// text: a stream's burst of thousands of events costs the page a handful of
// tasks instead of a task each, and no task grows without bound.
constexpr std::size_t kBatchEvents = 256;
constexpr std::size_t kBatchBytes = 64 * 1024;

std::string valid_utf8(std::string s) {
    if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return s;
    gchar* fixed = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
    std::string out(fixed);
    g_free(fixed);
    return out;
}

// {"ok": value} or {"err": text}: the page's side of one answer.
std::string reply_text(const Answer& a) {
    codec::Writer w;
    w.begin_object();
    if (a.ok) {
        w.key("ok");
        w.raw(a.body.empty() ? std::string_view("null") : std::string_view(a.body));
    } else {
        w.key("err");
        w.string(a.body);
    }
    w.end_object();
    return w.take();
}

std::string scheme_of(const char* uri) {
    if (!uri) return "(none)";
    std::string_view u(uri);
    auto colon = u.find(':');
    return std::string(colon == std::string_view::npos ? std::string_view("(none)") : u.substr(0, colon));
}

}  // namespace

// The application as seen from other threads and from work queued for the
// main loop. `app` is cleared on the main thread when the application is
// destroyed; queued work reads it there, the emitter under the mutex.
//
// Events wait in the outbox until the main loop delivers all that came
// meanwhile, in batches each with a delivery of its own queued. A reply to
// the page seals the last batch, so that an event emitted after the reply
// is not delivered before it. The outbox has a lock of its own, as an
// emitter queues an event while it holds `mutex`.
struct App::Life {
    std::mutex mutex;
    std::atomic<App*> app{nullptr};

    struct Pending {
        std::optional<std::string> label;  // none: every window
        std::string event;
        std::string payload;
    };
    std::mutex outbox_mutex;
    std::deque<std::vector<Pending>> outbox;
    bool open = false;  // the last batch takes more events

    void seal() {
        std::lock_guard lock(outbox_mutex);
        open = false;
    }
};

struct App::Glue {
    static void serve_scheme(WebKitURISchemeRequest* req, gpointer data) {
        App* app = static_cast<App*>(data);
        const char* path = webkit_uri_scheme_request_get_path(req);
        AssetResponse r = serve_asset(*app->context_.assets, app->context_.csp, path ? path : "/");
        auto* body = new std::string(std::move(r.body));
        GBytes* bytes = g_bytes_new_with_free_func(
            body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
        webkit_uri_scheme_response_set_status(resp, static_cast<guint>(r.status), nullptr);
        webkit_uri_scheme_response_set_content_type(resp, r.mime.c_str());
        SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(h, "Content-Type", r.mime.c_str());
        if (r.csp) soup_message_headers_append(h, "Content-Security-Policy", r.csp->c_str());
        webkit_uri_scheme_response_set_http_headers(resp, h);
        webkit_uri_scheme_request_finish_with_response(req, resp);
        g_object_unref(resp);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data) {
        Window* w = static_cast<Window*>(data);
        if (w->closed()) return FALSE;
        App& app = w->app();
        std::string message;
        if (jsc_value_is_string(value)) {
            char* s = jsc_value_to_string(value);
            message = s ? s : "";
            g_free(s);
        }
        JSCContext* ctx = jsc_value_get_context(value);
        g_object_ref(ctx);
        webkit_script_message_reply_ref(reply);
        Reply::Sink sink = [ctx, reply, life = app.life_](Answer a) {
            std::string text = valid_utf8(reply_text(a));
            life->seal();
            post_to_main([ctx, reply, text = std::move(text)] {
                JSCValue* v = jsc_value_new_string(ctx, text.c_str());
                webkit_script_message_reply_return_value(reply, v);
                g_object_unref(v);
                webkit_script_message_reply_unref(reply);
                g_object_unref(ctx);
            });
        };
        const char* uri = w->web_view() ? webkit_web_view_get_uri(w->web_view()) : nullptr;
        Caller caller{w->label(), uri ? uri : "", w->shared_from_this()};
        app.router_.route(caller, message, std::move(sink), &app);
        return TRUE;
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer) {
        switch (type) {
            case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
                WebKitNavigationAction* a =
                    webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
                const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(a));
                if (uri && Router::is_own_page(uri)) {
                    webkit_policy_decision_use(d);
                } else {
                    logx::warn(kLog, "Refused navigation to a {} URL", scheme_of(uri));
                    webkit_policy_decision_ignore(d);
                }
                return TRUE;
            }
            case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
                logx::info(kLog, "Refused to open a new window");
                webkit_policy_decision_ignore(d);
                return TRUE;
            case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
                if (webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(d)))
                    webkit_policy_decision_use(d);
                else
                    webkit_policy_decision_ignore(d);
                return TRUE;
        }
        webkit_policy_decision_ignore(d);
        return TRUE;
    }

    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

    // The page needs no permission: writing the clipboard for its copy
    // buttons is allowed without one. Everything asked for is refused.
    static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* req, gpointer) {
        logx::info(kLog, "Refused permission request {}", G_OBJECT_TYPE_NAME(req));
        webkit_permission_request_deny(req);
        return TRUE;
    }

    static void on_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
        logx::warn(kLog, "Refused a download");
        webkit_download_cancel(download);
    }

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent ev, gpointer data) {
        // The page's web process runs by now.
        if (ev == WEBKIT_LOAD_COMMITTED) internal::reaper_watch_web_processes();
        if (ev != WEBKIT_LOAD_FINISHED) return;
        Window* w = static_cast<Window*>(data);
        const char* uri = webkit_web_view_get_uri(view);
        logx::info(kLog, "Window {} loaded {}", w->label(), uri ? uri : "");
    }

    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
        Window* w = static_cast<Window*>(data);
        // A refused navigation also ends here; only real failures matter.
        if (!g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) &&
            !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
            logx::error(kLog, "Window {} failed to load {}: {}", w->label(), scheme_of(uri), error->message);
        return FALSE;
    }

    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        Window* w = static_cast<Window*>(data);
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
            logx::debug(kLog, "The web process of window {} was ended", w->label());
            return;
        }
        logx::error(kLog, "The web process of window {} ended ({})", w->label(),
                    reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "terminated");
    }

    static int on_command_line(GApplication*, GApplicationCommandLine* cl, gpointer data) {
        App* app = static_cast<App*>(data);
        int argc = 0;
        gchar** argv = g_application_command_line_get_arguments(cl, &argc);
        std::vector<std::string> args;
        for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
        g_strfreev(argv);
        if (g_application_command_line_get_is_remote(cl)) {
            const char* cwd = g_application_command_line_get_cwd(cl);
            app->handle_second_launch(args, cwd ? cwd : "");
        } else if (!app->started_) {
            app->startup_windows(args);
        }
        return 0;
    }
};

namespace {

// Whether a process owns the name on the session bus (false when the bus
// cannot say).
bool bus_name_owned(const char* name) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    g_object_unref(bus);
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

}  // namespace

void set_engine_defaults() {
    for (EngineDefault& d : engine_defaults) {
        d.set_here = std::getenv(d.name) == nullptr;
        if (d.set_here) setenv(d.name, d.value, 0);
    }
}

namespace internal {

GAppLaunchContext* launch_context() {
    GAppLaunchContext* context = g_app_launch_context_new();
    for (const EngineDefault& d : engine_defaults)
        if (d.set_here) g_app_launch_context_unsetenv(context, d.name);
    return context;
}

WebKitWebView* create_web_view(App& app, Window& w) {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    std::string signal = fmt::format("script-message-with-reply-received::{}", kHandlerName);
    g_signal_connect(ucm, signal.c_str(), G_CALLBACK(App::Glue::on_message), &w);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandlerName, kBridgeWorld);
    WebKitUserScript* script =
        webkit_user_script_new_for_world(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);

    WebKitSettings* settings = webkit_settings_new();
    g_object_set(settings, "enable-developer-extras", app.options_.developer_tools ? TRUE : FALSE,
                 "enable-write-console-messages-to-stdout", app.options_.page_console ? TRUE : FALSE,
                 "javascript-can-open-windows-automatically", FALSE, "enable-back-forward-navigation-gestures", FALSE,
                 nullptr);
    // The page is text and a few transitions: drawn on the CPU it shows as
    // soon, and the web process keeps no GL context, compositor threads or
    // tile memory (about half its footprint). Features the page never uses
    // stay off so nothing loads them.
    g_object_set(settings, "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
                 "enable-webgl", FALSE, "enable-webaudio", FALSE, "enable-media", FALSE, "enable-media-stream", FALSE,
                 "enable-mediasource", FALSE, "enable-encrypted-media", FALSE, "enable-page-cache", FALSE,
                 "enable-dns-prefetching", FALSE, "enable-html5-database", FALSE, nullptr);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context_,
                                              "user-content-manager", ucm, "settings", settings, nullptr));
    g_object_unref(ucm);
    g_object_unref(settings);

    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);

    g_signal_connect(view, "decide-policy", G_CALLBACK(App::Glue::on_decide_policy), &w);
    g_signal_connect(view, "create", G_CALLBACK(App::Glue::on_create), &w);
    g_signal_connect(view, "permission-request", G_CALLBACK(App::Glue::on_permission), &w);
    g_signal_connect(view, "load-changed", G_CALLBACK(App::Glue::on_load_changed), &w);
    g_signal_connect(view, "load-failed", G_CALLBACK(App::Glue::on_load_failed), &w);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(App::Glue::on_web_process_terminated), &w);
    return view;
}

void release_web_view(WebKitWebView* view, Window& w) {
    if (WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view))
        g_signal_handlers_disconnect_by_data(ucm, &w);
    g_signal_handlers_disconnect_by_data(view, &w);
}

}  // namespace internal

class App::PageEmitter final : public util::Emitter {
public:
    explicit PageEmitter(std::shared_ptr<Life> life) : life_(std::move(life)) {}
    std::expected<void, std::string> emit(std::string_view event, std::string payload_json) override {
        // Held across the call so the application cannot go meanwhile; the
        // call only queues the event.
        std::lock_guard lock(life_->mutex);
        App* app = life_->app.load();
        if (app == nullptr) return std::unexpected(std::string("the application has ended"));
        app->emit(event, std::move(payload_json));
        return {};
    }

private:
    std::shared_ptr<Life> life_;
};

App::App(AppContext context, AppOptions options)
    : context_(std::move(context)),
      options_(std::move(options)),
      router_(context_.capability),
      life_(std::make_shared<Life>()),
      emitter_(std::make_shared<PageEmitter>(life_)) {
    life_->app = this;
    internal::register_core_operations(*this);
}

App::~App() {
    // Plug-in services first (a hotkey press emits from its own thread),
    // then every share of the emitter and all queued work let go.
    for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it) (*it)->stopping(*this);
    {
        std::lock_guard lock(life_->mutex);
        life_->app = nullptr;
    }
    if (web_context_) g_object_unref(web_context_);
    if (gtk_app_) g_object_unref(gtk_app_);
}

void App::add_plugin(std::unique_ptr<Plugin> plugin) {
    plugin->install(*this);
    plugins_.push_back(std::move(plugin));
}

void App::set_dispatcher(Dispatcher dispatcher) { router_.set_dispatcher(std::move(dispatcher)); }

void App::set_setup(std::function<void(App&)> setup) { setup_ = std::move(setup); }

int App::run(int argc, char** argv) {
    set_main_thread();
    // Only a single-instance application needs a name on the session bus.
    std::string id = options_.app_id.empty() ? context_.package.identifier : options_.app_id;
    const char* app_id = single_instance_ && g_application_id_is_valid(id.c_str()) ? id.c_str() : nullptr;
    auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                                (single_instance_ ? 0 : G_APPLICATION_NON_UNIQUE));
    gtk_app_ = gtk_application_new(app_id, flags);
    g_signal_connect(gtk_app_, "command-line", G_CALLBACK(Glue::on_command_line), this);
    // The page's web process takes longer to start than the registration
    // on the bus: its load starts now, unless another copy runs already and
    // this launch will only hand its arguments over.
    if (app_id == nullptr || !bus_name_owned(app_id)) prepare_windows();
    int status = g_application_run(G_APPLICATION(gtk_app_), argc, argv);
    // A launch that turned out not to be the running copy.
    for (const auto& w : prepared_) w->drop_prepared();
    prepared_.clear();

    for (const auto& w : windows())
        if (GtkWindow* gw = w->gtk_window()) {
            // Ended now: a page still busy (with a huge answer) would take
            // WebKit's notice that the app has gone only once it is done.
            if (WebKitWebView* view = w->web_view()) webkit_web_view_terminate_web_process(view);
            gtk_widget_destroy(GTK_WIDGET(gw));
        }
    if (started_) g_application_release(G_APPLICATION(gtk_app_));
    return exit_requested_ ? exit_code_ : status;
}

void App::prepare_windows() {
    make_web_context();
    for (const auto& cfg : context_.windows) {
        if (!cfg.create) continue;
        std::shared_ptr<Window> w(new Window(*this, cfg));
        w->prepare();
        prepared_.push_back(std::move(w));
    }
    logx::debug(kLog, "Start-up: the pages are loading");
}

void App::make_web_context() {
    if (web_context_) return;
    // A web process measures its own memory every so often, to free caches
    // once it nears a share of the machine's: by reading all of
    // /proc/self/smaps, about 10 ms with the page's 1,400 mappings, which
    // every 30 s was most of what an idle window cost. Only a runaway page
    // comes near that share; the app's watch of the machine's free memory,
    // which tells the web process when it runs low, is apart from it.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryPollSeconds);
    WebKitWebsiteDataManager* data =
        options_.ephemeral_storage ? webkit_website_data_manager_new_ephemeral() : nullptr;
    auto* ctx = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure,
                                                data ? "website-data-manager" : nullptr, data, nullptr));
    if (data) g_object_unref(data);
    webkit_memory_pressure_settings_free(pressure);
    web_context_ = ctx;
    // One local page: no memory caches sized for browsing.
    webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    std::string scheme(kAppScheme);
    webkit_web_context_register_uri_scheme(ctx, scheme.c_str(), Glue::serve_scheme, this, nullptr);
    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(sec, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, scheme.c_str());
    g_signal_connect(ctx, "download-started", G_CALLBACK(Glue::on_download), this);
}

void App::startup_windows(const std::vector<std::string>& args) {
    logx::debug(kLog, "Start-up: the application is registered");
    started_ = true;
    // Held for the whole run: the loop ends on exit() or when the last
    // window closes (see remove_window).
    g_application_hold(G_APPLICATION(gtk_app_));

    make_web_context();
    for (const auto& cfg : context_.windows) {
        if (!cfg.create) continue;
        auto ready = std::find_if(prepared_.begin(), prepared_.end(),
                                  [&](const std::shared_ptr<Window>& p) { return p->label() == cfg.label; });
        std::shared_ptr<Window> w;
        if (ready != prepared_.end()) {
            w = *ready;
            prepared_.erase(ready);
        } else {
            w.reset(new Window(*this, cfg));
        }
        {
            std::lock_guard lock(windows_mutex_);
            windows_.push_back(w);
        }
        w->create();
    }
    for (const auto& p : plugins_) p->started(*this, args);
    if (setup_) setup_(*this);
    // Shown only now: a size set once the window is mapped is a request to
    // the window manager, and a tiling one that refuses it may never answer,
    // which leaves the toolkit holding back every repaint.
    for (const auto& w : windows()) w->show_if_configured();
    test_hooks::start_page_probe(*this);
}

void App::handle_second_launch(const std::vector<std::string>& args, const std::string& cwd) {
    logx::info(kLog, "A second launch handed over {} argument(s)", args.size());
    for (const auto& p : plugins_)
        if (!p->second_launch_last()) p->second_launch(*this, args, cwd);
    for (const auto& p : plugins_)
        if (p->second_launch_last()) p->second_launch(*this, args, cwd);
}

void App::exit(int code) {
    post_to_main([life = life_, code] {
        App* app = life->app.load();
        if (app == nullptr) return;
        app->exit_requested_ = true;
        app->exit_code_ = code;
        if (app->gtk_app_) g_application_quit(G_APPLICATION(app->gtk_app_));
    });
}

void App::remove_window(const Window* w) {
    bool none_left = false;
    {
        std::lock_guard lock(windows_mutex_);
        std::erase_if(windows_, [w](const std::shared_ptr<Window>& p) { return p.get() == w; });
        none_left = windows_.empty();
    }
    if (none_left && gtk_app_ && !exit_requested_) {
        logx::info(kLog, "Last window closed; exiting");
        exit_requested_ = true;
        exit_code_ = 0;
        g_application_quit(G_APPLICATION(gtk_app_));
    }
}

std::shared_ptr<Window> App::window(std::string_view label) const {
    std::lock_guard lock(windows_mutex_);
    for (const auto& w : windows_)
        if (w->label() == label) return w;
    return nullptr;
}

std::vector<std::shared_ptr<Window>> App::windows() const {
    std::lock_guard lock(windows_mutex_);
    return windows_;
}

void App::deliver(const std::shared_ptr<Window>& w, const std::vector<std::string_view>& texts) {
    WebKitWebView* view = w->web_view();
    if (view == nullptr) return;
    // Events carry the user's data: only the application's own page gets them.
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr || !Router::is_own_page(uri)) return;
    codec::Writer events;
    events.begin_array();
    for (auto text : texts) events.string(text);
    events.end_array();
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert_value(&dict, "events", g_variant_new_string(events.take().c_str()));
    GVariant* args = g_variant_ref_sink(g_variant_dict_end(&dict));
    webkit_web_view_call_async_javascript_function(view, kEventScript, -1, args, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr);
    g_variant_unref(args);
}

void App::queue_event(std::optional<std::string> label, std::string_view event, std::string payload_json) {
    Life::Pending pending{std::move(label), valid_utf8(std::string(event)), valid_utf8(std::move(payload_json))};
    bool first = false;
    {
        std::lock_guard lock(life_->outbox_mutex);
        if (!life_->open) {
            life_->outbox.emplace_back();
            life_->open = first = true;
        }
        life_->outbox.back().push_back(std::move(pending));
    }
    // Outside the lock: on the main thread the delivery runs at once. Each
    // batch has one, and each delivers the oldest batch, so all go in order.
    if (first) post_to_main([life = life_] { flush_events(life); });
}

void App::flush_events(const std::shared_ptr<Life>& life) {
    std::vector<Life::Pending> pending;
    {
        std::lock_guard lock(life->outbox_mutex);
        if (life->outbox.empty()) return;
        pending.swap(life->outbox.front());
        life->outbox.pop_front();
        if (life->outbox.empty()) life->open = false;
    }
    App* app = life->app.load();
    if (app == nullptr) return;
    for (const auto& w : app->windows()) {
        std::vector<std::string_view> texts;
        std::size_t bytes = 0;
        for (const auto& p : pending) {
            if (p.label && *p.label != w->label()) continue;
            if (texts.size() >= 2 * kBatchEvents || (bytes > 0 && bytes + p.payload.size() > kBatchBytes)) {
                app->deliver(w, texts);
                texts.clear();
                bytes = 0;
            }
            texts.push_back(p.event);
            texts.push_back(p.payload);
            bytes += p.event.size() + p.payload.size();
        }
        if (!texts.empty()) app->deliver(w, texts);
    }
}

void App::emit(std::string_view event, std::string payload_json) { queue_event(std::nullopt, event, std::move(payload_json)); }

void App::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
    queue_event(std::string(label), event, std::move(payload_json));
}

}  // namespace shell
