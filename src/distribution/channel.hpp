// How this installation was distributed. Start-up sets it once (always the
// direct download); readers that find it unset take the direct channel.
#pragma once

#include <atomic>
#include <string_view>

#include "codec/record.hpp"

namespace distribution {

enum class DistributionChannel { Direct, MicrosoftStore };

// The name start-up logs: "Direct" or "MicrosoftStore".
std::string_view distribution_channel_name(DistributionChannel channel);
// The text the page and the service receive: "direct" or "msix-store".
std::string_view distribution_channel_text(DistributionChannel channel);

// A write-once holder: the first `set` wins, later ones are dropped.
class DistributionChannelCell {
public:
    // Answers whether this call set it.
    bool set(DistributionChannel channel);
    // The channel, or Direct while unset.
    DistributionChannel get() const;
    bool is_set() const { return value_.load(std::memory_order_acquire) >= 0; }
    // Tests only.
    void reset_for_tests() { value_.store(-1, std::memory_order_release); }

private:
    std::atomic<int> value_{-1};
};

extern DistributionChannelCell DISTRIBUTION_CHANNEL;

// Command `get_distribution_channel`: "direct" or "msix-store".
std::string_view get_distribution_channel();

}  // namespace distribution

template <>
struct codec::EnumNames<distribution::DistributionChannel> {
    using E = distribution::DistributionChannel;
    static constexpr std::string_view name = "DistributionChannel";
    static constexpr std::array<std::pair<std::string_view, E>, 2> values{{
        {"direct", E::Direct},
        {"msix-store", E::MicrosoftStore},
    }};
};
