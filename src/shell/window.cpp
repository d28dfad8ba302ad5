/*
 * Drives a GTK 3 window and the WebKit view inside it. The public operations pass a lambda through
 * on_main, which runs it on the main thread after checking that the window still exists, so the
 * rest of the code touches toolkit objects and plain fields without locks. Construction goes
 * through prepare (optional, starts the page early), then create, then show_if_configured;
 * on_destroyed ends it and clears the pointers. In between, signal handlers in Glue turn pointer
 * and configure events into edge resizing and page events. A size request also starts a watch that
 * runs from watch_size_request through on_layout and a timer to answer_if_unanswered.
 */
#include "shell/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "shell/app.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell_internal.hpp"
#include "shell/test_hooks.hpp"
#include "shell/window_records.hpp"

namespace shell {
namespace {

constexpr std::string_view kLog = "tallowmere::shell::window";
// Width of the resize band along the edges of an undecorated window.
constexpr int kResizeBorder = 5;
// How long a window manager gets to answer a size request.
constexpr guint kResizeAnswerMs = 250;

// GDK reports monitor geometry in logical pixels, so each value is multiplied by this monitor's
// own scale: x 1920 at scale 2 becomes 3840. A monitor without a model string gets an empty name,
// which the page receives as null.
MonitorInfo monitor_info(GdkMonitor* m) {
    MonitorInfo info;
    const char* model = gdk_monitor_get_model(m);
    info.name = model ? model : "";
    int scale = gdk_monitor_get_scale_factor(m);
    GdkRectangle g, w;
    gdk_monitor_get_geometry(m, &g);
    gdk_monitor_get_workarea(m, &w);
    info.position = {g.x * scale, g.y * scale};
    info.size = {g.width * scale, g.height * scale};
    info.work_position = {w.x * scale, w.y * scale};
    info.work_size = {w.width * scale, w.height * scale};
    info.scale_factor = scale;
    return info;
}

const char* edge_cursor_name(GdkWindowEdge e) {
    switch (e) {
        case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
        case GDK_WINDOW_EDGE_NORTH: return "n-resize";
        case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
        case GDK_WINDOW_EDGE_WEST: return "w-resize";
        case GDK_WINDOW_EDGE_EAST: return "e-resize";
        case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
        case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
        case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    }
    // Only a value outside the enumeration gets here; every edge has its case above.
    return "default";
}

}  // namespace

// C callbacks of the window's toolkit objects.
struct Window::Glue {
    static Window* self(gpointer data) { return static_cast<Window*>(data); }

