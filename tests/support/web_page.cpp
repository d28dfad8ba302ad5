/*
 * Turns the web view's asynchronous calls into blocking ones by running the default GLib main loop
 * while a test waits. Scripts go through `run_js`; the value and polling helpers build on it and
 * so pass on its "error: …" texts as ordinary results.
 */
#include "support/web_page.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace support {

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // Does not block when nothing is pending, so the timeout is still checked on a quiet loop;
        // the short sleep keeps it from using a whole core.
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string run_js(WebKitWebView* view, const std::string& body) {
    // Shared with the callback: an answer after the wait gave up lands here
    // rather than in a returned frame.
    struct Out {
        bool done = false;
        std::string text;
    };
    auto out = std::make_shared<Out>();
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
            // Takes over the heap-allocated pointer passed as user data, so it is freed on both
            // the error and the value path.
            std::unique_ptr<std::shared_ptr<Out>> held(static_cast<std::shared_ptr<Out>*>(data));
            Out& o = **held;
            GError* error = nullptr;
            JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &error);
            if (!v) {
                o.text = std::string("error: ") + (error ? error->message : "?");
                g_clear_error(&error);
            } else {
                char* json = jsc_value_to_json(v, 0);
                o.text = json ? json : "undefined";
                g_free(json);
                g_object_unref(v);
            }
            o.done = true;
        },
        new std::shared_ptr<Out>(out));
    if (!spin_until([&] { return out->done; })) return "error: timed out";
    return out->text;
}

std::string page_value(WebKitWebView* view, const std::string& expr) { return run_js(view, "return " + expr + ";"); }

bool page_shows(WebKitWebView* view, const std::string& expr, const std::string& expected,
                std::chrono::milliseconds timeout) {
    std::string last;
    // Compared as JSON text, so a string needs its quotes: "\"ready\"". Each round may itself wait
    // up to `kPageDeadline` for its script, so a shorter timeout can be overrun.
    bool ok = spin_until([&] { return (last = page_value(view, expr)) == expected; }, timeout);
    if (!ok) ADD_FAILURE() << expr << " gave " << last << ", expected " << expected;
    return ok;
}

void add_start_script_and_reload(WebKitWebView* view, const char* script) {
    WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view);
    WebKitUserScript* s = webkit_user_script_new(script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    // Must precede the reload, since scripts are injected only as a document loads. The manager
    // keeps its own reference.
    webkit_user_content_manager_add_script(ucm, s);
    webkit_user_script_unref(s);
    webkit_web_view_reload(view);
}

}  // namespace support
