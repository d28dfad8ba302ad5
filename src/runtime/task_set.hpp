// A set of coroutines started on the run time's workers whose results are
// taken, from plain code, in the order the tasks finish.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>

#include "runtime/async.hpp"

namespace rt {

template <class T>
class TaskSet {
public:
    // A finished task's value, or the exception that ended it instead.
    using Outcome = std::expected<T, std::exception_ptr>;

    // Starts `task` at once; does not wait for it.
    void spawn(Task<T> task) {
        ++running_;
        asio::co_spawn(workers(), std::move(task), [shared = shared_](std::exception_ptr error, T value) {
            {
                std::lock_guard lock(shared->mutex);
                if (error) shared->done.emplace_back(std::unexpect, error);
                else shared->done.emplace_back(std::move(value));
            }
            shared->cv.notify_one();
        });
    }

    // Blocks until the next task finishes and gives its outcome; nothing
    // when no task is left. Never call it from a worker thread.
    std::optional<Outcome> next() {
        if (running_ == 0) return std::nullopt;
        std::unique_lock lock(shared_->mutex);
        shared_->cv.wait(lock, [&] { return !shared_->done.empty(); });
        Outcome out = std::move(shared_->done.front());
        shared_->done.pop_front();
        --running_;
        return out;
    }

    size_t size() const { return running_; }
    bool empty() const { return running_ == 0; }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<Outcome> done;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    size_t running_ = 0;
};

}  // namespace rt