    // The edge under a point of the web view, or -1.
    static int edge_at(Window* w, double x, double y) {
        // A window with decorations gets its resize handles from its frame, and a fixed-size one
        // must offer none.
        if (w->config_.decorations || !gtk_window_get_resizable(w->window_)) return -1;
        GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w->window_));
        // A maximized or fullscreen window has its edges at the screen's, so the page gets the
        // whole area there.
        if (gw && (gdk_window_get_state(gw) & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))) return -1;
        int width = gtk_widget_get_allocated_width(GTK_WIDGET(w->view_));
        int height = gtk_widget_get_allocated_height(GTK_WIDGET(w->view_));
        bool left = x < kResizeBorder, right = x >= width - kResizeBorder;
        bool top = y < kResizeBorder, bottom = y >= height - kResizeBorder;
        // Corners are tested first because a corner point also satisfies the two single-side
        // tests: (2, 3) is both top and left and would otherwise come out as plain north.
        if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
        if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
        if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
        if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
        if (top) return GDK_WINDOW_EDGE_NORTH;
        if (bottom) return GDK_WINDOW_EDGE_SOUTH;
        if (left) return GDK_WINDOW_EDGE_WEST;
        if (right) return GDK_WINDOW_EDGE_EAST;
        // The no-edge value has to be negative because GDK_WINDOW_EDGE_NORTH_WEST is 0. The
        // callers therefore test with >= 0 and < 0, never for truth.
        return -1;
    }

    static gboolean on_motion(GtkWidget* widget, GdkEventMotion* ev, gpointer data) {
        Window* w = self(data);
        int edge = edge_at(w, ev->x, ev->y);
        // Motion events arrive in a stream, so the cursor is touched only when the pointer crosses
        // into another edge or leaves the band. edge_cursor_ holds the edge whose cursor is set
        // now, -1 for none.
        if (edge != w->edge_cursor_) {
            GdkWindow* gw = gtk_widget_get_window(widget);
            if (edge >= 0) {
                GdkCursor* c = gdk_cursor_new_from_name(gtk_widget_get_display(widget),
                                                        edge_cursor_name(static_cast<GdkWindowEdge>(edge)));
                gdk_window_set_cursor(gw, c);
                // The GdkWindow keeps its own reference to the cursor. A null cursor, when the
                // theme lacks the name, is accepted by the call above and means the inherited one.
                if (c) g_object_unref(c);
            } else {
                // A null cursor removes the override, so the inherited one shows again.
                gdk_window_set_cursor(gw, nullptr);
            }
            w->edge_cursor_ = edge;
        }
        // Inside the band the page does not see the pointer.
        return edge >= 0;
    }

    static gboolean on_button_press(GtkWidget*, GdkEventButton* ev, gpointer data) {
        Window* w = self(data);
        // A double click also delivers GDK_2BUTTON_PRESS; filtering on the type keeps one press
        // from starting a second drag.
        if (ev->type != GDK_BUTTON_PRESS || ev->button != 1) return FALSE;
        int edge = edge_at(w, ev->x, ev->y);
        if (edge < 0) return FALSE;
        // The window manager takes over the drag from here and wants root coordinates, unlike
        // edge_at, which works in the view's own. Returning TRUE afterwards keeps the press from
        // the page.
        gtk_window_begin_resize_drag(w->window_, static_cast<GdkWindowEdge>(edge), static_cast<gint>(ev->button),
                                     static_cast<gint>(ev->x_root), static_cast<gint>(ev->y_root), ev->time);
        return TRUE;
    }

    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* ev, gpointer data) {
        Window* w = self(data);
        // Counted before any comparison, because answer_if_unanswered needs to know that a notice
        // came at all, even one that changes nothing.
        ++w->configures_;
        int scale = gtk_widget_get_scale_factor(widget);
        Position pos{ev->x * scale, ev->y * scale};
        Size size{ev->width * scale, ev->height * scale};
        // last_position_ and last_size_ start at -1, so the first configure event reports the
        // size, which can't be negative.
        if (pos.x != w->last_position_.x || pos.y != w->last_position_.y) {
            w->last_position_ = pos;
            w->app_.emit_to(w->label_, "window://moved", codec::to_json(pos));
        }
        if (size.width != w->last_size_.width || size.height != w->last_size_.height) {
            w->last_size_ = size;
            w->app_.emit_to(w->label_, "window://resized", codec::to_json(size));
        }
        // FALSE lets GTK's own configure handling run, which it needs to finish a resize.
        return FALSE;
    }

    // Paints the window itself fully transparent; the web view draws on top.
    static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer) {
        cairo_save(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        // With the default OVER operator, painting a colour of alpha 0 would change nothing.
        // SOURCE replaces the pixels, alpha included.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_restore(cr);
        // FALSE lets drawing go on to the child, the web view.
        return FALSE;
    }

    static void on_destroy(GtkWidget*, gpointer data) { self(data)->on_destroyed(); }

    static void on_layout(GdkFrameClock*, gpointer data) { self(data)->on_layout(); }
    // This signal marks a frame that got through to its end, so the frame on_layout marked as held
    // is no longer waiting for the window manager.
    static void on_after_paint(GdkFrameClock*, gpointer data) { self(data)->frame_held_ = false; }
};

Window::Window(App& app, const WindowConfig& config) : app_(app), config_(config), label_(config.label) {}

Window::~Window() = default;

bool Window::closed() const { return closed_.load(); }

// Starts the page load before a window exists. create later finds view_ set, adopts it and doesn't
// load the page again; if create never comes, drop_prepared has to undo this.
void Window::prepare() {
    view_ = internal::create_web_view(app_, *this);
    // Held until the window holds it.
    g_object_ref_sink(view_);
    load_page();
}

