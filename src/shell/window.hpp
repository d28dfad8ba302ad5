// One top-level window with its web view. Every method may be called from
// any thread: the work runs on the main thread (inline when already there)
// and the caller waits for it. A window that has been closed answers every
// call with the error "window is closed".
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/context.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _GdkFrameClock GdkFrameClock;

namespace shell {

class App;

struct Position {
    int x = 0, y = 0;
};
struct Size {
    int width = 0, height = 0;
};

// A monitor, in physical pixels (logical pixels times the scale factor).
struct MonitorInfo {
    std::string name;
    Position position;
    Size size;
    Position work_position;
    Size work_size;
    double scale_factor = 1.0;
};

template <class T = void>
using WinResult = std::expected<T, std::string>;

class Window : public std::enable_shared_from_this<Window> {
public:
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const std::string& label() const { return label_; }
    App& app() const { return app_; }
    bool closed() const;

    WinResult<> show();
    WinResult<> hide();
    WinResult<bool> is_visible();
    WinResult<> minimize();
    WinResult<> unminimize();
    WinResult<bool> is_minimized();
    WinResult<> toggle_maximize();
    WinResult<bool> is_maximized();
    WinResult<> set_focus();
    WinResult<bool> is_focused();
    WinResult<> close();

    WinResult<> set_always_on_top(bool on);
    WinResult<bool> is_always_on_top();
    WinResult<> set_skip_taskbar(bool skip);
    WinResult<> set_opacity(double opacity);
    // Excluding a window from screen capture is not available on this
    // platform; accepted and ignored.
    WinResult<> set_content_protected(bool on);
    // Clears the window's and the web view's background to fully transparent.
    WinResult<> set_background_transparent();
    WinResult<std::string> title();

    // Geometry. Logical pixels unless the name says physical.
    WinResult<double> scale_factor();
    WinResult<Position> outer_position_physical();
    WinResult<Position> inner_position_physical();
    WinResult<Size> outer_size_physical();
    WinResult<Size> inner_size_physical();
    WinResult<Position> position();
    WinResult<Size> size();
    WinResult<> set_position(int x, int y);
    WinResult<> set_size(int width, int height);
    WinResult<> set_position_physical(int x, int y);

    // Monitors: the one that holds the window, the primary one, all of them.
    WinResult<std::optional<MonitorInfo>> current_monitor();
    WinResult<std::optional<MonitorInfo>> primary_monitor();
    WinResult<std::vector<MonitorInfo>> available_monitors();
    WinResult<std::optional<MonitorInfo>> monitor_from_point(int x, int y);  // physical
    WinResult<Position> cursor_position();                                 // physical

    // Starts moving the window with the pointer (the page's drag regions).
    WinResult<> start_dragging();

    // Main thread only: the toolkit objects (null once closed).
    GtkWindow* gtk_window() const { return window_; }
    WebKitWebView* web_view() const { return view_; }

private:
    friend class App;
    Window(App& app, const WindowConfig& config);
    // Main thread: the web view, its page loading, ahead of the window.
    void prepare();
    // Main thread: the window (around the prepared view, or a new one),
    // not shown yet.
    void create();
    // Main thread: shows the window when its configuration says visible.
    void show_if_configured();
    // Main thread: lets go of a prepared view whose window never came.
    void drop_prepared();
    void on_destroyed();  // main thread
    void load_page();     // main thread
    // Main thread, after asking the window manager for a new size: watches
    // for its answer (window.cpp says why).
    void watch_size_request();
    void on_layout();
    void answer_if_unanswered();

    template <class T, class F>
    WinResult<T> on_main(F&& f);

    App& app_;
    WindowConfig config_;
    std::string label_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::atomic<bool> closed_{false};
    bool always_on_top_ = false;
    Position last_position_{-1, -1};
    Size last_size_{-1, -1};
    unsigned configures_ = 0;  // configure events seen (main thread)
    // The size request's watch (main thread).
    GdkFrameClock* clock_ = nullptr;  // held while connected
    bool size_asked_ = false;         // a size request no layout has sent yet
    bool frame_held_ = false;         // the last watched layout's frame has not painted
    unsigned configures_at_layout_ = 0;
    unsigned answer_timer_ = 0;
    int edge_cursor_ = -1;

    struct Glue;
    friend struct Glue;
};

}  // namespace shell
