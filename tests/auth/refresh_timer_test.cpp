#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <thread>

#include "account_test_support.hpp"
#include "auth/refresh_task.hpp"
#include "auth/sign_in.hpp"
#include "auth/status.hpp"
#include "credentials/store.hpp"
#include "support/log_capture.hpp"
#include "support/secrets.hpp"
#include "util/text.hpp"

namespace {

using namespace auth;

using authtest::AccountTest;
using authtest::RecordingApp;
using logx::Level;
using support::FakeReply;
using support::FakeService;
using namespace std::chrono_literals;
using Clock = rt::Clock;

// ---------------------------------------------------------------- the tick schedule

TEST(TickSchedule, LateTickIsDeliveredOnceAndTheNextKeepsTheGrid) {
    const Clock::time_point start{std::chrono::hours(10)};
    auth::TickSchedule ticks(start, 7200s);
    ticks.ticked(start);
    EXPECT_EQ(ticks.due(), start + 7200s);
    // On time.
    ticks.ticked(start + 7200s);
    EXPECT_EQ(ticks.due(), start + 14400s);
    // Five periods late (and a bit): one tick, the next on the grid.
    ticks.ticked(start + 5 * 7200s + 10s);
    EXPECT_EQ(ticks.due(), start + 6 * 7200s);
    // Exactly on a later grid point: the next one after it.
    ticks.ticked(start + 8 * 7200s);
    EXPECT_EQ(ticks.due(), start + 9 * 7200s);
    // Restart: one period after now.
    ticks.restart(start + 9 * 7200s + 123s);
    EXPECT_EQ(ticks.due(), start + 10 * 7200s + 123s);
}

// ---------------------------------------------------------------- the task, with scripted steps

// Refresh outcomes handed out in order; each call is counted. A gate can
// hold a call until the test opens it.
struct Script {
    std::mutex mutex;
    std::deque<std::expected<auth::SessionGrant, std::string>> outcomes;
    std::atomic<int> refreshes{0};
    std::atomic<int> installs{0};
    std::atomic<bool> token_present{true};
    std::promise<void> entered;
    std::shared_future<void> gate;

    void fail(int n) {
        std::lock_guard l(mutex);
        for (int k = 0; k < n; ++k) outcomes.push_back(std::unexpected(std::string("boom")));
    }
    void succeed() {
        std::lock_guard l(mutex);
        auth::SessionGrant g;
        g.session = {"jwt", "ada@example.com", {}, *util::parse_rfc3339("2099-01-01T00:00:00Z")};
        g.refresh_token = "refresh-next";
        outcomes.push_back(std::move(g));
    }

    auth::RefreshSteps steps() {
        return {
            .read_token = [this]() -> std::expected<std::string, std::string> {
                if (!token_present) return std::unexpected(std::string("No refresh token found"));
                return "refresh-1";
            },
            .refresh = [this](const http::Endpoints&, const std::string&) -> std::expected<auth::SessionGrant, std::string> {
                ++refreshes;
                if (gate.valid()) {
                    entered.set_value();
                    gate.wait();
                }
                std::lock_guard l(mutex);
                if (outcomes.empty()) return std::unexpected(std::string("no outcome scripted"));
                auto r = std::move(outcomes.front());
                outcomes.pop_front();
                return r;
            },
            .install = [this](auth::SessionGrant, auth::ProviderKeysLock&, const AuthSessionState&, auth::AppHandle&,
                              uint64_t) {
                ++installs;
                return true;
            },
        };
    }
};

class RefreshTask : public AccountTest {
protected:
    std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();
    AuthSessionState state;
    Script script;
    support::LogCapture logs;


    auth::TaskHandle start(auth::StopReceiver rx) {
        return auth::spawn_refresh_task(std::move(rx), state, app, script.steps());
    }
    // The next wait the task starts, as a distance from now.
    std::chrono::seconds next_wait() {
        auto due = clock().await_wait();
        EXPECT_TRUE(due) << "the task started no wait";
        if (!due) return -1s;
        return std::chrono::duration_cast<std::chrono::seconds>(*due - clock().now());
    }
    void pass(std::chrono::seconds d) { clock().advance(d); }

