// What the window commands and the start-up steps do with a window, as an
// interface: the program passes its shell window, tests a scripted one.
// Every call may block until the main thread has carried it out, so call
// them from the main thread or the run time's blocking pool.
#pragma once

#include <memory>
#include <optional>

#include "shell/window.hpp"

namespace window {

class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual shell::WinResult<> set_position(int x, int y) = 0;  // logical pixels
    virtual shell::WinResult<> set_size(int width, int height) = 0;
    virtual shell::WinResult<> set_always_on_top(bool on) = 0;
    virtual shell::WinResult<> unminimize() = 0;
    virtual shell::WinResult<> set_focus() = 0;
    virtual shell::WinResult<bool> is_visible() = 0;
    virtual shell::WinResult<> show() = 0;
    virtual shell::WinResult<std::optional<shell::MonitorInfo>> current_monitor() = 0;
    virtual shell::WinResult<std::optional<shell::MonitorInfo>> primary_monitor() = 0;
};

using WindowControlPtr = std::shared_ptr<WindowControl>;

// The shell window behind the interface. A null window answers every call
// with "window is closed", as a closed one does.
WindowControlPtr window_control(std::shared_ptr<shell::Window> window);

}  // namespace window