void Window::drop_prepared() {
    // Once window_ is set the view belongs to the window and on_destroyed lets go of it, so this
    // does nothing then, or when no view was prepared.
    if (view_ == nullptr || window_ != nullptr) return;
    internal::release_web_view(view_, *this);
    gtk_widget_destroy(GTK_WIDGET(view_));
    // Gives back the reference prepare took; destroying the widget doesn't drop it.
    g_object_unref(view_);
    view_ = nullptr;
}

void Window::load_page() {
    std::string url = fmt::format("{}/{}", kAppOrigin, config_.url);
    webkit_web_view_load_uri(view_, url.c_str());
}

// Builds the window but shows only the view inside it; the window itself waits for
// show_if_configured or show. It must run on the main thread, after prepare if that is used at
// all.
void Window::create() {
    GtkWidget* win = gtk_application_window_new(app_.gtk_application());
    window_ = GTK_WINDOW(win);
    gtk_window_set_title(window_, config_.title ? config_.title->c_str() : app_.context().package.product_name.c_str());
    gtk_window_set_decorated(window_, config_.decorations);
    gtk_window_set_default_size(window_, config_.width, config_.height);
    gtk_window_set_resizable(window_, config_.resizable);
    gtk_window_set_keep_above(window_, config_.always_on_top);
    // GTK 3 has no getter for keep-above, so the flag is kept here for is_always_on_top.
    always_on_top_ = config_.always_on_top;
    gtk_window_set_skip_taskbar_hint(window_, config_.skip_taskbar);
    gtk_window_set_accept_focus(window_, config_.focusable);
    gtk_window_set_focus_on_map(window_, config_.focus);
    gtk_window_set_deletable(window_, config_.closable);

    // A transparent visual, so the page can let the desktop show through.
    GdkScreen* screen = gtk_widget_get_screen(win);
    // The visual has to be set before the widget is realized. Without an RGBA visual the window
    // keeps the default one and is opaque.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win, rgba);
    gtk_widget_set_app_paintable(win, TRUE);
    g_signal_connect(win, "draw", G_CALLBACK(Glue::on_draw), this);

    const auto& icon = app_.context().default_icon;
    // The pixels must be exactly four bytes each, so a 32x32 icon needs 4096 bytes. Any other
    // length skips the icon, since the pixbuf would read by the stated dimensions.
    if (icon.width > 0 && icon.rgba.size() == static_cast<size_t>(icon.width * icon.height * 4)) {
        // The bytes are not copied, so icon.rgba has to stay in place and unchanged while the
        // pixbuf lives. The window holds on to the pixbuf after the unref below.
        GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
        GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                                  icon.width * 4);
        gtk_window_set_icon(window_, pb);
        g_object_unref(pb);
        g_bytes_unref(bytes);
    }

    // Read before view_ is filled in below, because it decides two later steps: whether there is
    // an extra reference to drop and whether the page still has to be loaded.
    const bool prepared = view_ != nullptr;
    if (!prepared) view_ = internal::create_web_view(app_, *this);
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view_));
    // The container now has its own reference, so the one from prepare goes. Dropping it before
    // the add could destroy the view.
    if (prepared) g_object_unref(view_);

    // Without these masks the view's GdkWindow might not deliver the motion and press events that
    // edge resizing depends on.
    gtk_widget_add_events(GTK_WIDGET(view_), GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
    g_signal_connect(view_, "motion-notify-event", G_CALLBACK(Glue::on_motion), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(Glue::on_button_press), this);
    g_signal_connect(win, "configure-event", G_CALLBACK(Glue::on_configure), this);
    g_signal_connect(win, "destroy", G_CALLBACK(Glue::on_destroy), this);

    // On a window not yet shown, GTK remembers these two requests and applies them when it is
    // mapped.
    if (config_.maximized) gtk_window_maximize(window_);
    if (config_.fullscreen) gtk_window_fullscreen(window_);
    gtk_widget_show(GTK_WIDGET(view_));

    if (!prepared) load_page();
    logx::info(kLog, "Window {} created", label_);
}

