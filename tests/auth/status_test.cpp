#include <gtest/gtest.h>

#include "account_test_support.hpp"
#include "auth/keys.hpp"
#include "auth/refresh_task.hpp"
#include "auth/sign_in.hpp"
#include "auth/status.hpp"
#include "credentials/store.hpp"
#include "runtime/clock.hpp"
#include "support/fake_clock.hpp"
#include "support/log_capture.hpp"

namespace {

using namespace auth;

using authtest::AccountTest;
using authtest::RecordingApp;
using logx::Level;
using namespace std::chrono_literals;

util::UtcTime at(std::string_view text) { return *util::parse_rfc3339(text); }

util::WallTime wall(util::UtcTime t) {
    return util::WallTime{} + std::chrono::seconds(t.seconds) + std::chrono::nanoseconds(t.nanos);
}

auth::AuthSession session_expiring(std::string_view when) {
    return auth::AuthSession{"jwt", "ada@example.com", {}, at(when)};
}

std::string status_json(const std::optional<auth::AuthSession>& s, const std::optional<auth::CachedLogin>& c) {
    return codec::to_json(auth::get_auth_status(s, c));
}

TEST(AuthStatus, GraceBoundariesAreStrict) {
    test_support::FakeClock clock(util::WallTime{});
    const auto expiry = at("2024-05-01T12:00:00Z");
    const auto session = auth::AuthSession{"jwt", "ada@example.com", {}, expiry};
    const auto cached = auth::CachedLogin{"cached@example.com", expiry};
    const auto ns = 1ns;
    struct Case {
        std::chrono::nanoseconds offset;  // from the expiry (or the cached time)
        std::string with_session, cache_only;
    } cases[] = {
        {-1h, R"({"status":"authenticated","user_email":"ada@example.com","expires_at":"2024-05-01T12:00:00Z"})",
         R"({"status":"grace_period","user_email":"cached@example.com","reason":"No active session, within grace window"})"},
        {-ns, R"({"status":"authenticated","user_email":"ada@example.com","expires_at":"2024-05-01T12:00:00Z"})", ""},
        {0ns, R"({"status":"grace_period","user_email":"ada@example.com","reason":"JWT expired, within grace window"})",
         R"({"status":"grace_period","user_email":"cached@example.com","reason":"No active session, within grace window"})"},
        {3h, R"({"status":"grace_period","user_email":"ada@example.com","reason":"JWT expired, within grace window"})",
         R"({"status":"grace_period","user_email":"cached@example.com","reason":"No active session, within grace window"})"},
        {14400s - ns,
         R"({"status":"grace_period","user_email":"ada@example.com","reason":"JWT expired, within grace window"})",
         R"({"status":"grace_period","user_email":"cached@example.com","reason":"No active session, within grace window"})"},
        {14400s, R"({"status":"unauthenticated","reason":"Session expired"})",
         R"({"status":"unauthenticated","reason":"Not logged in"})"},
        {5h, R"({"status":"unauthenticated","reason":"Session expired"})",
         R"({"status":"unauthenticated","reason":"Not logged in"})"},
    };
    for (const auto& c : cases) {
        clock.set_wall(wall(expiry) + std::chrono::duration_cast<util::WallTime::duration>(c.offset));
        SCOPED_TRACE(c.offset.count());
        EXPECT_EQ(status_json(session, std::nullopt), c.with_session);
        // The cached sign-in plays no part while a session is held.
        EXPECT_EQ(status_json(session, cached), c.with_session);
        if (!c.cache_only.empty()) {
            EXPECT_EQ(status_json(std::nullopt, cached), c.cache_only);
        }
    }
    EXPECT_EQ(status_json(std::nullopt, std::nullopt), R"({"status":"unauthenticated","reason":"Not logged in"})");
}

TEST(AuthStatus, ExpiryTextAndFarFutureDates) {
    test_support::FakeClock clock(wall(at("2024-05-01T00:00:00Z")));
    EXPECT_EQ(status_json(session_expiring("2024-05-01T12:00:00.5Z"), std::nullopt),
              R"({"status":"authenticated","user_email":"ada@example.com","expires_at":"2024-05-01T12:00:00.500Z"})");
    EXPECT_EQ(status_json(session_expiring("2024-05-01T14:00:00.000001+02:00"), std::nullopt),
              R"({"status":"authenticated","user_email":"ada@example.com","expires_at":"2024-05-01T12:00:00.000001Z"})");
    // Past 2262 and at the very end of what RFC 3339 can write: no overflow.
    EXPECT_EQ(status_json(session_expiring("2500-01-01T00:00:00Z"), std::nullopt),
              R"({"status":"authenticated","user_email":"ada@example.com","expires_at":"2500-01-01T00:00:00Z"})");
    EXPECT_EQ(status_json(std::nullopt, auth::CachedLogin{"c@d.e", at("9999-12-31T23:59:59.999999999Z")}),
              R"({"status":"grace_period","user_email":"c@d.e","reason":"No active session, within grace window"})");
}

class StatusCommands : public AccountTest {
protected:
    std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();
    AuthSessionState state;
};

TEST_F(StatusCommands, CachedSignInFromTheCredentialFile) {
    clock().set_wall(wall(at("2024-05-01T15:00:00Z")));
    EXPECT_FALSE(auth::read_cached_auth_state());
    ASSERT_TRUE(credentials::save_auth_cache("ada@example.com", "2024-05-01T14:00:00+02:00"));
    auto cached = auth::read_cached_auth_state();
    ASSERT_TRUE(cached);
    EXPECT_EQ(util::format_rfc3339(cached->last_verified), "2024-05-01T12:00:00Z");
    EXPECT_EQ(codec::to_json(*get_auth_state(state)),
              R"({"status":"grace_period","user_email":"ada@example.com","reason":"No active session, within grace window"})");
    clock().set_wall(wall(at("2024-05-01T17:00:00Z")));
    EXPECT_EQ(codec::to_json(*get_auth_state(state)), R"({"status":"unauthenticated","reason":"Not logged in"})");

    ASSERT_TRUE(credentials::save_auth_cache("ada@example.com", "yesterday"));
    EXPECT_FALSE(auth::read_cached_auth_state());
}

TEST_F(StatusCommands, SignOutClearsTheAccountButEnvironmentKeysStillResolve) {
    ::setenv("OPENAI_API_KEY", "sk-from-env", 1);
    ASSERT_TRUE(credentials::save_claude_key("sk-ant-own").success);
    ASSERT_TRUE(credentials::save_refresh_token("refresh-1").success);
    const std::string now = util::format_rfc3339(util::UtcTime::from_wall(rt::wall_now()));
    ASSERT_TRUE(credentials::save_auth_cache("ada@example.com", now));
    {
        std::unique_lock lock(auth::SUBSCRIPTION_KEYS.get()->mutex);
        auth::SUBSCRIPTION_KEYS.get()->keys = {"sk-session-o", "sk-ant-session-c"};
    }
    state.write([](auth::SessionSlot& s) { s.session = session_expiring("2099-01-01T00:00:00Z"); });
    // A running refresh task (it never ticks: its clock does not move).
    spawn_refresh_timer(state, app);
    auto task = running_timer();
    ASSERT_TRUE(task);

    support::LogCapture logs;
    EXPECT_TRUE(auth_logout(state, *app));
    EXPECT_EQ(logs.count(Level::Info, "Background refresh timer stopped on logout"), 1u);
    EXPECT_TRUE(task->wait_finished(5s));
    EXPECT_FALSE(running_timer());
    EXPECT_FALSE(held_session(state));
    EXPECT_FALSE(held_keys().openai_key);
    EXPECT_FALSE(held_keys().claude_key);
    EXPECT_FALSE(credentials::get_refresh_token());
    EXPECT_FALSE(credentials::get_auth_cache());
    EXPECT_EQ(app->count("auth-state-changed"), 1u);
    EXPECT_EQ(codec::to_json(*get_auth_state(state)), R"({"status":"unauthenticated","reason":"Not logged in"})");

    // Only the environment's key is left.
    EXPECT_EQ(auth::resolve_openai_key_sync(), "sk-from-env");
    EXPECT_FALSE(auth::resolve_claude_key_sync());
    EXPECT_EQ(logs.count(Level::Error, ""), 0u);

    // A second sign-out in a row: same answer, no timer line, no error.
    logs.clear();
    EXPECT_TRUE(auth_logout(state, *app));
    EXPECT_EQ(logs.count("Background refresh timer stopped on logout"), 0u);
    EXPECT_EQ(logs.count(Level::Error, ""), 0u);
    EXPECT_EQ(app->count("auth-state-changed"), 2u);
}

}  // namespace
