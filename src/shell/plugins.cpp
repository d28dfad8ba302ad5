#include "shell/plugins.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <fmt/format.h>

#include "codec/record.hpp"
#include "logging/log.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell_internal.hpp"
#include "util/text.hpp"

namespace shell {
namespace {

constexpr std::string_view kLog = "tallowmere::shell::plugins";

std::string str_arg(const codec::Value& args, std::string_view key, std::string fallback = {}) {
    const codec::Value* v = args.find(key);
    return v != nullptr && v->is_string() ? v->text : fallback;
}

struct LaunchReply {
    Reply reply;
};

void on_launched(GObject*, GAsyncResult* res, gpointer data) {
    std::unique_ptr<LaunchReply> r(static_cast<LaunchReply*>(data));
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(res, &error)) {
        std::string msg = error ? error->message : "unknown error";
        g_clear_error(&error);
        logx::warn(kLog, "Failed to open a URL: {}", msg);
        if (r) r->reply.err(fmt::format("Failed to open URL: {}", msg));
        return;
    }
    if (r) r->reply.ok_null();
}

void launch(std::string url, Reply reply) {
    post_to_main([url = std::move(url), reply = std::move(reply)] {
        GAppLaunchContext* context = internal::launch_context();
        g_app_info_launch_default_for_uri_async(url.c_str(), context, nullptr, on_launched, new LaunchReply{reply});
        g_object_unref(context);
    });
}

// A value of a desktop entry's Exec key that runs `path` with the URL.
std::expected<std::string, std::string> exec_line(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '\n' || c == '\r' || c == '\0') return std::unexpected(std::string("executable path holds a line break"));
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += "\" %u";
    // The key's value is itself an escaped string.
    std::string out;
    for (char c : quoted) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Rounds of percent-decoding a URL is read through at most: no link is
// encoded more than a few times, and each round reads the whole text.
constexpr int kMaxDecodings = 8;

// `s` percent-decoded until no escape is left ("%2561" is "a"); nothing
// when an escape is malformed or stands for a NUL byte, or after
// kMaxDecodings rounds that each changed something.
std::optional<std::string> decode_fully(std::string s) {
    for (int round = 0;; ++round) {
        char* decoded = g_uri_unescape_string(s.c_str(), nullptr);
        if (!decoded) return std::nullopt;
        std::string next = decoded;
        g_free(decoded);
        if (next == s) return s;  // each round that changes something shortens the text
        if (round == kMaxDecodings) return std::nullopt;
        s = std::move(next);
    }
}

// The ordinary parameters of a mailto URL. Mail clients act on others too:
// some attach the local file an "attach" or "attachment" parameter names.
bool ordinary_mailto_parameter(std::string_view piece) {
    std::string name = util::ascii_lower(piece.substr(0, piece.find('=')));
    return name == "to" || name == "cc" || name == "bcc" || name == "subject" || name == "body";
}

// Whether one reading of a mailto URL names a parameter other than the
// ordinary ones. Its query starts at the first '?' and is split at '&',
// ';' and every further '?' (a client may split there too). A piece with a
// '=' must name an ordinary parameter (the name read fully decoded); so
// must a bare one in the URL as written, before any further '?' ("?attach"
// alone). Elsewhere a bare piece is text that held an escaped separator
// ("Q%26A"), harmless.
bool reading_has_other_parameters(std::string_view reading, bool as_written) {
    const size_t query = reading.find('?');
    if (query == std::string_view::npos) return false;
    bool first_part = true;
    for (std::string_view part : util::split(reading.substr(query + 1), '?')) {
        for (std::string_view piece : util::split_any(part, "&;")) {
            if (piece.empty()) continue;
            const size_t eq = piece.find('=');
            if (eq == std::string_view::npos && !(as_written && first_part)) continue;
            auto name = decode_fully(std::string(piece.substr(0, eq)));
            if (!name || !ordinary_mailto_parameter(*name)) return true;
        }
        first_part = false;
    }
    return false;
}

// Whether a mailto URL carries a parameter other than the ordinary ones in
// any way a mail client may read it: as written, and after each round of
// percent-decoding until nothing changes (a client may decode before it
// splits: "a@b.c%3Fattach=/x", "subject=x%26attach%3D/x"), with its query
// split at every '?' ("body=a?attach=/x"). A URL that cannot be decoded
// fully is refused: a lenient client could still read a parameter from it.
bool mailto_has_other_parameters(std::string_view url) {
    if (util::ascii_lower(url.substr(0, 7)) != "mailto:") return false;
    std::string reading(url.substr(7));
    for (int round = 0;; ++round) {
        if (reading_has_other_parameters(reading, round == 0)) return true;
        char* decoded = g_uri_unescape_string(reading.c_str(), nullptr);
        if (!decoded) return true;
        std::string next = decoded;
        g_free(decoded);
        if (next == reading) return false;
        if (round == kMaxDecodings) return true;
        reading = std::move(next);
    }
}

}  // namespace