    std::vector<std::string> messages(std::string_view containing) {
        std::vector<std::string> out;
        for (const auto& l : logs.lines())
            if (l.message.find(containing) != std::string::npos) out.push_back(l.message);
        return out;
    }
};

TEST_F(RefreshTask, BacksOffFrom30To900AndStartsAgainAfterASuccess) {
    auto [tx, rx] = auth::make_stop_signal();
    auto task = start(std::move(rx));
    EXPECT_EQ(next_wait(), 7200s) << "the first refresh comes one period after the start";
    // Script every outcome before time moves: once the clock passes a wait,
    // the task may ask for its next outcome at once.
    script.fail(7);
    script.succeed();
    pass(7200s);
    for (auto expect : {30s, 60s, 120s, 240s, 480s, 900s, 900s}) {
        EXPECT_EQ(next_wait(), expect);
        pass(expect);  // the retry follows the backoff, not the next tick
    }
    // The eighth attempt succeeds: the next regular refresh is due one period later.
    EXPECT_EQ(next_wait(), 7200s);
    EXPECT_EQ(script.installs, 1);
    EXPECT_EQ(script.refreshes, 8);
    // A failure after that starts again at 30.
    script.fail(1);
    pass(7200s);
    EXPECT_EQ(next_wait(), 30s);

    EXPECT_EQ(messages("Background refresh failed"),
              (std::vector<std::string>{
                  "Background refresh failed (retry in 30s): boom", "Background refresh failed (retry in 60s): boom",
                  "Background refresh failed (retry in 120s): boom", "Background refresh failed (retry in 240s): boom",
                  "Background refresh failed (retry in 480s): boom", "Background refresh failed (retry in 900s): boom",
                  "Background refresh failed (retry in 900s): boom", "Background refresh failed (retry in 30s): boom"}));
    EXPECT_EQ(logs.count(Level::Info, "Background refresh: session refreshed successfully"), 1u);

    // Stop during the backoff.
    tx.send(true);
    ASSERT_TRUE(task.wait_finished(5s));
    auto tail = logs.lines();
    ASSERT_GE(tail.size(), 2u);
    EXPECT_EQ(tail[tail.size() - 2].message, "Background refresh timer: shutdown during backoff");
    EXPECT_EQ(tail.back().message, "Background refresh timer stopped");
}

TEST_F(RefreshTask, DroppedSenderStopsTheWaitForATick) {
    auto stop = auth::make_stop_signal();
    auto task = start(std::move(stop.second));
    EXPECT_EQ(next_wait(), 7200s);
    { auto gone = std::move(stop.first); }
    ASSERT_TRUE(task.wait_finished(5s));
    EXPECT_EQ(logs.count(Level::Info, "Background refresh timer: shutdown signal received"), 1u);
    EXPECT_EQ(logs.count(Level::Info, "Background refresh timer stopped"), 1u);
    EXPECT_EQ(script.refreshes, 0);
}

TEST_F(RefreshTask, EndsWhenTheRefreshTokenIsGone) {
    auto [tx, rx] = auth::make_stop_signal();
    auto task = start(std::move(rx));
    EXPECT_EQ(next_wait(), 7200s);
    script.token_present = false;
    pass(7200s);
    ASSERT_TRUE(task.wait_finished(5s));
    EXPECT_EQ(messages("Background refresh"),
              (std::vector<std::string>{"Background refresh timer: refreshing session",
                                        "Background refresh: no stored refresh token \u2014 stopping timer",
                                        "Background refresh timer stopped"}));
    EXPECT_EQ(script.refreshes, 0);
}

TEST_F(RefreshTask, StopDuringARefreshDiscardsItsResult) {
    auto [tx, rx] = auth::make_stop_signal();
    std::promise<void> open;
    script.gate = open.get_future().share();
    auto entered = script.entered.get_future();
    script.succeed();
    auto task = start(std::move(rx));
    EXPECT_EQ(next_wait(), 7200s);
    pass(7200s);
    entered.wait();
    tx.send(true);
    open.set_value();
    ASSERT_TRUE(task.wait_finished(5s));
    EXPECT_EQ(script.installs, 0);
    EXPECT_EQ(logs.count(Level::Info, "Background refresh: shutdown signalled during refresh, discarding result"), 1u);
    EXPECT_EQ(logs.count(Level::Info, "Background refresh timer stopped"), 1u);
}

TEST_F(RefreshTask, MissingKeyHolderSkipsTheResultAndKeepsTheTickGrid) {
    auth::SUBSCRIPTION_KEYS.reset_for_tests();
    auto [tx, rx] = auth::make_stop_signal();
    const auto started = clock().now();
    auto task = start(std::move(rx));
    EXPECT_EQ(next_wait(), 7200s);
    script.succeed();
    // The process was not scheduled for five periods and a bit: one tick.
    pass(5 * 7200s + 10s);
    auto due = clock().await_wait();
    ASSERT_TRUE(due);
    EXPECT_EQ(*due, started + 6 * 7200s);
    EXPECT_EQ(script.refreshes, 1);
    EXPECT_EQ(script.installs, 0);
    EXPECT_EQ(logs.count(Level::Error, "Background refresh: SUBSCRIPTION_KEYS not initialized"), 1u);
    task.cancel();
    ASSERT_TRUE(task.wait_finished(5s));
    EXPECT_EQ(logs.count("Background refresh timer stopped"), 0u) << "a cancelled task ends silently";
}

TEST_F(RefreshTask, SpawningTwiceLeavesOneTaskRunning) {
    spawn_refresh_timer(state, app, script.steps());
    auto first = running_timer();
    ASSERT_TRUE(first);
    spawn_refresh_timer(state, app, script.steps());
    auto second = running_timer();
    ASSERT_TRUE(second);
    EXPECT_TRUE(first->wait_finished(5s));
    EXPECT_TRUE(first->cancelled());
    EXPECT_FALSE(second->finished());
    EXPECT_FALSE(second->cancelled());

    // Without the holder nothing starts.
    REFRESH_TIMER.reset_for_tests();
    spawn_refresh_timer(state, app, script.steps());
    EXPECT_TRUE(second->wait_finished(5s));
}

// ---------------------------------------------------------------- against the service fake

class RestoreAndRefresh : public AccountTest {
protected:
    FakeService service;
    std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>(service.endpoints());
    AuthSessionState state;
};

TEST_F(RestoreAndRefresh, StartUpRestoreInstallsAndTheFirstRefreshComesAPeriodLater) {
    ASSERT_TRUE(credentials::save_refresh_token("refresh-1").success);
    FakeService::Session first;
    first.refresh_token = "refresh-2";
    first.provider_keys_json = R"({"claude_key":"sk-ant-pool"})";
    service.on("/api/session/refresh", FakeReply::json(200, FakeService::session_body(first)));
    support::LogCapture logs;

    rt::block_on(restore_session_on_startup(app, state));
    EXPECT_EQ(logs.count(Level::Info, "Found stored refresh token, attempting session refresh"), 1u);
    EXPECT_EQ(logs.count(Level::Info, "Auth session restored on startup"), 1u);
    ASSERT_TRUE(held_session(state));
    EXPECT_EQ(held_keys().claude_key, "sk-ant-pool");
    EXPECT_EQ(credentials::get_refresh_token(), "refresh-2");
    EXPECT_EQ(app->count("auth-state-changed"), 1u);
    auto task = running_timer();
    ASSERT_TRUE(task);

    auto due = clock().await_wait();
    ASSERT_TRUE(due);
    EXPECT_EQ(*due - clock().now(), 7200s);
    FakeService::Session second;
    second.app_jwt = "jwt-2";
    second.refresh_token = "refresh-3";
    service.on("/api/session/refresh", FakeReply::json(200, FakeService::session_body(second)));
    clock().advance_to(*due);
    ASSERT_TRUE(app->wait_for("auth-state-changed", 2));
    EXPECT_EQ(held_session(state)->app_jwt, "jwt-2");
    EXPECT_FALSE(held_keys().claude_key) << "the new session has no provider keys";
    auto next = clock().await_wait();
    ASSERT_TRUE(next);
    EXPECT_EQ(*next - clock().now(), 7200s);
    EXPECT_EQ(credentials::get_refresh_token(), "refresh-3");

    auto reqs = service.requests("/api/session/refresh");
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].body, R"({"refresh_token":"refresh-1"})");
    EXPECT_EQ(reqs[1].body, R"({"refresh_token":"refresh-2"})");
    for (const auto& l : logs.lines())
        for (std::string_view secret : {"refresh-1", "refresh-2", "refresh-3", "sk-ant-pool", "jwt-"})
            EXPECT_EQ(l.message.find(secret), std::string::npos) << l.message;
}

