#include <gtest/gtest.h>

#include <thread>

#include "account_test_support.hpp"
#include "auth/problem_events.hpp"
#include "codec/json.hpp"
#include "distribution/channel.hpp"
#include "support/fake_clock.hpp"
#include "support/log_capture.hpp"

namespace {

using namespace auth;

using namespace distribution;

using authtest::AccountTest;
using logx::Level;
using support::FakeReply;
using support::FakeService;
using namespace std::chrono_literals;

constexpr std::string_view kPath = "/api/usage/problem-event";

class ProblemEvents : public AccountTest {
protected:
    FakeService service;
    http::Endpoints ep = service.endpoints();
    AuthSessionState state;
    ProblemEventsSent sent;
    support::LogCapture logs;

    void TearDown() override {
        DISTRIBUTION_CHANNEL.reset_for_tests();
        AccountTest::TearDown();
    }
    void sign_in(std::string jwt = "jwt-usage") {
        state.write([&](auth::SessionSlot& s) {
            s.session = auth::AuthSession{std::move(jwt), "ada@example.com", {}, {}};
        });
    }
    bool recorded(const std::string& id) {
        return sent.read([&](const auto& ids) { return ids.contains(id); });
    }
    void report(const std::string& id, const std::string& category = "coding") {
        auth::report_problem_event("jwt-usage", id, category, sent, ep);
    }
};

TEST_F(ProblemEvents, CommandSendsTheReportInTheBackground) {
    clock().set_wall(util::WallTime{} + std::chrono::seconds(1714564800) + 900ms);
    service.always(std::string(kPath), FakeReply::json(200, "{}"));
    sign_in();
    EXPECT_TRUE(send_problem_event("two-sum", "coding", state, sent, ep));
    ASSERT_TRUE(service.wait_for_requests(1));
    auto req = service.requests(kPath).at(0);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.body, R"({"problem_id":"two-sum","category":"coding","solved_at":1714564800,"install_channel":"direct"})");
    EXPECT_EQ(req.header("authorization"), "Bearer jwt-usage");
    EXPECT_EQ(req.header("content-type"), "application/json");
    EXPECT_TRUE(recorded("two-sum"));
}

TEST_F(ProblemEvents, CommandSkipsBadInputAndMissingSessions) {
    const std::string id200 = std::string(198, 'x') + "\xC3\xA9";  // 199 characters, 200 bytes
    const std::string id201 = std::string(199, 'x') + "\xC3\xA9";  // 200 characters, 201 bytes
    struct Case {
        std::string id, category, line;
    } cases[] = {
        {"", "coding", "send_problem_event: invalid problem_id, skipping"},
        {id201, "coding", "send_problem_event: invalid problem_id, skipping"},
        {id201, "nonsense", "send_problem_event: invalid problem_id, skipping"},
        {"p", "system-design", "send_problem_event: invalid category 'system-design', skipping"},
        {"p", "Coding", "send_problem_event: invalid category 'Coding', skipping"},
        {"p", "x\ny\x1b", "send_problem_event: invalid category 'x\\ny\\u{1b}', skipping"},
        {id200, "system_design", "send_problem_event: no active session, skipping"},
    };
    for (const auto& c : cases) {
        logs.clear();
        EXPECT_TRUE(send_problem_event(c.id, c.category, state, sent, ep));
        auto lines = logs.lines();
        ASSERT_EQ(lines.size(), 1u) << c.line;
        EXPECT_EQ(lines[0].message, c.line);
        EXPECT_EQ(lines[0].level, Level::Debug);
        EXPECT_EQ(lines[0].target, "tallowmere");
    }
    EXPECT_TRUE(sent.read([](const auto& ids) { return ids.empty(); })) << "nothing recorded without a session";

    // After signing in, the same 200-byte identifier goes out.
    service.always(std::string(kPath), FakeReply::json(200, "{}"));
    sign_in();
    EXPECT_TRUE(send_problem_event(id200, "system_design", state, sent, ep));
    ASSERT_TRUE(service.wait_for_requests(1));
    auto body = codec::parse_json(service.requests(kPath).at(0).body);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->members.at(0).value.text, id200);
    EXPECT_EQ(body->members.at(1).value.text, "system_design");
}

TEST_F(ProblemEvents, EachIdentifierIsReportedOncePerRunWhateverTheOutcome) {
    service.on(std::string(kPath), FakeReply::text(500, "oops"));
    service.always(std::string(kPath), FakeReply::json(200, "{}"));
    report("fails-first");
    EXPECT_EQ(logs.count(Level::Warn,
                         "report_problem_event: server returned 500 Internal Server Error for problem_id='fails-first'"),
              1u);
    report("fails-first");
    EXPECT_EQ(logs.count(Level::Debug, "report_problem_event: skipping duplicate problem_id 'fails-first'"), 1u);

    report("ok", "system_design");
    EXPECT_EQ(logs.count(Level::Debug, "report_problem_event: sent problem_id='ok' category='system_design'"), 1u);
    report("ok");
    EXPECT_EQ(service.requests(kPath).size(), 2u);

    // Several at the same moment: one request.
    std::vector<std::thread> racers;
    for (int k = 0; k < 8; ++k) racers.emplace_back([&] { report("raced"); });
    for (auto& t : racers) t.join();
    EXPECT_EQ(service.requests(kPath).size(), 3u);
    EXPECT_EQ(logs.count("skipping duplicate problem_id 'raced'"), 7u);
}

TEST_F(ProblemEvents, TransportFailureIsLoggedAndTheIdentifierStaysRecorded) {
    http::Endpoints closed = ep;
    closed.service = "http://127.0.0.1:1";
    auth::report_problem_event("jwt", "id\r\nforged line", "coding", sent, closed);
    std::vector<support::LogLine> lines;
    for (auto& l : logs.lines())
        if (l.target == "tallowmere::auth") lines.push_back(l);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, Level::Warn);
    EXPECT_TRUE(lines[0].message.starts_with(
        "report_problem_event: request failed for problem_id='id\\r\\nforged line': connection refused"))
        << lines[0].message;
    EXPECT_TRUE(recorded("id\r\nforged line"));

    service.on(std::string(kPath), FakeReply::stalled());
    auth::report_problem_event("jwt", "slow", "coding", sent, ep, 200ms);
    EXPECT_EQ(logs.count(Level::Warn, "report_problem_event: request failed for problem_id='slow': operation timed out"),
              1u);
}

TEST_F(ProblemEvents, InstallChannelFollowsTheDistributionChannel) {
    service.always(std::string(kPath), FakeReply::json(200, "{}"));
    EXPECT_FALSE(DISTRIBUTION_CHANNEL.is_set());
    report("a");
    EXPECT_TRUE(DISTRIBUTION_CHANNEL.set(DistributionChannel::MicrosoftStore));
    EXPECT_FALSE(DISTRIBUTION_CHANNEL.set(DistributionChannel::Direct)) << "set once";
    report("b");
    auto reqs = service.requests(kPath);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_NE(reqs[0].body.find(R"("install_channel":"direct"})"), std::string::npos) << reqs[0].body;
    EXPECT_NE(reqs[1].body.find(R"("install_channel":"msix-store"})"), std::string::npos) << reqs[1].body;
    for (const auto& l : logs.lines()) EXPECT_EQ(l.message.find("jwt-usage"), std::string::npos) << l.message;
}

}  // namespace
