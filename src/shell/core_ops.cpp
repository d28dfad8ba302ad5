// The shell's own operations that the page may call: app, event, window and
// webview modules. Each runs on the main thread and answers at once.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>

#include <fmt/format.h>

#include "codec/json.hpp"
#include "codec/record.hpp"
#include "shell/app.hpp"
#include "shell/shell_internal.hpp"
#include "shell/window_records.hpp"

namespace shell::internal {
namespace {

using codec::Value;

// Wraps a plain value as a successful JSON reply. Results of window calls pick the more
// specialised overload below, which ends up here once the value is unwrapped.
template <class T>
void answer(const Reply& r, const T& value) {
    r.ok(codec::to_json(value));
}

// Turns a window call's result into exactly one reply: its error, null for a success without a
// value, or the value itself. The choice has to be made at compile time because a void result has
// nothing to unwrap.
template <class T>
void answer(const Reply& r, const WinResult<T>& res) {
    if (!res) return r.err(res.error());
    if constexpr (std::is_void_v<T>)
        r.ok_null();
    else
        answer(r, *res);
}

// Operations on the calling window.
using WindowOp = std::function<void(Window&, const Value& args, const Reply&)>;

// Registers a handler that runs only when the call comes with a window, which is why the
// operations can take a plain reference. The name given here is the part after "plugin:window|"
// and must also be in the grant table for is_allowed to accept it.
void add_window_op(App& app, const std::string& name, WindowOp op) {
    app.router().add_operation("plugin:window|" + name, [op = std::move(op)](const Invocation& inv) {
        if (!inv.window) return inv.reply.err("window not found");
        op(*inv.window, inv.args, inv.reply);
    });
}

// A required integer argument (a number rounded to the nearest integer), or nothing.
std::optional<int> int_arg(const Value& args, std::string_view key) {
    const Value* v = args.find(key);
    if (v == nullptr) return std::nullopt;
    double d = 0;
    // All three number kinds go through double, so 3 and 3.0 give the same result. A number sent
    // as text is not converted and counts as missing.
    switch (v->kind) {
        case codec::Kind::Int: d = static_cast<double>(v->i); break;
        case codec::Kind::UInt: d = static_cast<double>(v->u); break;
        case codec::Kind::Float: d = v->f; break;
        default: return std::nullopt;
    }
    if (d < -1e9 || d > 1e9) return std::nullopt;
    // The cast cuts towards zero, so half is added away from zero first: 2.5 becomes 3, 2.4
    // becomes 2 and -2.5 becomes -3.
    return static_cast<int>(d >= 0 ? d + 0.5 : d - 0.5);
}

// A text argument, or nothing when it is missing or not a text.
std::optional<std::string> text_arg(const Value& args, std::string_view key) {
    const Value* v = args.find(key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->text;
}

bool valid_event_name(const std::string& name) {
    // all_of is true for an empty range, so the empty name needs its own refusal.
    if (name.empty()) return false;
    // The test goes byte by byte over ASCII ranges, so accented letters, spaces and dots fail:
    // "app:ready" passes, "app.ready" does not.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
               c == ':' || c == '_';
    });
}

// On a bad name this sends the error reply itself, so a caller that gets nothing must return
// without replying again.
std::optional<std::string> event_arg(const Value& args, const Reply& r) {
    auto event = text_arg(args, "event");
    if (!event || !valid_event_name(*event)) {
        r.err("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`");
        return std::nullopt;
    }
    return event;
}

// A missing payload becomes the JSON text null, so emit still receives valid JSON.
std::string payload_text(const Value& args) {
    const Value* payload = args.find("payload");
    return payload ? codec::to_text(*payload) : std::string("null");
}

}  // namespace

