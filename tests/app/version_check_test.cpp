#include <gtest/gtest.h>

#include <chrono>

#include "app/version_check.hpp"
#include "distribution/channel.hpp"
#include "support/fake_service.hpp"

namespace {

using namespace app;

using namespace distribution;

using namespace std::chrono_literals;
using support::FakeReply;

class VersionCheck : public ::testing::Test {
protected:
    void SetUp() override {
        DISTRIBUTION_CHANNEL.reset_for_tests();
        DISTRIBUTION_CHANNEL.set(DistributionChannel::Direct);
    }
    void TearDown() override { DISTRIBUTION_CHANNEL.reset_for_tests(); }
    support::FakeService service;
};

TEST_F(VersionCheck, AnswersTheTrimmedBody) {
    service.on("/api/version/latest", FakeReply::text(200, "1.4.0\n"));
    service.on("/api/version/latest", FakeReply::text(200, "\xE3\x80\x80 1.5.0\t\r\n\xC2\xA0"));
    service.on("/api/version/latest", FakeReply::text(200, ""));
    EXPECT_EQ(check_latest_version(service.endpoints()), "1.4.0");
    EXPECT_EQ(check_latest_version(service.endpoints()), "1.5.0");
    EXPECT_EQ(check_latest_version(service.endpoints()), "");

    auto reqs = service.requests("/api/version/latest");
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].target, "/api/version/latest");
    EXPECT_EQ(reqs[0].body, "");
    EXPECT_FALSE(reqs[0].header("authorization"));
}

TEST_F(VersionCheck, ErrorStatuses) {
    service.on("/api/version/latest", FakeReply::text(404, "nope"));
    service.on("/api/version/latest", FakeReply::text(503, "busy"));
    auto r = check_latest_version(service.endpoints());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Update check returned error status: HTTP status client error (404 Not Found) for url (" +
                             service.url() + "/api/version/latest)");
    r = check_latest_version(service.endpoints());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Update check returned error status: HTTP status server error (503 Service Unavailable) for "
                         "url (" + service.url() + "/api/version/latest)");
}

TEST_F(VersionCheck, FollowsRedirects) {
    service.on("/api/version/latest", FakeReply::text(301, "").with_header("Location", "/v2/latest"));
    service.on("/v2/latest", FakeReply::text(302, "").with_header("Location", service.url() + "/v3/latest"));
    service.on("/v3/latest", FakeReply::text(200, "2.0.0\n"));
    EXPECT_EQ(check_latest_version(service.endpoints()), "2.0.0");

    service.always("/loop", FakeReply::text(307, "").with_header("Location", "/loop"));
    service.on("/api/version/latest", FakeReply::text(308, "").with_header("Location", "/loop"));
    auto r = check_latest_version(service.endpoints());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to check for updates: too many redirects");

    service.on("/api/version/latest", FakeReply::text(301, "").with_header("Location", "file:///etc/passwd"));
    r = check_latest_version(service.endpoints());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to check for updates: redirect to a URL that is not http or https");
}

TEST_F(VersionCheck, TransportFailures) {
    // A body cut short: the head arrived, the text did not.
    FakeReply cut = FakeReply::text(200, "1.2.");
    cut.ending = FakeReply::Ending::Cut;
    service.on("/api/version/latest", cut);
    auto r = check_latest_version(service.endpoints());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed to read response: ")) << r.error();

    // Nobody listening.
    http::Endpoints closed = service.endpoints();
    closed.service = "http://127.0.0.1:1";
    r = check_latest_version(closed);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed to check for updates: connection refused")) << r.error();
}

TEST_F(VersionCheck, StalledServerRunsIntoTheLimit) {
    EXPECT_EQ(kVersionCheckLimit, 3s);
    service.on("/api/version/latest", FakeReply::stalled());
    const auto start = std::chrono::steady_clock::now();
    auto r = check_latest_version(service.endpoints(), 300ms);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed to check for updates: operation timed out")) << r.error();
    EXPECT_GE(took, 250ms);  // curl measures from its own start
    EXPECT_LT(took, 2s);
}

TEST_F(VersionCheck, StoreBuildAsksNothing) {
    DISTRIBUTION_CHANNEL.reset_for_tests();
    DISTRIBUTION_CHANNEL.set(DistributionChannel::MicrosoftStore);
    EXPECT_EQ(check_latest_version(service.endpoints()), "");
    EXPECT_EQ(service.requests().size(), 0u);
}

}  // namespace