TEST_F(RestoreAndRefresh, NothingStoredOrServiceDownLeavesNoSessionAndNoTask) {
    {
        support::LogCapture logs;
        rt::block_on(restore_session_on_startup(app, state));
        EXPECT_EQ(logs.count(Level::Debug, "No stored refresh token found"), 1u);
        for (const auto& l : logs.lines()) EXPECT_EQ(l.level, Level::Debug) << l.message;
    }
    EXPECT_FALSE(running_timer());

    ASSERT_TRUE(credentials::save_refresh_token("refresh-1").success);
    service.on("/api/session/refresh", FakeReply::text(503, "<html><title>Maintenance</title></html>"));
    support::LogCapture logs;
    rt::block_on(restore_session_on_startup(app, state));
    EXPECT_EQ(logs.count(Level::Warn, "Failed to refresh session on startup: Auth server returned 503 Service "
                                      "Unavailable: <HTML response, 39 bytes, title: \"Maintenance\">"),
              1u);
    EXPECT_FALSE(held_session(state));
    EXPECT_FALSE(running_timer());
    EXPECT_EQ(credentials::get_refresh_token(), "refresh-1") << "nothing is deleted";
    EXPECT_TRUE(app->events().empty());
}

// The start-up warning quotes the service's reply: an echo of the stored
// token, cut inside it or percent-encoded, keeps no run of twelve of its
// characters.
TEST_F(RestoreAndRefresh, StartUpWarningMasksAnEchoOfTheTokenCutInsideIt) {
    const std::string token = "rt_live_Q3w8E1r6T4y9U2i7O5p0AsDfGhJk";
    ASSERT_TRUE(credentials::save_refresh_token(token).success);
    struct Case {
        std::string body, summary;
    } cases[] = {
        {R"({"echo":{"refresh_token":")" + token.substr(0, token.size() - 4),
         R"({"echo":{"refresh_token":"[redacted])"},
        {"refresh_token=" + support::percent_encoded(token) + "&grant=refresh",
         "refresh_token=[redacted]&grant=refresh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        service.on("/api/session/refresh", FakeReply::text(502, c.body));
        support::LogCapture logs;
        rt::block_on(restore_session_on_startup(app, state));
        EXPECT_EQ(
            logs.count(Level::Warn,
                       "Failed to refresh session on startup: Auth server returned 502 Bad Gateway: " + c.summary),
            1u);
        for (const auto& l : logs.lines())
            EXPECT_LT(support::longest_run_in_any_reading(l.message, token), util::kSecretRun) << l.message;
    }
}