void Window::show_if_configured() {
    if (config_.visible && window_) gtk_widget_show(GTK_WIDGET(window_));
}

void Window::on_destroyed() {
    // The exchange lets the teardown run once, even if destroy is signalled again. closed_ is
    // atomic because closed() reads it without going through the main thread.
    if (closed_.exchange(true)) return;
    if (view_) internal::release_web_view(view_, *this);
    if (window_) g_signal_handlers_disconnect_by_data(window_, this);
    // The frame clock is reference counted and can outlive the window, so its handlers, which
    // carry a raw this, are disconnected before the reference goes.
    if (clock_) {
        g_signal_handlers_disconnect_by_data(clock_, this);
        g_object_unref(clock_);
        clock_ = nullptr;
    }
    // The pending timer carries a raw this as well and must not fire after the teardown.
    if (answer_timer_ != 0) g_source_remove(answer_timer_);
    answer_timer_ = 0;
    window_ = nullptr;
    view_ = nullptr;
    logx::info(kLog, "Window {} closed", label_);
    // Comes last, when the pointers are null and closed_ is set, so nothing here touches the
    // object after the app has let go of it.
    app_.remove_window(this);
}

// Common path of the public operations. The window must be owned by a shared_ptr, or
// shared_from_this throws. The captured self keeps the object alive until the work has run, which
// is also what keeps the raw this in the callers' lambdas valid.
template <class T, class F>
WinResult<T> Window::on_main(F&& f) {
    auto self = shared_from_this();
    return run_on_main([self, f = std::forward<F>(f)]() mutable -> WinResult<T> {
        // Checked on the main thread, right before the work, since the window may close between
        // the call and its turn. A window that was prepared but not created has no window_ and
        // gets the same error.
        if (self->closed_.load() || self->window_ == nullptr) return std::unexpected(std::string("window is closed"));
        return f();
    });
}

WinResult<> Window::show() {
    return on_main<void>([this]() -> WinResult<> {
        logx::debug(kLog, "Window {} shown", label_);
        gtk_widget_show(GTK_WIDGET(window_));
        return {};
    });
}

WinResult<> Window::hide() {
    return on_main<void>([this]() -> WinResult<> {
        gtk_widget_hide(GTK_WIDGET(window_));
        return {};
    });
}

WinResult<bool> Window::is_visible() {
    // This is the widget's own shown flag: a minimized or fully covered window still counts as
    // visible.
    return on_main<bool>([this]() -> WinResult<bool> { return gtk_widget_get_visible(GTK_WIDGET(window_)) != 0; });
}

namespace {
GdkWindowState state_of(GtkWindow* w) {
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
    // Before the window is realized there is no GdkWindow; an empty state then reads as not
    // minimized.
    return gw ? gdk_window_get_state(gw) : GdkWindowState(0);
}
}  // namespace

WinResult<> Window::minimize() {
    return on_main<void>([this]() -> WinResult<> {
        gtk_window_iconify(window_);
        return {};
    });
}

WinResult<> Window::unminimize() {
    return on_main<void>([this]() -> WinResult<> {
        gtk_window_deiconify(window_);
        return {};
    });
}

WinResult<bool> Window::is_minimized() {
    return on_main<bool>([this]() -> WinResult<bool> { return (state_of(window_) & GDK_WINDOW_STATE_ICONIFIED) != 0; });
}

WinResult<> Window::toggle_maximize() {
    return on_main<void>([this]() -> WinResult<> {
        if (gtk_window_is_maximized(window_))
            gtk_window_unmaximize(window_);
        else
            gtk_window_maximize(window_);
        return {};
    });
}

WinResult<bool> Window::is_maximized() {
    return on_main<bool>([this]() -> WinResult<bool> { return gtk_window_is_maximized(window_) != 0; });
}

WinResult<> Window::set_focus() {
    return on_main<void>([this]() -> WinResult<> {
        // Presenting does more than focus: it also shows a hidden window and restores a minimized
        // one.
        gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
        return {};
    });
}

