#include <gtest/gtest.h>

#include <regex>

#include "account_test_support.hpp"
#include "auth/oauth.hpp"
#include "auth/refresh_task.hpp"
#include "auth/session.hpp"
#include "auth/sign_in.hpp"
#include "auth/status.hpp"
#include "codec/json.hpp"
#include "credentials/store.hpp"
#include "support/fake_clock.hpp"
#include "support/secrets.hpp"
#include "util/text.hpp"

namespace {

using namespace auth;

using authtest::AccountTest;
using authtest::RecordingApp;
using support::FakeReply;
using support::FakeService;
using namespace std::chrono_literals;

class SignIn : public AccountTest {
protected:
    FakeService service;
    std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>(service.endpoints());
    AuthSessionState state;
    CsrfState csrf;
    auth::PkceVerifierState pkce;

    // Starts a sign-in; answers (state, challenge) of its address.
    std::pair<std::string, std::string> login(const std::string& provider = "github") {
        auto url = auth_login(provider, csrf, pkce, service.endpoints());
        EXPECT_TRUE(url) << url.error();
        static const std::regex shape(R"(.*/auth/\w+\?state=(\w+)&code_challenge=([\w-]+)&code_challenge_method=S256)");
        std::smatch m;
        EXPECT_TRUE(url && std::regex_match(*url, m, shape)) << *url;
        EXPECT_TRUE(url->starts_with(service.url() + "/auth/" + provider + "?"));
        return {m[1].str(), m[2].str()};
    }
    std::expected<auth::AuthStatus, std::string> callback(const std::string& code,
                                                          const std::optional<std::string>& oauth_state) {
        return auth_handle_callback(code, oauth_state, state, csrf, pkce, app);
    }
    std::string json(const std::expected<auth::AuthStatus, std::string>& r) {
        return r ? codec::to_json(*r) : "error: " + r.error();
    }
};

TEST_F(SignIn, WholeRoundTrip) {
    clock().set_wall(util::WallTime{} + std::chrono::seconds(1714564800));  // 2024-05-01T12:00Z
    auto [oauth_state, challenge] = login("google");

    FakeService::Session started;
    started.user_email = "ada@example.com";
    started.expires_at = "2024-05-01T15:00:00+02:00";
    started.refresh_token = "refresh-A";
    started.provider_keys_json = R"({"openai_key":"sk-pool","claude_key":null})";
    service.on("/api/session/start", FakeReply::json(200, FakeService::session_body(started)));

    auto status = callback("code-123", oauth_state);
    EXPECT_EQ(json(status),
              R"({"status":"authenticated","user_email":"ada@example.com","expires_at":"2024-05-01T13:00:00Z"})");

    // The exchange carried the code and the verifier behind the challenge.
    auto start_reqs = service.requests("/api/session/start");
    ASSERT_EQ(start_reqs.size(), 1u);
    auto body = codec::parse_json(start_reqs[0].body);
    ASSERT_TRUE(body);
    ASSERT_EQ(body->members.size(), 2u);
    EXPECT_EQ(body->members[0].key, "code");
    EXPECT_EQ(body->members[0].value.text, "code-123");
    EXPECT_EQ(body->members[1].key, "code_verifier");
    EXPECT_EQ(auth::pkce_challenge(body->members[1].value.text), challenge);

    EXPECT_EQ(app->count("auth-state-changed"), 1u);
    EXPECT_EQ(held_keys().openai_key, "sk-pool");
    EXPECT_EQ(credentials::get_refresh_token(), "refresh-A");
    EXPECT_EQ(credentials::get_auth_cache()->second, "2024-05-01T12:00:00Z");
    auto task = running_timer();
    ASSERT_TRUE(task);

    // Two hours on, the background refresh renews the session.
    auto due = clock().await_wait();
    ASSERT_TRUE(due);
    EXPECT_EQ(*due - clock().now(), 7200s);
    FakeService::Session renewed = started;
    renewed.app_jwt = "jwt-2";
    renewed.expires_at = "2024-05-01T16:00:00Z";
    renewed.refresh_token = "refresh-B";
    service.on("/api/session/refresh", FakeReply::json(200, FakeService::session_body(renewed)));
    clock().advance_wall(2h);
    clock().advance_to(*due);
    ASSERT_TRUE(app->wait_for("auth-state-changed", 2));
    EXPECT_EQ(service.requests("/api/session/refresh").at(0).body, R"({"refresh_token":"refresh-A"})");
    EXPECT_EQ(json(get_auth_state(state)),
              R"({"status":"authenticated","user_email":"ada@example.com","expires_at":"2024-05-01T16:00:00Z"})");
    EXPECT_EQ(credentials::get_refresh_token(), "refresh-B");

    // Signing out ends it all.
    ASSERT_TRUE(auth_logout(state, *app));
    EXPECT_TRUE(task->wait_finished(5s));
    EXPECT_FALSE(running_timer());
    EXPECT_EQ(json(get_auth_state(state)), R"({"status":"unauthenticated","reason":"Not logged in"})");
    EXPECT_FALSE(held_keys().openai_key);
    EXPECT_FALSE(credentials::get_refresh_token());
    EXPECT_EQ(app->count("auth-state-changed"), 3u);
}

TEST_F(SignIn, StateChecksGuardTheExchange) {
    auto [first, challenge] = login();
    // No state: refused, and the pending sign-in is still there.
    EXPECT_EQ(json(callback("c", std::nullopt)), "error: Missing OAuth state parameter");
    // A wrong state uses up the pending one.
    EXPECT_EQ(json(callback("c", "wrong")), "error: OAuth state mismatch: possible CSRF attack");
    EXPECT_EQ(json(callback("c", first)), "error: No pending OAuth state: callback without login initiation");
    EXPECT_TRUE(service.requests().empty());

    // The same deep link twice: the first signs in, the second changes nothing.
    auto again = login();
    service.on("/api/session/start", FakeReply::json(200, FakeService::session_body({})));
    EXPECT_TRUE(json(callback("c", again.first)).starts_with(R"({"status":"authenticated")"));
    EXPECT_EQ(json(callback("c", again.first)), "error: No pending OAuth state: callback without login initiation");
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(app->count("auth-state-changed"), 1u);

    // A state without a verifier (taken meanwhile): refused before any request.
    auto third = login();
    ASSERT_TRUE(auth::consume_pkce_verifier(pkce));
    EXPECT_EQ(json(callback("c", third.first)), "error: No pending PKCE verifier: callback without login initiation");
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(SignIn, MissingStateLeavesThePendingSignInForTheRightCallback) {
    auto [oauth_state, challenge] = login();
    EXPECT_EQ(json(callback("c", std::nullopt)), "error: Missing OAuth state parameter");
    service.on("/api/session/start", FakeReply::json(200, FakeService::session_body({})));
    EXPECT_TRUE(json(callback("c", oauth_state)).starts_with(R"({"status":"authenticated")"));
}

TEST_F(SignIn, ServiceRefusalChangesNothing) {
    ASSERT_TRUE(credentials::save_refresh_token("refresh-old").success);
    auto [oauth_state, challenge] = login();
    service.on("/api/session/start",
               FakeReply::text(401, "<!DOCTYPE html><html><head><title>Invalid code</title></head><body></body></html>"));
    EXPECT_EQ(json(callback("c", oauth_state)),
              "error: Auth server returned 401 Unauthorized: <HTML response, 81 bytes, title: \"Invalid code\">");
    EXPECT_FALSE(held_session(state));
    EXPECT_EQ(credentials::get_refresh_token(), "refresh-old");
    EXPECT_FALSE(running_timer());
    EXPECT_TRUE(app->events().empty());
    // Nothing is pending any more.
    EXPECT_FALSE(csrf.with([](auto& s) { return s.has_value(); }));
    EXPECT_FALSE(pkce.with([](auto& v) { return v.has_value(); }));
}

// A refusal that quotes the sign-in code: a page whose title the service
// cut inside it, a reply that percent-encodes it.
TEST_F(SignIn, RefusalQuotingTheCodeCutInsideItIsMasked) {
    const std::string code = "ac_Zm4Xn7Cb2Vl9Kj1Hg6Fd3Sa8Pq5Wr0";
    struct Case {
        std::string body, error;
    } cases[] = {
        {"<html><title>Invalid code " + code.substr(0, code.size() - 5) + "</title></html>",
         "error: Auth server returned 400 Bad Request: <HTML response, 69 bytes, title: \"Invalid code [redacted]\">"},
        {"invalid_grant: code=" + support::percent_encoded(code),
         "error: Auth server returned 400 Bad Request: invalid_grant: code=[redacted]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto [oauth_state, challenge] = login();
        service.on("/api/session/start", FakeReply::text(400, c.body));
        const std::string error = json(callback(code, oauth_state));
        EXPECT_EQ(error, c.error);
        EXPECT_LT(support::longest_run_in_any_reading(error, code), util::kSecretRun);
    }
}

TEST_F(SignIn, ExpiredReplyIsInstalledAndReportedInGrace) {
    clock().set_wall(util::WallTime{} + std::chrono::seconds(1714564800));
    FakeService::Session s;
    s.expires_at = "2024-05-01T11:00:00Z";  // an hour ago
    service.on("/api/session/start", FakeReply::json(200, FakeService::session_body(s)));
    EXPECT_EQ(json(callback("c", login().first)),
              R"({"status":"grace_period","user_email":"ada@example.com","reason":"JWT expired, within grace window"})");
    s.expires_at = "2024-05-01T08:00:00Z";  // exactly four hours ago
    service.on("/api/session/start", FakeReply::json(200, FakeService::session_body(s)));
    EXPECT_EQ(json(callback("c", login().first)), R"({"status":"unauthenticated","reason":"Session expired"})");
    EXPECT_TRUE(held_session(state));
    EXPECT_EQ(credentials::get_refresh_token(), "refresh-2");
}

TEST_F(SignIn, WithoutTheKeyHolderTheSessionIsDiscarded) {
    auth::SUBSCRIPTION_KEYS.reset_for_tests();
    service.on("/api/session/start", FakeReply::json(200, FakeService::session_body({})));
    EXPECT_EQ(json(callback("c", login().first)), "error: Subscription keys not initialized");
    EXPECT_FALSE(held_session(state));
    EXPECT_FALSE(credentials::get_refresh_token());
}

}  // namespace
