/*
 * Adapts a shared shell::Window to the WindowControl interface, so callers need only the
 * interface. Each call goes straight to the window and its result comes back unchanged; without a
 * window the call returns an error instead of dereferencing null.
 */
#include "window/control.hpp"

#include <string>

namespace window {
namespace {

class ShellWindowControl final : public WindowControl {
public:
    explicit ShellWindowControl(std::shared_ptr<shell::Window> w) : w_(std::move(w)) {}

    shell::WinResult<> set_position(int x, int y) override { return w_ ? w_->set_position(x, y) : closed(); }
    shell::WinResult<> set_size(int width, int height) override {
        return w_ ? w_->set_size(width, height) : closed();
    }
    shell::WinResult<> set_always_on_top(bool on) override { return w_ ? w_->set_always_on_top(on) : closed(); }
    shell::WinResult<> unminimize() override { return w_ ? w_->unminimize() : closed(); }
    shell::WinResult<> set_focus() override { return w_ ? w_->set_focus() : closed(); }
    // closed() yields a WinResult<>, which does not fit a result that carries a value, so this and
    // the monitor queries build the error themselves.
    shell::WinResult<bool> is_visible() override {
        if (!w_) return std::unexpected(kClosed);
        return w_->is_visible();
    }
    shell::WinResult<> show() override { return w_ ? w_->show() : closed(); }
    shell::WinResult<std::optional<shell::MonitorInfo>> current_monitor() override {
        if (!w_) return std::unexpected(kClosed);
        return w_->current_monitor();
    }
    shell::WinResult<std::optional<shell::MonitorInfo>> primary_monitor() override {
        if (!w_) return std::unexpected(kClosed);
        return w_->primary_monitor();
    }

private:
    static inline const std::string kClosed = "window is closed";
    static shell::WinResult<> closed() { return std::unexpected(kClosed); }
    // Set at construction and not reset, so whether calls answer kClosed is fixed from then on.
    std::shared_ptr<shell::Window> w_;
};

}  // namespace

// A null `window` still gives a non-null control.
WindowControlPtr window_control(std::shared_ptr<shell::Window> window) {
    return std::make_shared<ShellWindowControl>(std::move(window));
}

}  // namespace window