WinResult<bool> Window::is_focused() {
    return on_main<bool>([this]() -> WinResult<bool> { return gtk_window_is_active(window_) != 0; });
}

WinResult<> Window::close() {
    return on_main<void>([this]() -> WinResult<> {
        // Only asks: GTK delivers the close request from the main loop later, so success here
        // doesn't mean closed. The teardown happens in on_destroyed.
        gtk_window_close(window_);
        return {};
    });
}

WinResult<> Window::set_always_on_top(bool on) {
    return on_main<void>([this, on]() -> WinResult<> {
        gtk_window_set_keep_above(window_, on);
        always_on_top_ = on;
        return {};
    });
}

WinResult<bool> Window::is_always_on_top() {
    return on_main<bool>([this]() -> WinResult<bool> { return always_on_top_; });
}

WinResult<> Window::set_skip_taskbar(bool skip) {
    return on_main<void>([this, skip]() -> WinResult<> {
        gtk_window_set_skip_taskbar_hint(window_, skip);
        return {};
    });
}

WinResult<> Window::set_opacity(double opacity) {
    return on_main<void>([this, opacity]() -> WinResult<> {
        // std::clamp would pass a NaN through, as its comparisons are all false. Infinities are
        // refused too, while a finite 1.7 is clamped to 1.0.
        if (!std::isfinite(opacity)) return std::unexpected(std::string("opacity is not a number"));
        gtk_widget_set_opacity(GTK_WIDGET(window_), std::clamp(opacity, 0.0, 1.0));
        return {};
    });
}

WinResult<> Window::set_content_protected(bool) {
    // Still goes through on_main, so a closed window answers with the error here as well.
    return on_main<void>([]() -> WinResult<> { return {}; });
}

WinResult<> Window::set_background_transparent() {
    return on_main<void>([this]() -> WinResult<> {
        GdkRGBA clear{0, 0, 0, 0};
        gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
        if (view_) webkit_web_view_set_background_color(view_, &clear);
        return {};
    });
}

WinResult<std::string> Window::title() {
    return on_main<std::string>([this]() -> WinResult<std::string> {
        const char* t = gtk_window_get_title(window_);
        return std::string(t ? t : "");
    });
}

WinResult<double> Window::scale_factor() {
    return on_main<double>([this]() -> WinResult<double> { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); });
}

WinResult<Position> Window::position() {
    return on_main<Position>([this]() -> WinResult<Position> {
        Position p;
        gtk_window_get_position(window_, &p.x, &p.y);
        return p;
    });
}

WinResult<Size> Window::size() {
    return on_main<Size>([this]() -> WinResult<Size> {
        Size s;
        gtk_window_get_size(window_, &s.width, &s.height);
        return s;
    });
}

WinResult<Position> Window::outer_position_physical() {
    return on_main<Position>([this]() -> WinResult<Position> {
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
        GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
        Position p;
        if (gw) {
            GdkRectangle r;
            // The frame extents include the window manager's border and title bar, which makes
            // this the outer position. Before realization GTK's own idea of the position has to
            // do.
            gdk_window_get_frame_extents(gw, &r);
            p = {r.x, r.y};
        } else {
            gtk_window_get_position(window_, &p.x, &p.y);
        }
        return Position{p.x * scale, p.y * scale};
    });
}

WinResult<Position> Window::inner_position_physical() {
    return on_main<Position>([this]() -> WinResult<Position> {
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
        // The origin of the GdkWindow is the client area's corner, without the window manager's
        // frame; that is the difference from outer_position_physical.
        GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
        Position p;
        if (gw)
            gdk_window_get_origin(gw, &p.x, &p.y);
        else
            gtk_window_get_position(window_, &p.x, &p.y);
        return Position{p.x * scale, p.y * scale};
    });
}

WinResult<Size> Window::outer_size_physical() {
    return on_main<Size>([this]() -> WinResult<Size> {
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
        GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
        Size s;
        if (gw) {
            GdkRectangle r;
            gdk_window_get_frame_extents(gw, &r);
            s = {r.width, r.height};
        } else {
            gtk_window_get_size(window_, &s.width, &s.height);
        }
        return Size{s.width * scale, s.height * scale};
    });
}

