// A channel into the page, in the test-endpoint variant of the app only
// (never in a shipped program): when TALLOWMERE_TEST_PAGE_PROBE names a path,
// the app listens there on a Unix socket. Each line received, "<id> <body>",
// runs in the main window's page as the body of an async function, and its
// answer goes back on the same connection as one line: "<id> ok <JSON>" or
// "<id> err <text>". End-to-end tests and benchmarks use it to ask the page
// things no pixel shows, and to time how soon it answers.
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "logging/log.hpp"
#include "shell/app.hpp"
#include "shell/test_hooks.hpp"

namespace shell::test_hooks {
namespace {

constexpr std::string_view kLog = "tallowmere::shell::probe";

// Held by its read loop and by each call still running in the page.
struct Connection {
    App* app;
    GSocketConnection* socket;
    GDataInputStream* lines;
    ~Connection() {
        g_object_unref(lines);
        g_object_unref(socket);
    }
};
using ConnectionPtr = std::shared_ptr<Connection>;

struct Call {
    ConnectionPtr connection;
    std::string id;
};

void answer(const ConnectionPtr& c, const std::string& id, bool ok, std::string text) {
    for (char& ch : text)
        if (ch == '\n' || ch == '\r') ch = ' ';
    const std::string line = id + (ok ? " ok " : " err ") + text + "\n";
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(c->socket));
    g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr);
}

void on_result(GObject* view, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<Call*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value == nullptr) {
        answer(call->connection, call->id, false, error ? error->message : "no value");
        g_clear_error(&error);
    } else {
        char* json = jsc_value_to_json(value, 0);
        answer(call->connection, call->id, true, json ? json : "null");
        g_free(json);
        g_object_unref(value);
    }
    delete call;
}

void read_next(ConnectionPtr* c);

void on_line(GObject* stream, GAsyncResult* result, gpointer data) {
    auto* loop = static_cast<ConnectionPtr*>(data);
    gsize length = 0;
    char* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(stream), result, &length, nullptr);
    if (line == nullptr) {
        delete loop;
        return;
    }
    const ConnectionPtr& c = *loop;
    const std::string text(line, length);
    g_free(line);
    const auto space = text.find(' ');
    const std::string id = text.substr(0, space);
    const std::string body = space == std::string::npos ? std::string() : text.substr(space + 1);
    const auto windows = c->app->windows();
    WebKitWebView* view = windows.empty() ? nullptr : windows.front()->web_view();
    if (view == nullptr) {
        answer(c, id, false, "no page");
    } else {
        webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                       on_result, new Call{c, id});
    }
    read_next(loop);
}

void read_next(ConnectionPtr* loop) {
    g_data_input_stream_read_line_async((*loop)->lines, G_PRIORITY_DEFAULT, nullptr, on_line, loop);
}

gboolean on_incoming(GSocketService*, GSocketConnection* socket, GObject*, gpointer data) {
    auto* lines = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(socket)));
    read_next(new ConnectionPtr(new Connection{static_cast<App*>(data), G_SOCKET_CONNECTION(g_object_ref(socket)), lines}));
    return TRUE;
}

}  // namespace

void start_page_probe(App& app) {
    const char* path = std::getenv("TALLOWMERE_TEST_PAGE_PROBE");
    if (path == nullptr || *path == '\0') return;
    GSocketService* service = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(path);
    GError* error = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error)) {
        logx::error(kLog, "The page probe cannot listen at {}: {}", path, error->message);
        g_clear_error(&error);
        g_object_unref(service);
    } else {
        g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), &app);
        g_socket_service_start(service);
        logx::info(kLog, "The page probe listens at {}", path);
    }
    g_object_unref(address);
}

}  // namespace shell::test_hooks