std::string current_executable() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

// ---------------------------------------------------------------- opener

std::expected<void, std::string> OpenerPlugin::check_url(const Capability& cap, std::string_view url) {
    bool clean = !url.empty() && std::none_of(url.begin(), url.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
    });
    std::string u(url);
    if (!clean || !g_uri_is_valid(u.c_str(), G_URI_FLAGS_NONE, nullptr) || !opener_allows(cap, url) ||
        mailto_has_other_parameters(url))
        return std::unexpected(fmt::format("Not allowed to open url {}", url));
    return {};
}

std::expected<void, std::string> OpenerPlugin::check_path(const Capability& cap, std::string_view path) {
    std::string p(path);
    bool allowed = false;
    if (!p.empty() && std::filesystem::path(p).is_absolute()) {
        GFile* file = g_file_new_for_path(p.c_str());
        char* uri = g_file_get_uri(file);
        allowed = opener_allows(cap, path) || (uri && opener_allows(cap, uri));
        g_free(uri);
        g_object_unref(file);
    }
    if (!allowed) return std::unexpected(fmt::format("Not allowed to open path {}", path));
    return {};
}

std::expected<void, std::string> OpenerPlugin::open_url(const App& app, std::string_view url) {
    if (auto ok = check_url(app.context().capability, url); !ok) return ok;
    launch(std::string(url), Reply{});
    return {};
}

void OpenerPlugin::install(App& app) {
    App* a = &app;
    app.router().add_operation("plugin:opener|open_url", [a](const Invocation& inv) {
        std::string url = str_arg(inv.args, "url");
        if (const codec::Value* with = inv.args.find("with"); with != nullptr && !with->is_null())
            return inv.reply.err("Opening a URL with a chosen program is not supported");
        if (auto ok = check_url(a->context().capability, url); !ok) return inv.reply.err(ok.error());
        launch(url, inv.reply);
    });
    app.router().add_operation("plugin:opener|reveal_item_in_dir", [a](const Invocation& inv) {
        std::string path = str_arg(inv.args, "path");
        // the page names the path: only what the opener's scope allows
        if (auto ok = check_path(a->context().capability, path); !ok) return inv.reply.err(ok.error());
        std::error_code ec;
        std::filesystem::path p(path);
        // check_path took only absolute paths
        if (!std::filesystem::exists(p, ec))
            return inv.reply.err(fmt::format("Path {} does not exist", path));
        // Shows the folder that holds the item.
        GFile* dir = g_file_new_for_path(p.parent_path().c_str());
        char* uri = g_file_get_uri(dir);
        launch(uri, inv.reply);
        g_free(uri);
        g_object_unref(dir);
    });
}

// ---------------------------------------------------------------- global shortcut

struct GlobalShortcutPlugin::Forwarder final : ShortcutRegistrar {
    mutable std::mutex mutex;
    std::shared_ptr<ShortcutRegistrar> service;

    std::shared_ptr<ShortcutRegistrar> get() const {
        std::lock_guard lock(mutex);
        return service;
    }
    std::expected<void, std::string> register_shortcut(const Accelerator& combination, HotkeyHandler handler) override {
        auto s = get();
        if (!s) return std::unexpected(std::string("the global shortcut service is not running"));
        return s->register_shortcut(combination, std::move(handler));
    }
    std::expected<void, std::string> unregister_all() override {
        auto s = get();
        if (!s) return std::unexpected(std::string("the global shortcut service is not running"));
        return s->unregister_all();
    }
};

