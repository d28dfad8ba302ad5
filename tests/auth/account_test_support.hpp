// Shared by the sign-in, session, status and refresh tests: an application
// handle that records events and runs its timers on a hand-driven clock,
// and a fixture with a private home and fresh process-wide holders.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "auth/provider_keys.hpp"
#include "auth/refresh_timer.hpp"
#include "auth/session_state.hpp"
#include "support/credential_store.hpp"
#include "support/fake_service.hpp"

namespace authtest {

using auth::AuthSessionState;
using auth::REFRESH_TIMER;

// Timers that fire when the test moves the clock. `await_wait` lets a test
// wait (without sleeping) until the code under test has started its next
// wait, and tells when that wait ends.
class FakeTaskClock final : public auth::TaskClock {
public:
    FakeTaskClock() : now_(time_point{} + std::chrono::hours(1'000'000)) {}

    time_point now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }

    std::shared_ptr<void> wake_at(time_point deadline, std::function<void()> wake) override {
        std::unique_lock lock(mutex_);
        registered_.push_back(deadline);
        cv_.notify_all();
        if (deadline <= now_) {
            lock.unlock();
            wake();
            return nullptr;
        }
        uint64_t id = next_id_++;
        timers_.emplace(id, Timer{deadline, std::move(wake)});
        return std::shared_ptr<void>(nullptr, [this, id](void*) {
            std::lock_guard l(mutex_);
            timers_.erase(id);
        });
    }

    // The deadline of the next wait the code starts (each wait is reported
    // once, in order), or nothing when none starts within `limit`.
    std::optional<time_point> await_wait(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, limit, [&] { return registered_.size() > consumed_; })) return std::nullopt;
        return registered_[consumed_++];
    }

    void advance_to(time_point t) {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(mutex_);
            now_ = std::max(now_, t);
            for (auto it = timers_.begin(); it != timers_.end();) {
                if (it->second.deadline <= now_) {
                    due.push_back(std::move(it->second.wake));
                    it = timers_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& w : due) w();
    }
    void advance(std::chrono::seconds d) { advance_to(now() + d); }

private:
    struct Timer {
        time_point deadline;
        std::function<void()> wake;
    };
    std::mutex mutex_;
    std::condition_variable cv_;
    time_point now_;
    uint64_t next_id_ = 0;
    std::map<uint64_t, Timer> timers_;
    std::vector<time_point> registered_;
    size_t consumed_ = 0;
};

// The application as the account code sees it: events recorded, the
// service on loopback, timers on a FakeTaskClock.
class RecordingApp final : public auth::AppHandle {
public:
    explicit RecordingApp(http::Endpoints endpoints = {}) : endpoints_(std::move(endpoints)) {}

    std::expected<void, std::string> emit(std::string_view event, std::string payload) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::string(event), std::move(payload));
        cv_.notify_all();
        return {};
    }
    const http::Endpoints& endpoints() const override { return endpoints_; }
    auth::TaskClock& task_clock() const override { return clock_; }

    FakeTaskClock& clock() const { return clock_; }
    std::vector<std::pair<std::string, std::string>> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    size_t count(std::string_view event) const {
        std::lock_guard lock(mutex_);
        return static_cast<size_t>(std::count_if(events_.begin(), events_.end(),
                                                 [&](const auto& e) { return e.first == event; }));
    }
    bool wait_for(std::string_view event, size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [&] {
            return static_cast<size_t>(std::count_if(events_.begin(), events_.end(),
                                                     [&](const auto& e) { return e.first == event; })) >= n;
        });
    }

private:
    http::Endpoints endpoints_;
    mutable FakeTaskClock clock_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::pair<std::string, std::string>> events_;
};

// A private home, no key variables, and SUBSCRIPTION_KEYS and REFRESH_TIMER
// created fresh for each test (and torn down after it).
class AccountTest : public support::StoreTest {
protected:
    void SetUp() override {
        support::StoreTest::SetUp();
        auth::SUBSCRIPTION_KEYS.create();
        REFRESH_TIMER.create();
    }
    void TearDown() override {
        REFRESH_TIMER.reset_for_tests();
        auth::SUBSCRIPTION_KEYS.reset_for_tests();
        support::StoreTest::TearDown();
    }

    static auth::ProviderKeys held_keys() {
        auto* holder = auth::SUBSCRIPTION_KEYS.get();
        std::shared_lock lock(holder->mutex);
        return holder->keys;
    }
    static std::optional<auth::AuthSession> held_session(const AuthSessionState& state) {
        return state.read([](const auth::SessionSlot& s) { return s.session; });
    }
    // The refresh task REFRESH_TIMER holds, if any.
    static std::optional<auth::TaskHandle> running_timer() {
        auto* slot = REFRESH_TIMER.get();
        std::lock_guard lock(slot->mutex);
        if (!slot->running) return std::nullopt;
        return slot->running->handle;
    }
};

}  // namespace authtest
