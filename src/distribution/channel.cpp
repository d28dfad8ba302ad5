/*
 * Keeps the process-wide distribution channel in one atomic integer, where -1 stands for unset,
 * and turns it into text.
 */
#include "distribution/channel.hpp"

namespace distribution {

DistributionChannelCell DISTRIBUTION_CHANNEL;

std::string_view distribution_channel_name(DistributionChannel channel) {
    return channel == DistributionChannel::MicrosoftStore ? "MicrosoftStore" : "Direct";
}

std::string_view distribution_channel_text(DistributionChannel channel) { return codec::enum_name(channel); }

bool DistributionChannelCell::set(DistributionChannel channel) {
    // The exchange succeeds only while the cell still holds -1, so of two racing calls one gets
    // true and the other's channel is dropped.
    int unset = -1;
    return value_.compare_exchange_strong(unset, static_cast<int>(channel), std::memory_order_acq_rel);
}

DistributionChannel DistributionChannelCell::get() const {
    int v = value_.load(std::memory_order_acquire);
    return v < 0 ? DistributionChannel::Direct : static_cast<DistributionChannel>(v);
}

std::string_view get_distribution_channel() { return distribution_channel_text(DISTRIBUTION_CHANNEL.get()); }

}  // namespace distribution