// The handlers keep a raw pointer to the application, whose own router stores them, so they must
// not be copied to anything that outlives it. Operations that need the calling window go through
// add_window_op; the rest use add and look at the invocation themselves.
void register_core_operations(App& app) {
    App* a = &app;
    auto add = [a](const std::string& name, OperationHandler h) { a->router().add_operation(name, std::move(h)); };

    // ---- app ----
    add("plugin:app|version", [a](const Invocation& inv) { answer(inv.reply, a->context().package.version); });
    add("plugin:app|name", [a](const Invocation& inv) { answer(inv.reply, a->context().package.product_name); });
    add("plugin:app|identifier",
        [a](const Invocation& inv) { answer(inv.reply, a->context().package.identifier); });
    // The bundle type is answered as null, which is a success and not an error.
    add("plugin:app|bundle_type", [](const Invocation& inv) { inv.reply.ok_null(); });
    add("plugin:app|shell_version", [](const Invocation& inv) {
        // These functions report the library loaded at run time, which may be newer than the
        // headers used for the build.
        answer(inv.reply, fmt::format("WebKitGTK {}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                                      webkit_get_micro_version()));
    });

    // ---- event ----
    // Listener ids the page gets back; the page keeps its own listeners.
    auto next_listener = std::make_shared<std::atomic<int>>(1);
    // The counter is shared with the handler and so lives as long as it does. Ids start at 1 and
    // run across all pages: the first two calls get 1 and 2, whichever windows they come from. The
    // event name is checked but not stored.
    add("plugin:event|listen", [next_listener](const Invocation& inv) {
        if (!event_arg(inv.args, inv.reply)) return;
        answer(inv.reply, next_listener->fetch_add(1));
    });
    // Only the event name is checked; no id is read, because nothing was recorded when listening
    // began.
    add("plugin:event|unlisten", [](const Invocation& inv) {
        if (!event_arg(inv.args, inv.reply)) return;
        inv.reply.ok_null();
    });
    add("plugin:event|emit", [a](const Invocation& inv) {
        auto event = event_arg(inv.args, inv.reply);
        if (!event) return;
        // emit does not wait for pages, so the null reply means the event was accepted, not that a
        // page has received it.
        a->emit(*event, payload_text(inv.args));
        inv.reply.ok_null();
    });
    add("plugin:event|emit_to", [a](const Invocation& inv) {
        auto event = event_arg(inv.args, inv.reply);
        if (!event) return;
        std::string label;
        // The target may be a text, "main", or an object with a label, {"label": "main"}. Other
        // shapes leave the label empty and are refused below. Whether a window has that label is
        // not checked here.
        if (const Value* t = inv.args.find("target")) {
            if (t->is_string())
                label = t->text;
            else if (t->is_object())
                label = text_arg(*t, "label").value_or("");
        }
        if (label.empty()) return inv.reply.err("emit_to needs a target window label");
        a->emit_to(label, *event, payload_text(inv.args));
        inv.reply.ok_null();
    });

    // ---- window ----
    add_window_op(app, "show", [](Window& w, const Value&, const Reply& r) { answer(r, w.show()); });
    add_window_op(app, "minimize", [](Window& w, const Value&, const Reply& r) { answer(r, w.minimize()); });
    add_window_op(app, "close", [](Window& w, const Value&, const Reply& r) {
        // Answer first: the page goes away with the window.
        r.ok_null();
        // The reply has already gone out, so the outcome of closing cannot be reported to the
        // page.
        w.close();
    });
    add_window_op(app, "start_dragging",
                  [](Window& w, const Value&, const Reply& r) { answer(r, w.start_dragging()); });
    add_window_op(app, "internal_toggle_maximize",
                  [](Window& w, const Value&, const Reply& r) { answer(r, w.toggle_maximize()); });
    add_window_op(app, "set_always_on_top", [](Window& w, const Value& args, const Reply& r) {
        const Value* on = args.find("value");
        // Only a real boolean is taken; 1 or "true" gets the error and the window is left as it
        // was.
        if (on == nullptr || on->kind != codec::Kind::Bool) return r.err("set_always_on_top needs a boolean `value`");
        answer(r, w.set_always_on_top(on->boolean));
    });
    add_window_op(app, "set_position", [](Window& w, const Value& args, const Reply& r) {
        auto x = int_arg(args, "x"), y = int_arg(args, "y");
        // These test whether a number was given, not whether it is zero, so a move to 0, 0 is
        // valid. Both must be present before anything moves.
        if (!x || !y) return r.err("set_position needs numbers `x` and `y`");
        // A missing unit compares unequal to the text, so physical pixels are the default, as they
        // are for any unit other than "logical".
        bool logical = text_arg(args, "unit") == "logical";
        answer(r, logical ? w.set_position(*x, *y) : w.set_position_physical(*x, *y));
    });
    add_window_op(app, "scale_factor", [](Window& w, const Value&, const Reply& r) { answer(r, w.scale_factor()); });
    add_window_op(app, "outer_position",
                  [](Window& w, const Value&, const Reply& r) { answer(r, w.outer_position_physical()); });
    add_window_op(app, "inner_position",
                  [](Window& w, const Value&, const Reply& r) { answer(r, w.inner_position_physical()); });
    add_window_op(app, "outer_size",
                  [](Window& w, const Value&, const Reply& r) { answer(r, w.outer_size_physical()); });
    add_window_op(app, "inner_size",
                  [](Window& w, const Value&, const Reply& r) { answer(r, w.inner_size_physical()); });
    add_window_op(app, "current_monitor",
                  [](Window& w, const Value&, const Reply& r) { answer(r, w.current_monitor()); });
    add_window_op(app, "primary_monitor",
                  [](Window& w, const Value&, const Reply& r) { answer(r, w.primary_monitor()); });
    add_window_op(app, "available_monitors",
                  [](Window& w, const Value&, const Reply& r) { answer(r, w.available_monitors()); });
    // Unlike set_position, this reads no unit; the rounded numbers are passed on as they are.
    add_window_op(app, "monitor_from_point", [](Window& w, const Value& args, const Reply& r) {
        auto x = int_arg(args, "x"), y = int_arg(args, "y");
        if (!x || !y) return r.err("monitor_from_point needs numbers `x` and `y`");
        answer(r, w.monitor_from_point(*x, *y));
    });
    add_window_op(app, "cursor_position",
                  [](Window& w, const Value&, const Reply& r) { answer(r, w.cursor_position()); });
    add_window_op(app, "is_visible", [](Window& w, const Value&, const Reply& r) { answer(r, w.is_visible()); });
    add_window_op(app, "is_minimized", [](Window& w, const Value&, const Reply& r) { answer(r, w.is_minimized()); });
    add_window_op(app, "is_maximized", [](Window& w, const Value&, const Reply& r) { answer(r, w.is_maximized()); });
    add_window_op(app, "is_focused", [](Window& w, const Value&, const Reply& r) { answer(r, w.is_focused()); });
    add_window_op(app, "is_always_on_top",
                  [](Window& w, const Value&, const Reply& r) { answer(r, w.is_always_on_top()); });
    add_window_op(app, "title", [](Window& w, const Value&, const Reply& r) { answer(r, w.title()); });
    // Attributes fixed by the toolkit window's state.
    auto flag = [](auto pick) {
        // The getter is copied into the returned handler because flag's own parameter is gone by
        // the time a page calls.
        return [pick](Window& w, const Value&, const Reply& r) {
            GtkWindow* gw = w.gtk_window();
            // Checked before the getter runs, so getters can rely on a non-null window.
            if (!gw) return r.err("window is closed");
            // GTK getters return gboolean, which is an int; the cast makes the page receive true
            // or false instead of a number.
            answer(r, static_cast<bool>(pick(gw)));
        };
    };
    add_window_op(app, "is_decorated", flag([](GtkWindow* g) { return gtk_window_get_decorated(g); }));
    add_window_op(app, "is_resizable", flag([](GtkWindow* g) { return gtk_window_get_resizable(g); }));
    add_window_op(app, "is_closable", flag([](GtkWindow* g) { return gtk_window_get_deletable(g); }));
    add_window_op(app, "is_enabled", flag([](GtkWindow* g) { return gtk_widget_is_sensitive(GTK_WIDGET(g)); }));
    // Uses the same getter as is_resizable, so the two answers agree.
    add_window_op(app, "is_maximizable", flag([](GtkWindow* g) { return gtk_window_get_resizable(g); }));
    // True for any open window; a closed one still gets the error from flag.
    add_window_op(app, "is_minimizable", flag([](GtkWindow*) { return true; }));
    add_window_op(app, "is_fullscreen", flag([](GtkWindow* g) {
                      // The GDK window exists only once the widget is realised; before that the
                      // answer is false. The state is a set of bits, so the flag is masked out
                      // rather than compared.
                      GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(g));
                      return gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_FULLSCREEN);
                  }));
    add_window_op(app, "theme", [](Window&, const Value&, const Reply& r) {
        // Must be a gboolean, since g_object_get writes a whole int through the pointer. It stays
        // FALSE when there is no settings object, which gives "light". The setting belongs to the
        // application, not to the calling window.
        gboolean dark = FALSE;
        if (GtkSettings* s = gtk_settings_get_default())
            g_object_get(s, "gtk-application-prefer-dark-theme", &dark, nullptr);
        answer(r, std::string(dark ? "dark" : "light"));
    });
    add("plugin:window|get_all_windows", [a](const Invocation& inv) {
        std::vector<std::string> labels;
        // windows() returns its own list of shared pointers, so the loop works on a snapshot and
        // each window stays alive while its label is read.
        for (const auto& w : a->windows()) labels.push_back(w->label());
        answer(inv.reply, labels);
    });

    // ---- webview ----
    add("plugin:webview|get_all_webviews", [a](const Invocation& inv) {
        // Views are listed by the labels of their windows, so this gives the same answer as
        // get_all_windows.
        std::vector<std::string> labels;
        for (const auto& w : a->windows()) labels.push_back(w->label());
        answer(inv.reply, labels);
    });
    // The view is reported as filling its window: the position is fixed at 0, 0 and the size below
    // is the window's inner size.
    add("plugin:webview|webview_position", [](const Invocation& inv) { answer(inv.reply, Position{0, 0}); });
    add("plugin:webview|webview_size", [](const Invocation& inv) {
        if (!inv.window) return inv.reply.err("window not found");
        answer(inv.reply, inv.window->inner_size_physical());
    });
    add("plugin:webview|internal_toggle_devtools", [a](const Invocation& inv) {
        // Developer tools exist only where the build enables them.
        if (a->options().developer_tools && inv.window && inv.window->web_view())
            webkit_web_inspector_show(webkit_web_view_get_inspector(inv.window->web_view()));
        // The reply is null whether or not the inspector was opened, so the page cannot tell from
        // it.
        inv.reply.ok_null();
    });
}

}  // namespace shell::internal
