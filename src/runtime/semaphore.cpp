#include "runtime/semaphore.hpp"

#include <asio/async_result.hpp>
#include <asio/post.hpp>

namespace rt {

Task<FairSemaphore::Permit> FairSemaphore::acquire() {
    // The grant resumes the coroutine through its own executor, never inline
    // in the releasing thread.
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [this](auto handler) {
            enqueue([h = std::move(handler)]() mutable { asio::post(std::move(h)); });
        },
        asio::use_awaitable);
    co_return Permit(this);
}

void FairSemaphore::enqueue(std::move_only_function<void()> grant) {
    std::unique_lock lock(mutex_);
    if (waiters_.empty() && available_ > 0) {
        --available_;
        lock.unlock();
        grant();
        return;
    }
    waiters_.push_back(std::move(grant));
}

void FairSemaphore::release() {
    std::unique_lock lock(mutex_);
    if (waiters_.empty()) {
        ++available_;
        return;
    }
    // the permit passes straight to the longest waiter: a newcomer cannot
    // slip in between
    auto grant = std::move(waiters_.front());
    waiters_.pop_front();
    lock.unlock();
    grant();
}

uint64_t FairSemaphore::available() const {
    std::lock_guard lock(mutex_);
    return available_;
}

size_t FairSemaphore::waiting() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

}  // namespace rt
