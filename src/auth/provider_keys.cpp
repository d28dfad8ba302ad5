/*
 * Creates the key lock once under a mutex and publishes its address atomically for readers.
 */
#include "auth/provider_keys.hpp"

namespace auth {

SubscriptionKeys SUBSCRIPTION_KEYS;

ProviderKeysLock& SubscriptionKeys::create() {
    std::lock_guard guard(create_mutex_);
    if (!owned_) {
        owned_ = std::make_unique<ProviderKeysLock>();
        lock_.store(owned_.get(), std::memory_order_release);
    }
    return *owned_;
}

void SubscriptionKeys::reset_for_tests() {
    std::lock_guard guard(create_mutex_);
    // Cleared before the lock is freed, so a later get() finds null.
    lock_.store(nullptr, std::memory_order_release);
    owned_.reset();
}

}  // namespace auth
