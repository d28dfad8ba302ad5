#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "account_test_support.hpp"
#include "auth/session.hpp"
#include "auth/sign_in.hpp"
#include "auth/status.hpp"
#include "credentials/store.hpp"
#include "support/fake_clock.hpp"
#include "support/log_capture.hpp"
#include "support/secrets.hpp"
#include "util/text.hpp"

namespace {

using namespace auth;

using authtest::AccountTest;
using authtest::RecordingApp;
using support::FakeReply;
using support::FakeService;
using logx::Level;

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    for (size_t k = 0; k < n; ++k) out += s;
    return out;
}

TEST(SummarizeErrorBody, Table) {
    const std::string a200 = repeat("a", 200);
    const std::string e300 = repeat("\xC3\xA9", 300);  // é, two bytes each
    struct Case {
        std::string name, body, summary;
    } cases[] = {
        {"empty", "", "<empty body>"},
        {"blank", " \n\t \r\n\xE3\x80\x80", "<empty body>"},
        {"plain", "  Bad   request:\n\tmissing token  ", "Bad request: missing token"},
        {"200 characters", a200, a200},
        {"201 characters", a200 + "b", a200 + "\u2026 (truncated, 201 bytes total)"},
        {"runs collapse before counting", repeat("a  \n", 67) + "a", repeat("a ", 67) + "a"},
        {"multi-byte text", e300, repeat("\xC3\xA9", 200) + "\u2026 (truncated, 600 bytes total)"},
        {"html with title", "\n\n<!DOCTYPE HTML><html><head><TITLE> 502  Bad Gateway </title></head></html>",
         "<HTML response, 76 bytes, title: \"502  Bad Gateway\">"},
        {"html tag first", "<html><title>Say \"hi\"\\</title>", "<HTML response, 30 bytes, title: \"Say \\\"hi\\\"\\\\\">"},
        {"html without title", "<html><body>down</body></html>", "<HTML response, 30 bytes>"},
        {"html blank title", "<html><title>   </title></html>", "<HTML response, 31 bytes>"},
        {"html title not closed", "<html><title>x", "<HTML response, 14 bytes>"},
        {"html <title without >", "<html><title", "<HTML response, 12 bytes>"},
        {"html title with control", "<html><title>a\tb\x01</title>", "<HTML response, 25 bytes, title: \"a\\tb\\u{1}\">"},
        {"not html: tag later", "error <html><title>x</title>", "error <html><title>x</title>"},
        {"html long title", "<html><title>" + a200 + "bc</title>",
         "<HTML response, 223 bytes, title: \"" + a200 + "\u2026\">"},
        {"html long multi-byte title", "<html><title>" + e300 + "</title>",
         "<HTML response, 621 bytes, title: \"" + repeat("\xC3\xA9", 200) + "\u2026\">"},
    };
    for (const auto& c : cases) EXPECT_EQ(auth::summarize_error_body(c.body), c.summary) << c.name;
}

