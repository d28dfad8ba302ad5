#include <gtest/gtest.h>

#include <regex>

#include "auth/oauth.hpp"
#include "auth/sign_in.hpp"

namespace {

using namespace auth;

const http::Endpoints kEndpoints{"http://a.invalid", "http://o.invalid", "https://service.example"};

constexpr std::string_view kNoState = "No pending OAuth state: callback without login initiation";
constexpr std::string_view kMismatch = "OAuth state mismatch: possible CSRF attack";
constexpr std::string_view kNoVerifier = "No pending PKCE verifier: callback without login initiation";

struct Pending {
    std::optional<std::string> state;
    std::optional<std::string> verifier;
};

Pending pending(const CsrfState& csrf, const auth::PkceVerifierState& pkce) {
    return {csrf.with([](auto& s) { return s; }), pkce.with([](auto& v) { return v; })};
}

// The state and challenge of a sign-in address.
std::pair<std::string, std::string> parts(const std::string& url) {
    static const std::regex shape(
        R"(https://service\.example/auth/(github|google)\?state=([0-9a-f]{64})&code_challenge=([A-Za-z0-9_-]{43})&code_challenge_method=S256)");
    std::smatch m;
    EXPECT_TRUE(std::regex_match(url, m, shape)) << url;
    return m.empty() ? std::pair<std::string, std::string>{} : std::pair{m[2].str(), m[3].str()};
}

TEST(PkceChallenge, MatchesTheRfc7636Example) {
    // RFC 7636, Appendix B.
    EXPECT_EQ(auth::pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(SignInRequest, AddressCarriesFreshStateAndTheVerifiersChallenge) {
    CsrfState csrf;
    auth::PkceVerifierState pkce;
    auto url = auth_login("google", csrf, pkce, kEndpoints);
    ASSERT_TRUE(url) << url.error();
    auto [state, challenge] = parts(*url);
    Pending p = pending(csrf, pkce);
    EXPECT_EQ(p.state, state);
    ASSERT_TRUE(p.verifier);
    EXPECT_TRUE(std::regex_match(*p.verifier, std::regex("[A-Za-z0-9_-]{43}"))) << *p.verifier;
    EXPECT_EQ(auth::pkce_challenge(*p.verifier), challenge);

    auto again = auth_login("github", csrf, pkce, kEndpoints);
    ASSERT_TRUE(again);
    EXPECT_NE(parts(*again).first, state);
    EXPECT_NE(pending(csrf, pkce).verifier, p.verifier);
}

TEST(SignInRequest, RefusedProviderLeavesThePendingSignInIntact) {
    CsrfState csrf;
    auth::PkceVerifierState pkce;
    ASSERT_TRUE(auth_login("github", csrf, pkce, kEndpoints));
    Pending before = pending(csrf, pkce);
    for (std::string provider : {"GitHub", "Google", "", "gitlab", "github "}) {
        auto r = auth_login(provider, csrf, pkce, kEndpoints);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Unsupported OAuth provider: " + provider);
    }
    Pending after = pending(csrf, pkce);
    EXPECT_EQ(after.state, before.state);
    EXPECT_EQ(after.verifier, before.verifier);
}

TEST(SignInRequest, StateIsUsedUpByEveryCheck) {
    struct Step {
        enum { Login, Check, CheckFirst } action;
        std::string_view expect;  // empty: success
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"right state once", {{Step::Login, ""}, {Step::Check, ""}}},
        {"right state twice", {{Step::Login, ""}, {Step::Check, ""}, {Step::Check, kNoState}}},
        {"two logins, first state", {{Step::Login, ""}, {Step::Login, ""}, {Step::CheckFirst, kMismatch}}},
        {"wrong then right", {{Step::Login, ""}, {Step::CheckFirst, kMismatch}, {Step::Check, kNoState}}},
        {"no login", {{Step::Check, kNoState}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CsrfState csrf;
        auth::PkceVerifierState pkce;
        std::vector<std::string> states;
        for (const auto& s : c.steps) {
            if (s.action == Step::Login) {
                states.push_back(parts(*auth_login("google", csrf, pkce, kEndpoints)).first);
                continue;
            }
            std::string sent = s.action == Step::Check ? (states.empty() ? "x" : states.back())
                                                       : (states.size() > 1 ? states.front() : "wrong");
            auto r = validate_oauth_state(sent, csrf);
            if (s.expect.empty()) EXPECT_TRUE(r) << r.error();
            else {
                ASSERT_FALSE(r);
                EXPECT_EQ(r.error(), s.expect);
            }
            EXPECT_FALSE(pending(csrf, pkce).state) << "the state is used up";
        }
    }
}

TEST(SignInRequest, EmptyStateIsAMismatchAndTheVerifierStaysUntilTaken) {
    CsrfState csrf;
    auth::PkceVerifierState pkce;
    EXPECT_EQ(auth::consume_pkce_verifier(pkce).error(), kNoVerifier);
    ASSERT_TRUE(auth_login("google", csrf, pkce, kEndpoints));
    auto verifier = pending(csrf, pkce).verifier;
    EXPECT_EQ(validate_oauth_state("", csrf).error(), kMismatch);
    auto taken = auth::consume_pkce_verifier(pkce);
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, *verifier);
    EXPECT_EQ(auth::consume_pkce_verifier(pkce).error(), kNoVerifier);
}

}  // namespace