GlobalShortcutPlugin::GlobalShortcutPlugin(ServiceStarter start_service)
    : start_service_(std::move(start_service)), forwarder_(std::make_shared<Forwarder>()), registrar_(forwarder_) {}

void GlobalShortcutPlugin::set_service(std::shared_ptr<ShortcutRegistrar> service) {
    {
        std::lock_guard lock(forwarder_->mutex);
        std::swap(forwarder_->service, service);
    }
    // The old service ends here, outside the lock: stopping waits for its
    // thread, whose handler may be using the forwarder.
}

void GlobalShortcutPlugin::stopping(App&) { set_service(nullptr); }

bool GlobalShortcutPlugin::has_service() const { return forwarder_->get() != nullptr; }

void GlobalShortcutPlugin::started(App&, const std::vector<std::string>&) {
    if (has_service() || !start_service_) return;
    auto service = start_service_();
    if (!service) {
        logx::warn(kLog, "Global shortcut service unavailable: {}", service.error());
        return;
    }
    set_service(std::move(*service));
}

// ---------------------------------------------------------------- dialog

void DialogPlugin::confirm(Window* parent, const ConfirmOptions& o, std::function<void(bool)> done) {
    GtkMessageType type = o.kind == "warning" ? GTK_MESSAGE_WARNING
                          : o.kind == "error" ? GTK_MESSAGE_ERROR
                                              : GTK_MESSAGE_QUESTION;
    GtkWindow* owner = parent ? parent->gtk_window() : nullptr;
    GtkWidget* d = gtk_message_dialog_new(owner, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          type, GTK_BUTTONS_NONE, "%s", o.message.c_str());
    if (!o.title.empty()) gtk_window_set_title(GTK_WINDOW(d), o.title.c_str());
    gtk_dialog_add_button(GTK_DIALOG(d), o.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(d), o.ok_label.c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    // Above an always-on-top window, or it would open behind it.
    if (parent && parent->is_always_on_top().value_or(false)) gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
    auto* cb = new std::function<void(bool)>(std::move(done));
    g_signal_connect_data(
        d, "response",
        G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
            auto* f = static_cast<std::function<void(bool)>*>(data);
            bool yes = response == GTK_RESPONSE_OK;
            gtk_widget_destroy(GTK_WIDGET(dialog));
            if (*f) {
                auto call = std::move(*f);
                *f = nullptr;
                call(yes);
            }
        }),
        cb,
        +[](gpointer data, GClosure*) {
            // Destroyed without an answer (e.g. with its parent): a refusal.
            auto* f = static_cast<std::function<void(bool)>*>(data);
            if (*f) (*f)(false);
            delete f;
        },
        GConnectFlags(0));
    gtk_widget_show(d);
}

void DialogPlugin::install(App& app) {
    app.router().add_operation("plugin:dialog|confirm", [](const Invocation& inv) {
        const codec::Value& args = inv.args;
        ConfirmOptions o;
        o.message = str_arg(args, "message");
        o.title = str_arg(args, "title");
        o.ok_label = str_arg(args, "okLabel", "Ok");
        o.cancel_label = str_arg(args, "cancelLabel", "Cancel");
        o.kind = str_arg(args, "kind", "info");
        Reply reply = inv.reply;
        confirm(inv.window.get(), o, [reply](bool yes) { reply.ok(yes ? "true" : "false"); });
    });
}

// ---------------------------------------------------------------- deep link

DeepLinkPlugin::DeepLinkPlugin(std::filesystem::path data_dir, std::filesystem::path config_dir)
    : data_dir_(std::move(data_dir)), config_dir_(std::move(config_dir)) {}

void DeepLinkPlugin::install(App& app) {
    app.router().add_operation("plugin:deep-link|get_current", [this](const Invocation& inv) {
        auto links = current();
        if (!links) return inv.reply.ok_null();
        inv.reply.ok(codec::to_json(*links));
    });
}

std::vector<std::string> DeepLinkPlugin::links_in(const std::vector<std::string>& schemes,
                                                  const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (size_t i = 1; i < args.size(); ++i) {
        for (const auto& s : schemes) {
            if (args[i].size() > s.size() + 1 && args[i].compare(0, s.size(), s) == 0 && args[i][s.size()] == ':') {
                out.push_back(args[i]);
                break;
            }
        }
    }
    return out;
}

