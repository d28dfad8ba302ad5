#include <gtest/gtest.h>

#include "app/deep_link.hpp"
#include "support/log_capture.hpp"

namespace {

using namespace app;

TEST(PendingDeepLinkTest, ConsumedOnce) {
    support::LogCapture log;
    PendingDeepLink pending;
    pending.link = "tallowmere://auth/callback?code=a";
    EXPECT_EQ(consume_pending_deep_link(pending), "tallowmere://auth/callback?code=a");
    EXPECT_EQ(consume_pending_deep_link(pending), std::nullopt);
    EXPECT_EQ(log.count(logx::Level::Info, "Pending deep link consumed by frontend"), 1u);

    PendingDeepLink none;
    EXPECT_EQ(consume_pending_deep_link(none), std::nullopt);
}

}  // namespace
