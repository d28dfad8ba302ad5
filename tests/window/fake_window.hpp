// A scripted window for the window commands: records what was asked of it,
// reports chosen monitors, and fails the operations a test names.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "window/control.hpp"

namespace testing_window {

// Most operations go through note(), which logs the call and then answers success or the scripted
// error, so a failed call still appears in calls(). The two monitor queries bypass it: they are
// neither logged nor able to fail. The mutex covers the log and the on-top state; the public
// fields are plain data, to be set before another thread uses the window.
class FakeWindow final : public window::WindowControl {
public:
    std::optional<shell::MonitorInfo> current, primary;
    // Operation name → error text it answers.
    std::map<std::string, std::string> failing;
    bool visible = true;

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Empty until a set_always_on_top succeeds; a failed one leaves the earlier value.
    std::optional<bool> on_top() const {
        std::lock_guard lock(mutex_);
        return on_top_;
    }

    shell::WinResult<> set_position(int x, int y) override { return note("set_position " + pair(x, y)); }
    shell::WinResult<> set_size(int w, int h) override { return note("set_size " + pair(w, h)); }
    shell::WinResult<> set_always_on_top(bool on) override {
        auto r = note(on ? "set_always_on_top true" : "set_always_on_top false", "set_always_on_top");
        // note() has released the mutex by now; calling it with the lock held would deadlock, as
        // std::mutex is not recursive.
        if (r) {
            std::lock_guard lock(mutex_);
            on_top_ = on;
        }
        return r;
    }
    shell::WinResult<> unminimize() override { return note("unminimize"); }
    shell::WinResult<> set_focus() override { return note("set_focus"); }
    shell::WinResult<bool> is_visible() override {
        if (auto r = note("is_visible"); !r) return std::unexpected(r.error());
        return visible;
    }
    shell::WinResult<> show() override { return note("show"); }
    shell::WinResult<std::optional<shell::MonitorInfo>> current_monitor() override { return current; }
    shell::WinResult<std::optional<shell::MonitorInfo>> primary_monitor() override { return primary; }

    static shell::MonitorInfo monitor(int width, int height, double scale = 1.0) {
        shell::MonitorInfo m;
        m.size = {width, height};
        m.scale_factor = scale;
        return m;
    }

private:
    static std::string pair(int a, int b) { return std::to_string(a) + "," + std::to_string(b); }
    shell::WinResult<> note(const std::string& call, const std::string& op = {}) {
        // The key for failing is the text before the first space: "set_size 800,600" gives
        // "set_size". Without a space, find returns npos and substr keeps the whole call, as for
        // "show".
        std::string name = op.empty() ? call.substr(0, call.find(' ')) : op;
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        if (auto it = failing.find(name); it != failing.end()) return std::unexpected(it->second);
        return {};
    }

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::optional<bool> on_top_;
};

}  // namespace testing_window