// What the summary keeps is masked as it is in the whole body masked,
// however long the body: a secret the cut goes through, secrets in
// escapes, masks that shrink the start of the body, and a secret that holds
// white space.
TEST(SummarizeErrorBody, MasksWhatItKeepsAsInTheWholeBodyMasked) {
    const std::string token = "rt_live_Q3w8E1r6T4y9U2i7O5p0AsDfGhJk";
    const std::string spaced = "code with\nspaces 12";
    const std::string pairs = repeat("x ", 1 << 20);  // 2 MB
    const std::string across = repeat("a", 190) + token + pairs;
    const std::string encoded = support::percent_encoded(token) + "  " + pairs;
    const std::string page = "<html><title>bad " + support::html_decimal(token) + "</title>" + pairs + "</html>";
    const std::string spaced_body = "refused:  " + spaced + "  " + pairs;
    auto truncated = [](std::string head, const std::string& body) {
        return head + "\u2026 (truncated, " + std::to_string(body.size()) + " bytes total)";
    };
    struct Case {
        std::string name, body, summary;
    } cases[] = {
        {"a secret across the cut", across, truncated(repeat("a", 190) + "[redacted]", across)},
        {"%XX at the start", encoded, truncated("[redacted] " + repeat("x ", 94) + "x", encoded)},
        {"\\u in JSON", R"({"error":"refresh_token )" + support::u_escaped(token) + R"( invalid"})",
         R"({"error":"refresh_token [redacted] invalid"})"},
        {"references in the title of a long page", page,
         "<HTML response, " + std::to_string(page.size()) + " bytes, title: \"bad [redacted]\">"},
        {"masks shrinking a long start", repeat(token, 50000) + " tail", "[redacted] tail"},
        {"a spaced secret, collapsed", spaced_body, truncated("refused: [redacted] " + repeat("x ", 90), spaced_body)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(auth::summarize_error_body(c.body, {token, spaced}), c.summary);
        if (c.body != spaced_body) {
            EXPECT_EQ(auth::summarize_error_body(c.body, {token}), c.summary);
        }
    }
}

TEST(SessionResponseReading, FieldsKeysAndRefusals) {
    auto ok = auth::parse_session_response(
        R"({"user_email":"a@b.c","app_jwt":"j","expires_at":"2030-01-01T12:00:00+02:00","refresh_token":"r","extra":[1],"provider_keys":{"claude_key":"ck","other":1}})");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(util::format_rfc3339(ok->expires_at), "2030-01-01T10:00:00Z");
    ASSERT_TRUE(ok->provider_keys);
    EXPECT_EQ(ok->provider_keys->claude_key, "ck");
    EXPECT_FALSE(ok->provider_keys->openai_key);

    struct Bad {
        std::string body, error;
    } bad[] = {
        {R"({"app_jwt":"j","user_email":"e","expires_at":"2030-01-01T00:00:00Z"})",
         "missing field `refresh_token` at line 1 column 68"},
        {R"({"app_jwt":"j","user_email":"e","expires_at":1893456000,"refresh_token":"r"})",
         "invalid type: integer `1893456000`, expected an RFC 3339 date-time text at line 1 column 55"},
        {R"({"app_jwt":"j","app_jwt":"k","user_email":"e","expires_at":"2030-01-01T00:00:00Z","refresh_token":"r"})",
         "duplicate field `app_jwt` at line 1 column 24"},
        // reply text is never quoted back: it may hold a token or a key
        {R"({"app_jwt":"j","user_email":"e","expires_at":"2030-01-01T00:00:00Z","refresh_token":"r","provider_keys":"sk-secret"})",
         "invalid type: string, expected struct ProviderKeys at line 1 column 115"},
        {R"({"app_jwt":"j","user_email":"e","expires_at":"secret-ish","refresh_token":"r"})",
         "invalid RFC 3339 date-time: expected a date as YYYY-MM-DD at line 1 column 57"},
        {R"(["j","e","2030-01-01T00:00:00Z","r",null])", "invalid type: sequence, expected struct SessionResponse at line 1 column 1"},
        {R"({"app_jwt":"j\r\nX-Injected: 1","user_email":"e","expires_at":"2030-01-01T00:00:00Z","refresh_token":"r"})",
         "app_jwt contains a control character"},
        {R"({"app_jwt":"j\u007f","user_email":"e","expires_at":"2030-01-01T00:00:00Z","refresh_token":"r"})",
         "app_jwt contains a control character"},
    };
    for (const auto& b : bad) {
        auto r = auth::parse_session_response(b.body);
        ASSERT_FALSE(r) << b.body;
        EXPECT_EQ(r.error(), b.error);
        EXPECT_EQ(r.error().find("secret"), std::string::npos);
    }
}

class ServiceCalls : public AccountTest {
protected:
    FakeService service;
    http::Endpoints ep = service.endpoints();
};

TEST_F(ServiceCalls, RefreshAndStartSendTheirBodiesInKeyOrder) {
    FakeService::Session s;
    s.expires_at = "2030-06-01T12:00:00+02:00";
    s.provider_keys_json = R"({"openai_key":"sk-o","claude_key":null})";
    service.on("/api/session/refresh", FakeReply::json(200, FakeService::session_body(s)));
    service.on("/api/session/start", FakeReply::json(201, FakeService::session_body({})));

    auto refreshed = auth::refresh_session(ep, "tok\"en");
    ASSERT_TRUE(refreshed) << refreshed.error();
    EXPECT_EQ(refreshed->refresh_token, "refresh-2");
    EXPECT_EQ(refreshed->session.app_jwt, "jwt-1");
    EXPECT_EQ(refreshed->session.user_email, "ada@example.com");
    EXPECT_EQ(util::format_rfc3339(refreshed->session.expires_at), "2030-06-01T10:00:00Z");
    EXPECT_EQ(refreshed->session.provider_keys.openai_key, "sk-o");
    EXPECT_FALSE(refreshed->session.provider_keys.claude_key);

    auto started = auth::start_session(ep, "the-code", "the-verifier");
    ASSERT_TRUE(started) << started.error();
    EXPECT_FALSE(started->session.provider_keys.openai_key);
    EXPECT_FALSE(started->session.provider_keys.claude_key);

    auto reqs = service.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].target, "/api/session/refresh");
    EXPECT_EQ(reqs[0].body, R"({"refresh_token":"tok\"en"})");
    EXPECT_EQ(reqs[0].header("content-type"), "application/json");
    EXPECT_FALSE(reqs[0].header("authorization"));
    EXPECT_EQ(reqs[1].target, "/api/session/start");
    EXPECT_EQ(reqs[1].body, R"({"code":"the-code","code_verifier":"the-verifier"})");
    EXPECT_FALSE(reqs[1].header("authorization"));
}

