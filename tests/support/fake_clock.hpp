// A hand-driven clock for tests: while one is alive it is the program's
// clock (rt::clock()). Its monotonic time moves only when the test moves it,
// and only forward, also across instances, so instants stored by earlier
// tests always lie in the past; timers fire when it passes them. Its wall
// clock follows the system's until the test sets it, then stays where it is
// set.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "runtime/clock.hpp"

namespace test_support {

class FakeClock final : public rt::Clock {
public:
    FakeClock() : previous_(rt::set_clock(this)) {}
    explicit FakeClock(wall_time wall) : FakeClock() { set_wall(wall); }
    ~FakeClock() override { rt::set_clock(previous_); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    time_point now() override { return time_point{} + std::chrono::nanoseconds(ticks().load()); }

    wall_time wall_now() override {
        std::lock_guard lock(state_->mutex);
        return state_->wall ? *state_->wall : std::chrono::system_clock::now();
    }

    std::shared_ptr<void> wake_at(time_point deadline, std::function<void()> wake) override {
        std::unique_lock lock(state_->mutex);
        state_->registered.push_back(deadline);
        state_->cv.notify_all();
        if (deadline <= now()) {
            lock.unlock();
            wake();
            return nullptr;
        }
        uint64_t id = state_->next_id++;
        state_->timers.emplace(id, Timer{deadline, std::move(wake)});
        // The token keeps the state, not the clock: it may outlive a test.
        return std::shared_ptr<void>(nullptr, [state = state_, id](void*) {
            std::lock_guard l(state->mutex);
            state->timers.erase(id);
        });
    }

    // Moves the monotonic clock on (never back) and fires the timers it passes.
    template <class Rep, class Period>
    void advance(std::chrono::duration<Rep, Period> d) {
        advance_to(now() + std::chrono::duration_cast<std::chrono::nanoseconds>(d));
    }
    void advance_to(time_point t) {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(state_->mutex);
            int64_t target = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
            int64_t current = ticks().load();
            while (target > current && !ticks().compare_exchange_weak(current, target)) {
            }
            for (auto it = state_->timers.begin(); it != state_->timers.end();) {
                if (it->second.deadline <= now()) {
                    due.push_back(std::move(it->second.wake));
                    it = state_->timers.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& w : due) w();
    }

    // The deadline of the next wait the code starts (each wait is reported
    // once, in order), or nothing when none starts within `limit`.
    std::optional<time_point> await_wait(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(state_->mutex);
        if (!state_->cv.wait_for(lock, limit, [&] { return state_->registered.size() > state_->consumed; }))
            return std::nullopt;
        return state_->registered[state_->consumed++];
    }

    // Sets the wall clock, which then stays there until set or moved again.
    void set_wall(wall_time t) {
        std::lock_guard lock(state_->mutex);
        state_->wall = t;
    }
    template <class Rep, class Period>
    void advance_wall(std::chrono::duration<Rep, Period> d) {
        std::lock_guard lock(state_->mutex);
        if (!state_->wall) state_->wall = std::chrono::system_clock::now();
        *state_->wall += std::chrono::duration_cast<wall_time::duration>(d);
    }

private:
    struct Timer {
        time_point deadline;
        std::function<void()> wake;
    };
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<wall_time> wall;
        uint64_t next_id = 0;
        std::map<uint64_t, Timer> timers;
        std::vector<time_point> registered;
        size_t consumed = 0;
    };

    // Starts far from zero so that "never set" instants differ from any reading.
    static std::atomic<int64_t>& ticks() {
        static std::atomic<int64_t> t{int64_t{1'000'000} * 3600 * 1'000'000'000};
        return t;
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
    rt::Clock* previous_;
};

}  // namespace test_support
