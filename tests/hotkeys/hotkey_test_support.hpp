// Fakes for the hotkey code: an emitter that records, and a registrar that
// records what it was asked and refuses what it is told to.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "shell/global_shortcut.hpp"
#include "util/emitter.hpp"

namespace hotkey_test {

using shell::Accelerator;
using shell::HotkeyHandler;
using shell::HotkeyState;
using shell::ShortcutRegistrar;

// The defaulted equality lets tests compare whole event lists, and GoogleTest finds `PrintTo` by
// argument-dependent lookup to show a readable mismatch.
struct Event {
    std::string name;
    std::string payload;
    bool operator==(const Event&) const = default;
    friend void PrintTo(const Event& e, std::ostream* os) { *os << e.name << " " << e.payload; }
};

// The mutex guards both the list and the failure text, because events may be emitted on one thread
// while a test waits on another.
class RecordingEmitter : public util::Emitter {
public:
    std::expected<void, std::string> emit(std::string_view event, std::string payload_json) override {
        {
            std::lock_guard lock(mutex_);
            events_.push_back({std::string(event), std::move(payload_json)});
            // The event is already stored here, so a refused emit still shows up in `events()`. An
            // empty text means emits succeed.
            if (!fail_with_.empty()) return std::unexpected(fail_with_);
        }
        // Notified after the lock is released, so a woken waiter can take the mutex at once.
        changed_.notify_all();
        return {};
    }

    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void fail_with(std::string text) {
        std::lock_guard lock(mutex_);
        fail_with_ = std::move(text);
    }
    // Waits until at least `n` events were emitted; false on time-out.
    bool wait_for_count(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        // The predicate is checked before sleeping, so events emitted before the call count too.
        return changed_.wait_for(lock, timeout, [&] { return events_.size() >= n; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
    std::string fail_with_;
};

class FakeRegistrar : public ShortcutRegistrar {
public:
    std::expected<void, std::string> register_shortcut(const Accelerator& combination, HotkeyHandler handler) override {
        std::lock_guard lock(mutex_);
        // Checked before `refuse`, so a duplicate gives this text whatever `refuse` would say.
        for (const auto& [held, h] : held_)
            if (held == combination) return std::unexpected(std::string("already registered"));
        // Runs with the mutex held, so `refuse` must not call back into this registrar: the mutex
        // is not recursive.
        if (refuse && refuse(combination)) return std::unexpected(std::string("held by another program"));
        held_.emplace_back(combination, std::move(handler));
        return {};
    }
    std::expected<void, std::string> unregister_all() override {
        std::lock_guard lock(mutex_);
        ++unregister_calls;
        // The list is emptied even when the call then reports a failure.
        held_.clear();
        if (fail_unregister) return std::unexpected(std::string("display gone"));
        return {};
    }

    std::vector<Accelerator> held() const {
        std::lock_guard lock(mutex_);
        std::vector<Accelerator> out;
        for (const auto& [a, h] : held_) out.push_back(a);
        return out;
    }
    HotkeyHandler handler(size_t k) const {
        std::lock_guard lock(mutex_);
        // Returns a copy, so the caller runs the handler without the lock; `at` throws for an
        // index out of range.
        return held_.at(k).second;
    }

    std::function<bool(const Accelerator&)> refuse;
    bool fail_unregister = false;
    int unregister_calls = 0;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<Accelerator, HotkeyHandler>> held_;
};

}  // namespace hotkey_test
