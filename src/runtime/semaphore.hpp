// A counting semaphore for coroutines that grants its permits strictly in
// the order they were asked for (std::counting_semaphore promises no order).
// A waiting coroutine holds no thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "runtime/async.hpp"

namespace rt {

class FairSemaphore {
public:
    // Returns its permit when destroyed (or moved from and reset).
    class Permit {
    public:
        Permit() = default;
        explicit Permit(FairSemaphore* owner) : owner_(owner) {}
        Permit(Permit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Permit& operator=(Permit&& other) noexcept {
            if (this != &other) {
                reset();
                owner_ = std::exchange(other.owner_, nullptr);
            }
            return *this;
        }
        ~Permit() { reset(); }
        void reset() {
            if (owner_) std::exchange(owner_, nullptr)->release();
        }
        explicit operator bool() const { return owner_ != nullptr; }

    private:
        FairSemaphore* owner_ = nullptr;
    };

    explicit FairSemaphore(uint64_t permits) : available_(permits) {}
    FairSemaphore(const FairSemaphore&) = delete;
    FairSemaphore& operator=(const FairSemaphore&) = delete;

    // Waits (without a time limit) until every earlier request has been
    // served and a permit is free. The semaphore must outlive the permit.
    Task<Permit> acquire();

    uint64_t available() const;
    size_t waiting() const;

private:
    void enqueue(std::move_only_function<void()> grant);
    void release();

    mutable std::mutex mutex_;
    uint64_t available_;
    std::deque<std::move_only_function<void()>> waiters_;
};

}  // namespace rt
