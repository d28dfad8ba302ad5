/*
 * Takes a screenshot through the desktop portal by turning its asynchronous D-Bus exchange into
 * one blocking call. The method call returns only a request handle; the outcome arrives later as a
 * Response signal, which fills an Answer on the caller's stack. A private main context, installed
 * before the subscription is made, receives that signal and the timeout, and the loop turns it
 * until one of them sets its flag. The signal then yields a file URI, whose file is read into
 * memory and deleted.
 */
#include "capture/portal.hpp"

#include <unistd.h>

#include <gio/gio.h>

#include <atomic>
#include <cstdio>

#include <fmt/format.h>

#include "util/file.hpp"
#include "util/text.hpp"

namespace capture {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// Written by the two callbacks and polled by the wait loop in portal_screenshot. The non-zero
// default response means an untouched Answer never looks like success.
struct Answer {
    bool done = false;
    bool timed_out = false;
    uint32_t response = 2;
    std::string uri;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                 gpointer data) {
    auto* answer = static_cast<Answer*>(data);
    // A signal of another shape leaves done false, so the wait goes on until a proper answer or
    // the timeout.
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
    guint32 response = 2;
    GVariant* results = nullptr;
    g_variant_get(params, "(u@a{sv})", &response, &results);
    answer->response = response;
    const gchar* uri = nullptr;
    // "&s" borrows the string from results, so it has to be copied into the Answer before the
    // unref below.
    if (results && g_variant_lookup(results, "uri", "&s", &uri) && uri) answer->uri = uri;
    if (results) g_variant_unref(results);
    answer->done = true;
}

gboolean on_timeout(gpointer data) {
    static_cast<Answer*>(data)->timed_out = true;
    return G_SOURCE_REMOVE;
}

// Takes ownership of err and frees it; a null err gives a generic text.
std::string take_error(GError* err) {
    std::string text = err && err->message ? err->message : "unknown error";
    if (err) g_error_free(err);
    return text;
}

// The request object path the portal will use for our token.
std::string request_path(GDBusConnection* bus, const std::string& token) {
    // A unique name such as ":1.42" becomes "1_42", so the path ends in "/request/1_42/" plus the
    // token.
    std::string sender = g_dbus_connection_get_unique_name(bus) ? g_dbus_connection_get_unique_name(bus) : "";
    if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.') c = '_';
    return fmt::format("{}/request/{}/{}", kPortalPath, sender, token);
}

class ContextScope {
public:
    // GDBus delivers a signal to the context that was thread-default when it was subscribed, so
    // this push must come before any subscription.
    ContextScope() : ctx_(g_main_context_new()) { g_main_context_push_thread_default(ctx_); }
    ~ContextScope() {
        // Let pending callbacks of this context run down before it goes.
        while (g_main_context_iteration(ctx_, FALSE)) {
        }
        g_main_context_pop_thread_default(ctx_);
        g_main_context_unref(ctx_);
    }
    GMainContext* get() const { return ctx_; }

private:
    GMainContext* ctx_;
};

}  // namespace

std::expected<std::string, std::string> portal_screenshot(std::chrono::milliseconds timeout) {
    static std::atomic<unsigned> counter{0};
    ContextScope scope;

    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) return std::unexpected("cannot reach the session bus: " + take_error(err));

    Answer answer;
    // Process id plus counter gives each call its own token, and so its own request path.
    const std::string token = fmt::format("tallowmere_{}_{}", getpid(), counter++);
    std::string path = request_path(bus, token);
    // Subscribe before calling so a quick answer is not missed; only the
    // portal's own name may answer.
    guint sub = g_dbus_connection_signal_subscribe(bus, kPortalName, "org.freedesktop.portal.Request", "Response",
                                                   path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response,
                                                   &answer, nullptr);

    // g_variant_new consumes the builder and the call takes the floating result, so neither is
    // freed here.
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(FALSE));
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kPortalName, kPortalPath, "org.freedesktop.portal.Screenshot", "Screenshot",
        g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
        static_cast<int>(timeout.count()), nullptr, &err);
    if (!reply) {
        g_dbus_connection_signal_unsubscribe(bus, sub);
        g_object_unref(bus);
        return std::unexpected("screenshot portal call failed: " + take_error(err));
    }
    const gchar* handle = nullptr;
    // "&o" points into reply, which must therefore outlive the copy into path.
    g_variant_get(reply, "(&o)", &handle);
    if (handle && path != handle && !answer.done) {
        // Older portals choose their own path.
        g_dbus_connection_signal_unsubscribe(bus, sub);
        path = handle;
        sub = g_dbus_connection_signal_subscribe(bus, kPortalName, "org.freedesktop.portal.Request", "Response",
                                                 path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response,
                                                 &answer, nullptr);
    }
    g_variant_unref(reply);

    // Attached by hand because g_timeout_add would use the default context, which this loop does
    // not run.
    GSource* timer = g_timeout_source_new(static_cast<guint>(timeout.count()));
    g_source_set_callback(timer, on_timeout, &answer, nullptr);
    g_source_attach(timer, scope.get());
    while (!answer.done && !answer.timed_out) g_main_context_iteration(scope.get(), TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    g_dbus_connection_signal_unsubscribe(bus, sub);
    g_object_unref(bus);

    // Tested before the response code, whose default of 2 would turn a timeout into a portal
    // failure.
    if (!answer.done) return std::unexpected(std::string("screenshot portal did not answer in time"));
    if (answer.response == 1) return std::unexpected(std::string("screenshot was cancelled"));
    if (answer.response != 0)
        return std::unexpected(fmt::format("screenshot portal failed (response {})", answer.response));
    if (answer.uri.empty()) return std::unexpected(std::string("screenshot portal gave no file"));

    gchar* file = g_filename_from_uri(answer.uri.c_str(), nullptr, &err);
    if (!file) return std::unexpected("screenshot portal gave an unusable file address: " + take_error(err));
    std::string filename = file;
    g_free(file);
    auto bytes = util::read_file(filename);
    if (!bytes) return std::unexpected(fmt::format("cannot read the screenshot file: {}", util::os_error(bytes.error())));
    // Reached only after a successful read; if reading fails, the file stays on disk.
    std::remove(filename.c_str());
    return std::move(*bytes);
}

}  // namespace capture