TEST_F(ServiceCalls, ErrorTexts) {
    const std::string page = "<!doctype html><html><head><title>Gateway Timeout</title></head></html>";
    service.on("/api/session/refresh", FakeReply::text(504, page).with_header("Content-Type", "text/html"));
    service.on("/api/session/refresh", FakeReply::text(401, "  token\n revoked "));
    service.on("/api/session/refresh", FakeReply::text(500, ""));
    service.on("/api/session/refresh", FakeReply::json(200, R"({"app_jwt":"j"})"));
    service.on("/api/session/start", FakeReply::text(401, "<html><title>Sign-in refused</title></html>"));
    service.on("/api/session/start", FakeReply::json(200, "not json"));

    EXPECT_EQ(auth::refresh_session(ep, "t").error(),
              "Auth server returned 504 Gateway Timeout: <HTML response, 71 bytes, title: \"Gateway Timeout\">");
    EXPECT_EQ(auth::refresh_session(ep, "t").error(), "Auth server returned 401 Unauthorized: token revoked");
    EXPECT_EQ(auth::refresh_session(ep, "t").error(), "Auth server returned 500 Internal Server Error: <empty body>");
    EXPECT_EQ(auth::refresh_session(ep, "t").error(),
              "Failed to parse refresh response: missing field `user_email` at line 1 column 15");
    EXPECT_EQ(auth::start_session(ep, "c", "v").error(),
              "Auth server returned 401 Unauthorized: <HTML response, 43 bytes, title: \"Sign-in refused\">");
    EXPECT_TRUE(auth::start_session(ep, "c", "v").error().starts_with("Failed to parse auth response: "));

    http::Endpoints closed = ep;
    closed.service = "http://127.0.0.1:1";
    EXPECT_TRUE(auth::start_session(closed, "c", "v").error().starts_with("Failed to contact auth server: "));
}

// A proxy or gateway that echoes the request puts the refresh token (or
// the sign-in code) into the error text: masked before the summary.
TEST_F(ServiceCalls, ErrorTextsNeverQuoteTheSecretsSent) {
    const std::string token = "rt-secret-0123456789";
    service.on("/api/session/refresh", FakeReply::text(502, R"({"refresh_token":")" + token + R"("} rejected)"));
    service.on("/api/session/refresh",
               FakeReply::text(502, "<html><title>bad " + token + "</title></html>").with_header("Content-Type", "text/html"));
    service.on("/api/session/start", FakeReply::text(400, "code=the-code-12345&code_verifier=verifier-abcdefgh"));
    EXPECT_EQ(auth::refresh_session(ep, token).error(),
              "Auth server returned 502 Bad Gateway: {\"refresh_token\":\"[redacted]\"} rejected");
    EXPECT_EQ(auth::refresh_session(ep, token).error(),
              "Auth server returned 502 Bad Gateway: <HTML response, 52 bytes, title: \"bad [redacted]\">");
    EXPECT_EQ(auth::start_session(ep, "the-code-12345", "verifier-abcdefgh").error(),
              "Auth server returned 400 Bad Request: code=[redacted]&code_verifier=[redacted]");
}