std::optional<std::vector<std::string>> DeepLinkPlugin::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

void DeepLinkPlugin::started(App& app, const std::vector<std::string>& args) {
    auto links = links_in(app.context().deep_link.schemes, args);
    std::lock_guard lock(mutex_);
    if (!links.empty()) current_ = std::move(links);
}

void DeepLinkPlugin::second_launch(App& app, const std::vector<std::string>& args, const std::string&) {
    auto links = links_in(app.context().deep_link.schemes, args);
    if (links.empty()) return;
    {
        std::lock_guard lock(mutex_);
        current_ = links;
    }
    app.emit(kNewUrlEvent, codec::to_json(links));
}

std::expected<void, std::string> DeepLinkPlugin::register_all(const App& app, const std::string& executable) {
    const auto& ctx = app.context();
    if (ctx.deep_link.schemes.empty()) return {};
    std::string exe = executable.empty() ? current_executable() : executable;
    if (exe.empty()) return std::unexpected(std::string("cannot find the running executable"));
    auto exec = exec_line(exe);
    if (!exec) return std::unexpected(exec.error());

    std::filesystem::path data = data_dir_.empty() ? std::filesystem::path(g_get_user_data_dir()) : data_dir_;
    std::filesystem::path config = config_dir_.empty() ? std::filesystem::path(g_get_user_config_dir()) : config_dir_;
    std::filesystem::path apps = data / "applications";
    std::string file_name = ctx.package.package_name + "-handler.desktop";

    std::string mime;
    for (const auto& s : ctx.deep_link.schemes) mime += "x-scheme-handler/" + s + ";";
    std::string entry = fmt::format(
        "[Desktop Entry]\nType=Application\nName={}\nExec={}\nTerminal=false\nNoDisplay=true\nMimeType={}\n",
        ctx.package.product_name, *exec, mime);

    std::error_code ec;
    std::filesystem::create_directories(apps, ec);
    if (ec) return std::unexpected(fmt::format("cannot create {}: {}", apps.string(), ec.message()));
    std::filesystem::path desktop = apps / file_name;
    GError* error = nullptr;
    gchar* old = nullptr;
    gsize old_len = 0;
    bool same = g_file_get_contents(desktop.c_str(), &old, &old_len, nullptr) && std::string(old, old_len) == entry;
    g_free(old);
    if (!same && !g_file_set_contents(desktop.c_str(), entry.c_str(), static_cast<gssize>(entry.size()), &error)) {
        std::string msg = error->message;
        g_error_free(error);
        return std::unexpected(fmt::format("cannot write {}: {}", desktop.string(), msg));
    }

    // Make it the default handler of each scheme, keeping the rest of the list.
    std::filesystem::create_directories(config, ec);
    std::filesystem::path list = config / "mimeapps.list";
    GKeyFile* kf = g_key_file_new();
    // A list that exists but does not parse is left alone: saving over it
    // would drop the user's other defaults.
    if (!g_key_file_load_from_file(kf, list.c_str(), static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS), &error)) {
        if (!g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
            std::string msg = error->message;
            g_error_free(error);
            g_key_file_free(kf);
            return std::unexpected(fmt::format("cannot read {}: {}", list.string(), msg));
        }
        g_clear_error(&error);
    }
    for (const auto& s : ctx.deep_link.schemes)
        g_key_file_set_string(kf, "Default Applications", ("x-scheme-handler/" + s).c_str(), file_name.c_str());
    bool saved = g_key_file_save_to_file(kf, list.c_str(), &error);
    g_key_file_free(kf);
    if (!saved) {
        std::string msg = error->message;
        g_error_free(error);
        return std::unexpected(fmt::format("cannot write {}: {}", list.string(), msg));
    }

    // Refresh the desktop's cache when the tool exists; not needed otherwise.
    if (!same) {
        if (gchar* tool = g_find_program_in_path("update-desktop-database")) {
            const gchar* argv[] = {tool, apps.c_str(), nullptr};
            g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                          static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                          nullptr, nullptr, nullptr);
            g_free(tool);
        }
    }
    logx::info(kLog, "Registered the {} scheme(s) with the desktop", mime);
    return {};
}

}  // namespace shell