WinResult<Size> Window::inner_size_physical() {
    return on_main<Size>([this]() -> WinResult<Size> {
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
        Size s;
        gtk_window_get_size(window_, &s.width, &s.height);
        return Size{s.width * scale, s.height * scale};
    });
}

WinResult<> Window::set_position(int x, int y) {
    return on_main<void>([this, x, y]() -> WinResult<> {
        gtk_window_move(window_, x, y);
        return {};
    });
}

WinResult<> Window::set_position_physical(int x, int y) {
    return on_main<void>([this, x, y]() -> WinResult<> {
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
        // GTK moves in whole logical pixels, so the division drops the remainder: x 301 at scale 2
        // becomes 150.
        gtk_window_move(window_, x / scale, y / scale);
        return {};
    });
}

WinResult<> Window::set_size(int width, int height) {
    return on_main<void>([this, width, height]() -> WinResult<> {
        // GTK accepts only positive sizes; refusing here gives the caller an error instead of a
        // warning in the log.
        if (width <= 0 || height <= 0) return std::unexpected(fmt::format("invalid window size {}x{}", width, height));
        gtk_window_resize(window_, width, height);
        // Both calls happen in one main-thread step, so no layout can slip in between the request
        // and its watch.
        watch_size_request();
        return {};
    });
}

// GTK sends a size request to the window manager in its next layout pass,
// not when asked, and from then on holds back every repaint of the window
// until the manager's configure notice. A manager that refuses the request
// without one (sway keeps a tiled XWayland window at its tile size and sends
// nothing, against ICCCM 4.1.5) leaves the page blank until some later size
// change. So the wait starts at the layout that follows the request: when no
// notice came in time and that frame is still held back, the window's
// current geometry is given to GTK as the notice the manager should have
// sent. A frame that went on to paint sent no request (the window already
// had that size), and nothing is waited for.
void Window::watch_size_request() {
    // An unmapped window has no frame on screen that could be held back.
    if (!gtk_widget_get_mapped(GTK_WIDGET(window_))) return;
    // The handlers are connected once, at the first watched request, and stay until on_destroyed;
    // later requests only set the flag.
    if (clock_ == nullptr) {
        clock_ = gtk_widget_get_frame_clock(GTK_WIDGET(window_));
        if (clock_ == nullptr) return;
        g_object_ref(clock_);
        // After GTK's own layout handler, which sends the request.
        g_signal_connect_after(clock_, "layout", G_CALLBACK(Glue::on_layout), this);
        g_signal_connect(clock_, "after-paint", G_CALLBACK(Glue::on_after_paint), this);
    }
    // A flag, not a count: several requests before the next layout share one wait.
    size_asked_ = true;
    test_hooks::after_size_request();
}

void Window::on_layout() {
    // The clock signals every layout, also those for ordinary repaints; only one that follows a
    // size request starts a wait.
    if (!size_asked_) return;
    size_asked_ = false;
    frame_held_ = true;  // until this frame paints
    // Baseline for the timer. If it is 7 here and configures_ is still 7 after 250 ms, no notice
    // came; at 8 the manager has answered.
    configures_at_layout_ = configures_;
    // A newer request replaces the running wait, so its manager gets the full time and at most one
    // timer exists.
    if (answer_timer_ != 0) g_source_remove(answer_timer_);
    answer_timer_ = g_timeout_add(
        kResizeAnswerMs,
        [](gpointer data) -> gboolean {
            auto* w = static_cast<Window*>(data);
            // The source ends when this callback returns, so its id is cleared first; otherwise
            // on_layout or on_destroyed would try to remove a source that is gone.
            w->answer_timer_ = 0;
            w->answer_if_unanswered();
            return G_SOURCE_REMOVE;
        },
        this);
}