// Echoes the service cut inside the secret: a body that stops a few
// characters before its end, only its end, a page title cut at 150
// characters, a title that this side cuts at 200 across it. None leaves a
// run of twelve of the secret's characters in the error text.
TEST_F(ServiceCalls, EchoesCutInsideTheSecretsSentAreMasked) {
    const std::string token = "rt_live_Q3w8E1r6T4y9U2i7O5p0AsDfGhJk";
    const std::string code = "ac_Zm4Xn7Cb2Vl9Kj1Hg6Fd3Sa8Pq5Wr0";
    const std::string verifier = "vf_Lk2Jh7Gf4Ds9Az1Xc6Vb3Nm8Qw5Er0Ty";
    auto html = [](std::string title) { return "<html><head><title>" + title + "</title></head></html>"; };
    struct Case {
        std::string name;
        std::function<std::string(const std::string&)> body;
    } cases[] = {
        {"four characters short", [](const std::string& s) { return "echo: " + s.substr(0, s.size() - 4); }},
        {"cut JSON", [](const std::string& s) { return R"({"echo":{"secret":")" + s.substr(0, s.size() - 3); }},
        {"only its end", [](const std::string& s) { return "..." + s.substr(s.size() - 20) + " refused"; }},
        {"title cut at 150", [&](const std::string& s) { return html(std::string(130, 'a') + s.substr(0, 20)); }},
        {"title cut here at 200", [&](const std::string& s) { return html(std::string(185, 'a') + s); }},
        {"%XX", [](const std::string& s) { return "refused: " + support::percent_encoded(s); }},
        {"\\u in JSON", [](const std::string& s) { return R"({"echo":")" + support::u_escaped(s) + R"("})"; }},
        {"references in a title", [&](const std::string& s) { return html("bad " + support::html_hex(s)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.on("/api/session/refresh", FakeReply::text(502, c.body(token)));
        service.on("/api/session/start", FakeReply::text(400, c.body(code)));
        service.on("/api/session/start", FakeReply::text(400, c.body(verifier)));
        const std::string errors[] = {auth::refresh_session(ep, token).error(),
                                      auth::start_session(ep, code, verifier).error(),
                                      auth::start_session(ep, code, verifier).error()};
        for (const auto& e : errors) {
            EXPECT_TRUE(e.starts_with("Auth server returned 4") || e.starts_with("Auth server returned 5")) << e;
            for (const std::string& secret : {token, code, verifier})
                EXPECT_LT(support::longest_run_in_any_reading(e, secret), util::kSecretRun) << e;
        }
    }
}

// The reply is complete only with its body: a body that stalls past the
// limit is a failure to reach the server, as a missing head is.
TEST_F(ServiceCalls, ABodyThatStallsIsAFailureToContactTheServer) {
    for (const char* path : {"/api/session/refresh", "/api/session/start"})
        service.on(path, FakeReply::stream({R"({"app_jwt":)"}, FakeReply::Ending::Stall).with_header("Content-Type", "application/json"));
    auto refreshed = auth::refresh_session(ep, "t", std::chrono::milliseconds(300));
    ASSERT_FALSE(refreshed);
    EXPECT_TRUE(refreshed.error().starts_with("Failed to contact auth server: operation timed out")) << refreshed.error();
    auto started = auth::start_session(ep, "c", "v", std::chrono::milliseconds(300));
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().starts_with("Failed to contact auth server: operation timed out")) << started.error();
}

TEST_F(ServiceCalls, StalledServiceRunsIntoTheTimeLimit) {
    service.on("/api/session/refresh", FakeReply::stalled());
    auto r = auth::refresh_session(ep, "t", std::chrono::milliseconds(200));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed to contact auth server: operation timed out")) << r.error();
}

// ---------------------------------------------------------------- installing

class Install : public AccountTest {
protected:
    std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();
    AuthSessionState state;

    static auth::SessionGrant grant(std::optional<std::string> openai, std::optional<std::string> claude,
                                    std::string token = "refresh-new") {
        auth::SessionGrant g;
        g.session.app_jwt = "jwt";
        g.session.user_email = "ada@example.com";
        g.session.provider_keys = {std::move(openai), std::move(claude)};
        g.session.expires_at = *util::parse_rfc3339("2030-01-01T00:00:00Z");
        g.refresh_token = std::move(token);
        return g;
    }
    bool install(auth::SessionGrant g, auth::InstallKind kind = auth::InstallKind::Refresh) {
        return auth::apply_session_refresh(std::move(g), *auth::SUBSCRIPTION_KEYS.get(), state, *app,
                                           auth::session_generation(state), kind);
    }
};

TEST_F(Install, StoresTokenKeysCacheAndSessionThenTellsThePage) {
    clock().set_wall(util::WallTime{} + std::chrono::seconds(1714564800));
    support::LogCapture logs;
    ASSERT_TRUE(install(grant("sk-o", "sk-ant-c")));
    EXPECT_EQ(credentials::get_refresh_token(), "refresh-new");
    auto cache = credentials::get_auth_cache();
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->first, "ada@example.com");
    EXPECT_EQ(cache->second, "2024-05-01T12:00:00Z");
    EXPECT_EQ(held_keys().openai_key, "sk-o");
    EXPECT_EQ(held_keys().claude_key, "sk-ant-c");
    ASSERT_TRUE(held_session(state));
    EXPECT_EQ(held_session(state)->app_jwt, "jwt");
    EXPECT_EQ(app->events(), (std::vector<std::pair<std::string, std::string>>{{"auth-state-changed", "null"}}));
    EXPECT_EQ(logs.count(Level::Debug, "Pool keys updated: openai=true, claude=true"), 1u);

    // A session without provider keys clears the held ones.
    ASSERT_TRUE(install(grant(std::nullopt, std::nullopt)));
    EXPECT_FALSE(held_keys().openai_key);
    EXPECT_FALSE(held_keys().claude_key);
    EXPECT_EQ(logs.count(Level::Debug, "Pool keys updated: openai=false, claude=false"), 1u);
    EXPECT_EQ(app->count("auth-state-changed"), 2u);
    for (const auto& line : logs.lines()) {
        EXPECT_EQ(line.message.find("sk-o"), std::string::npos) << line.message;
        EXPECT_EQ(line.message.find("refresh-new"), std::string::npos) << line.message;
    }
}

TEST_F(Install, UnwritableCredentialFileStillInstallsAndEmits) {
    // The configuration folder's name is taken by a file: nothing can be written.
    std::filesystem::create_directories(temp_home.config_dir().parent_path());
    std::ofstream(temp_home.config_dir()) << "not a folder";
    support::LogCapture logs;
    ASSERT_TRUE(install(grant("sk-o", std::nullopt)));
    EXPECT_EQ(logs.count(Level::Warn, "Refresh token persistence failed (session won't survive restart): "), 1u);
    EXPECT_EQ(logs.count(Level::Error, "Failed to write auth cache: "), 1u);
    EXPECT_TRUE(held_session(state));
    EXPECT_EQ(held_keys().openai_key, "sk-o");
    EXPECT_EQ(app->count("auth-state-changed"), 1u);
}

TEST_F(Install, StaleGrantIsDroppedBeforeAnythingIsWritten) {
    const uint64_t before = auth::session_generation(state);
    ASSERT_TRUE(auth_logout(state, *app));
    app = std::make_shared<RecordingApp>();
    EXPECT_FALSE(auth::apply_session_refresh(grant("sk-o", "sk-ant-c"), *auth::SUBSCRIPTION_KEYS.get(), state, *app,
                                             before));
    EXPECT_FALSE(held_session(state));
    EXPECT_FALSE(held_keys().openai_key);
    EXPECT_FALSE(credentials::get_refresh_token());
    EXPECT_FALSE(credentials::get_auth_cache());
    EXPECT_TRUE(app->events().empty());

    // One that started after the sign-out goes in; a sign-in makes older
    // refreshes stale.
    const uint64_t refresh_started = auth::session_generation(state);
    ASSERT_TRUE(install(grant("sk-o", std::nullopt), auth::InstallKind::SignIn));
    EXPECT_FALSE(auth::apply_session_refresh(grant(std::nullopt, std::nullopt, "old"),
                                             *auth::SUBSCRIPTION_KEYS.get(), state, *app, refresh_started));
    EXPECT_EQ(credentials::get_refresh_token(), "refresh-new");
    EXPECT_EQ(held_keys().openai_key, "sk-o");
}

}  // namespace
