// An emitter for tests: keeps every event in the order it was emitted, can
// refuse chosen emissions, and can run a hook on each one (for example to
// let the next gated piece of a fake reply go).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "generation/emitter.hpp"

namespace support {

struct EmittedEvent {
    std::string name;
    std::string payload;  // JSON text
    bool operator==(const EmittedEvent&) const = default;
};

class RecordingEmitter final : public generation::Emitter {
public:
    // Decides whether emission number n (0-based) fails; it is recorded anyway.
    std::function<bool(size_t n)> fail_when;
    // Runs after each emission, outside the lock.
    std::function<void(const EmittedEvent&)> on_emit;

    std::expected<void, std::string> emit(std::string_view event, std::string payload_json) override {
        EmittedEvent e{std::string(event), std::move(payload_json)};
        bool fail = false;
        {
            std::lock_guard lock(mutex_);
            fail = fail_when && fail_when(events_.size());
            events_.push_back(e);
        }
        cv_.notify_all();
        if (on_emit) on_emit(e);
        if (fail) return std::unexpected(std::string("window gone"));
        return {};
    }

    std::vector<EmittedEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<EmittedEvent> named(std::string_view name) const {
        std::vector<EmittedEvent> out;
        for (auto& e : events())
            if (e.name == name) out.push_back(e);
        return out;
    }
    size_t size() const {
        std::lock_guard lock(mutex_);
        return events_.size();
    }
    template <class Rep, class Period>
    bool wait_for_count(size_t n, std::chrono::duration<Rep, Period> limit) const {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return events_.size() >= n; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<EmittedEvent> events_;
};

}  // namespace support
