/*
 * Checks that the channel is "direct" unless the process-wide DISTRIBUTION_CHANNEL holds the store
 * value; resetting it keeps earlier values out of the next check.
 */
#include <gtest/gtest.h>

#include "distribution/channel.hpp"

namespace {

using namespace distribution;

TEST(DistributionChannelCommand, DirectUnlessTheStoreChannelWasSet) {
    DISTRIBUTION_CHANNEL.reset_for_tests();
    EXPECT_EQ(get_distribution_channel(), "direct");
    DISTRIBUTION_CHANNEL.set(DistributionChannel::MicrosoftStore);
    EXPECT_EQ(get_distribution_channel(), "msix-store");
    DISTRIBUTION_CHANNEL.reset_for_tests();
    DISTRIBUTION_CHANNEL.set(DistributionChannel::Direct);
    EXPECT_EQ(get_distribution_channel(), "direct");
}

}  // namespace