// ---------------------------------------------------------------- sign-out against a refresh

TEST_F(RestoreAndRefresh, SignOutDuringARefreshIsNotUndone) {
    ASSERT_TRUE(credentials::save_refresh_token("refresh-1").success);
    // The refresh reply's body is held back until the sign-out has finished.
    std::string body = FakeService::session_body({});
    FakeReply held = FakeReply::json(200, body.substr(0, 10));
    held.body.push_back({body.substr(10), true});
    service.on("/api/session/refresh", held);
    spawn_refresh_timer(state, app);
    auto task = running_timer();
    ASSERT_TRUE(task);
    auto due = clock().await_wait();
    ASSERT_TRUE(due);
    clock().advance_to(*due);
    ASSERT_TRUE(service.wait_for_requests(1));

    ASSERT_TRUE(auth_logout(state, *app));
    service.server().release(1);
    ASSERT_TRUE(task->wait_finished(5s));
    EXPECT_FALSE(held_session(state));
    EXPECT_FALSE(held_keys().openai_key);
    EXPECT_FALSE(credentials::get_refresh_token());
    EXPECT_EQ(app->count("auth-state-changed"), 1u) << "only the sign-out's";
}

TEST_F(RestoreAndRefresh, SignOutAndALateInstallRaceWithoutDeadlockOrResurrection) {
    // An installation whose refresh started before the sign-out, racing it
    // from another thread: whichever takes the lock first, the account ends
    // signed out (the lock order is the same on both sides).
    for (int round = 0; round < 3; ++round) {
        const uint64_t started = auth::session_generation(state);
        auth::SessionGrant g;
        g.session = {"jwt", "ada@example.com", {"sk-o", std::nullopt}, *util::parse_rfc3339("2099-01-01T00:00:00Z")};
        g.refresh_token = "refresh-late";
        std::thread installer([&] {
            auth::apply_session_refresh(std::move(g), *auth::SUBSCRIPTION_KEYS.get(), state, *app, started);
        });
        std::thread signer([&] { auth_logout(state, *app); });
        installer.join();
        signer.join();
        EXPECT_FALSE(held_session(state));
        EXPECT_FALSE(held_keys().openai_key);
        EXPECT_FALSE(credentials::get_refresh_token());
    }
}

}  // namespace
