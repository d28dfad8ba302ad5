// The provider keys that the maker's service delivers with an account
// session, and the process-wide holder that key resolution reads.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "codec/record.hpp"

namespace auth {

struct ProviderKeys {
    std::optional<std::string> openai_key;
    std::optional<std::string> claude_key;
};

// The session's provider keys behind a read-write lock. Readers on the key
// resolution path only ever try_lock_shared (never wait); the session code
// takes the exclusive lock to replace or clear the keys.
struct ProviderKeysLock {
    mutable std::shared_mutex mutex;
    ProviderKeys keys;
};

// Holder of the one ProviderKeysLock of the process: empty until start-up
// creates it, then kept until exit.
class SubscriptionKeys {
public:
    // The lock, or nullptr before start-up has created it.
    ProviderKeysLock* get() const { return lock_.load(std::memory_order_acquire); }
    // Creates the lock with both keys none (once; later calls return it).
    ProviderKeysLock& create();
    // Tests only: back to "not created". No reader may be running.
    void reset_for_tests();

private:
    std::mutex create_mutex_;
    std::unique_ptr<ProviderKeysLock> owned_;
    std::atomic<ProviderKeysLock*> lock_{nullptr};
};

extern SubscriptionKeys SUBSCRIPTION_KEYS;

}  // namespace auth

template <>
struct codec::Describe<auth::ProviderKeys> {
    using T = auth::ProviderKeys;
    static constexpr std::string_view name = "ProviderKeys";
    static auto fields() { return std::tuple{opt("openai_key", &T::openai_key), opt("claude_key", &T::claude_key)}; }
};