void Window::answer_if_unanswered() {
    // Either sign is enough to stop: a configure event since the layout, or a frame that has
    // painted.
    if (configures_ != configures_at_layout_ || !frame_held_) return;
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gw == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window_))) return;
    logx::debug(kLog, "Window {}: the window manager left a size request unanswered", label_);
    // The layout this lets go may send a request again; it is watched too.
    size_asked_ = true;
    GdkEvent* ev = gdk_event_new(GDK_CONFIGURE);
    // gdk_event_free drops the event's window reference, so the event needs one of its own.
    ev->configure.window = GDK_WINDOW(g_object_ref(gw));
    ev->configure.send_event = TRUE;
    gdk_window_get_origin(gw, &ev->configure.x, &ev->configure.y);
    ev->configure.width = gdk_window_get_width(gw);
    ev->configure.height = gdk_window_get_height(gw);
    // The event also passes through on_configure, so configures_ goes up. The page hears of it
    // only if the geometry differs from what was last reported.
    gtk_widget_event(GTK_WIDGET(window_), ev);
    gdk_event_free(ev);
}

WinResult<std::optional<MonitorInfo>> Window::current_monitor() {
    return on_main<std::optional<MonitorInfo>>([this]() -> WinResult<std::optional<MonitorInfo>> {
        GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
        GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(window_));
        GdkMonitor* m = gw ? gdk_display_get_monitor_at_window(d, gw) : nullptr;
        // No monitor is an empty optional, not an error; a window not yet realized gets this
        // answer too.
        if (!m) return std::optional<MonitorInfo>{};
        return std::optional<MonitorInfo>(monitor_info(m));
    });
}

WinResult<std::optional<MonitorInfo>> Window::primary_monitor() {
    return on_main<std::optional<MonitorInfo>>([this]() -> WinResult<std::optional<MonitorInfo>> {
        GdkMonitor* m = gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(window_)));
        // The display may have no primary monitor, which gives an empty optional.
        if (!m) return std::optional<MonitorInfo>{};
        return std::optional<MonitorInfo>(monitor_info(m));
    });
}

WinResult<std::vector<MonitorInfo>> Window::available_monitors() {
    return on_main<std::vector<MonitorInfo>>([this]() -> WinResult<std::vector<MonitorInfo>> {
        GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(window_));
        std::vector<MonitorInfo> out;
        for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i)
            if (GdkMonitor* m = gdk_display_get_monitor(d, i)) out.push_back(monitor_info(m));
        return out;
    });
}

WinResult<std::optional<MonitorInfo>> Window::monitor_from_point(int x, int y) {
    return on_main<std::optional<MonitorInfo>>([this, x, y]() -> WinResult<std::optional<MonitorInfo>> {
        GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(window_));
        for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i) {
            GdkMonitor* m = gdk_display_get_monitor(d, i);
            if (!m) continue;
            MonitorInfo info = monitor_info(m);
            // The right and bottom limits are exclusive, so neighbouring monitors don't both claim
            // the shared edge: with one 1920 wide at x 0 and the next at 1920, the point 1920
            // belongs to the second. A point on no monitor gives an empty optional.
            if (x >= info.position.x && x < info.position.x + info.size.width && y >= info.position.y &&
                y < info.position.y + info.size.height)
                return std::optional<MonitorInfo>(info);
        }
        return std::optional<MonitorInfo>{};
    });
}

WinResult<Position> Window::cursor_position() {
    return on_main<Position>([this]() -> WinResult<Position> {
        GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(window_));
        GdkSeat* seat = gdk_display_get_default_seat(d);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return std::unexpected(std::string("no pointer device"));
        Position p;
        gdk_device_get_position(pointer, nullptr, &p.x, &p.y);
        // The pointer position is in logical pixels and is scaled by this window's factor,
        // whichever monitor the pointer is on.
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
        return Position{p.x * scale, p.y * scale};
    });
}

WinResult<> Window::start_dragging() {
    return on_main<void>([this]() -> WinResult<> {
        GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(window_));
        GdkSeat* seat = gdk_display_get_default_seat(d);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return std::unexpected(std::string("no pointer device"));
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        // The caller passes no event, so the drag is started as if from button 1 at the pointer's
        // present place. The coordinates stay logical, as GTK expects.
        gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
        return {};
    });
}

}  // namespace shell
