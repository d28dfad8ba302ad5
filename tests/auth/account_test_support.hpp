// Shared by the sign-in, session, status and refresh tests: an application
// handle that records events, and a fixture with a private home, fresh
// process-wide holders and a hand-driven clock.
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
#include "support/fake_clock.hpp"
#include "support/fake_service.hpp"

namespace authtest {

using auth::AuthSessionState;
using auth::REFRESH_TIMER;

// The application as the account code sees it: events recorded, the
// service on loopback.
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
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::pair<std::string, std::string>> events_;
};

// A private home, no key variables, and SUBSCRIPTION_KEYS and REFRESH_TIMER
// created fresh for each test (and torn down after it).
class AccountTest : public support::StoreTest {
protected:
    // The program's clock while the test runs: timers fire when it moves.
    test_support::FakeClock& clock() { return clock_; }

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

private:
    test_support::FakeClock clock_;
};

}  // namespace authtest
