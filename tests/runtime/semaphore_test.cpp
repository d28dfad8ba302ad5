/*
 * Exercises a coroutine semaphore and a task set: who gets a permit when, how permits come back,
 * and in what order results arrive. Worker coroutines share one semaphore and one Log through
 * shared_ptr, so both live as long as a worker still needs them. The tests run a single coroutine
 * with block_on, or spawn several and drain the set with next().
 */
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/semaphore.hpp"
#include "runtime/task_set.hpp"
#include "support/child_process.hpp"

using namespace std::chrono_literals;

namespace {

struct Log {
    std::mutex mutex;
    std::vector<int> granted;
    std::atomic<int> holding{0};
    std::atomic<int> most{0};
};

// Asks for a permit after `delay`, holds it for `hold`.
rt::Task<int> worker(std::shared_ptr<rt::FairSemaphore> sem, std::shared_ptr<Log> log, int id,
                     std::chrono::milliseconds delay, std::chrono::milliseconds hold) {
    co_await rt::sleep_for(delay);
    auto permit = co_await sem->acquire();
    {
        std::lock_guard lock(log->mutex);
        log->granted.push_back(id);
    }
    int now = ++log->holding;
    // A failed exchange reloads `seen`, so the loop ends once `now` is stored or another worker
    // has stored a value at least as large.
    int seen = log->most.load();
    while (now > seen && !log->most.compare_exchange_weak(seen, now)) {
    }
    co_await rt::sleep_for(hold);
    // Must come before the permit is destroyed at the end of the coroutine; otherwise the next
    // holder could be counted while this one still is, and `most` could exceed the permits.
    --log->holding;
    co_return id;
}

rt::Task<int> fails() {
    co_await rt::sleep_for(1ms);
    throw std::runtime_error("boom");
}

}  // namespace

// Requests queue up while every permit is held; each is served in the
// order it was made (one permit: strictly one after another), and never
// more holders than permits.
TEST(FairSemaphore, GrantsInRequestOrderAndNeverAboveItsCount) {
    auto take = [](rt::FairSemaphore& s) -> rt::Task<rt::FairSemaphore::Permit> { co_return co_await s.acquire(); };
    for (uint64_t permits : {1u, 3u}) {
        auto sem = std::make_shared<rt::FairSemaphore>(permits);
        std::vector<rt::FairSemaphore::Permit> held;
        for (uint64_t k = 0; k < permits; ++k) held.push_back(rt::block_on(take(*sem)));
        auto log = std::make_shared<Log>();
        rt::TaskSet<int> set;
        constexpr int n = 12;
        for (int k = 0; k < n; ++k) {
            set.spawn(worker(sem, log, k, 0ms, 10ms));
            // Spawning alone does not fix who asks first, so worker k must be seen in the queue
            // before worker k + 1 starts.
            ASSERT_TRUE(support::wait_for([&] { return sem->waiting() == size_t(k + 1); }, 5s));
        }
        held.clear();
        std::vector<int> finished;
        while (auto outcome = set.next()) finished.push_back(outcome->value());
        EXPECT_EQ(finished.size(), size_t(n));
        if (permits == 1) {
            std::vector<int> expected;
            for (int k = 0; k < n; ++k) expected.push_back(k);
            EXPECT_EQ(log->granted, expected);
        }
        // Equality also shows that permits are used side by side: 12 workers on 3 permits must
        // reach 3.
        EXPECT_EQ(log->most.load(), int(permits));
        EXPECT_EQ(sem->available(), permits);
        EXPECT_EQ(sem->waiting(), 0u);
    }
}

TEST(FairSemaphore, APermitReturnsWhenReleasedOrMovedAway) {
    rt::FairSemaphore sem(2);
    auto take = [](rt::FairSemaphore& s) -> rt::Task<rt::FairSemaphore::Permit> { co_return co_await s.acquire(); };
    rt::FairSemaphore::Permit a = rt::block_on(take(sem));
    EXPECT_EQ(sem.available(), 1u);
    rt::FairSemaphore::Permit b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(sem.available(), 1u);
    b.reset();
    EXPECT_EQ(sem.available(), 2u);
}

TEST(TaskSet, GivesResultsInFinishingOrderAndExceptionsAsOutcomes) {
    auto sem = std::make_shared<rt::FairSemaphore>(8);
    auto log = std::make_shared<Log>();
    rt::TaskSet<int> set;
    // Eight permits mean nobody queues, so the hold times alone decide the order: 5 ms finishes
    // before 80 ms, giving {1, 0}.
    set.spawn(worker(sem, log, 0, 0ms, 80ms));
    set.spawn(worker(sem, log, 1, 0ms, 5ms));
    set.spawn(fails());
    EXPECT_EQ(set.size(), 3u);
    std::vector<int> values;
    int errors = 0;
    while (auto outcome = set.next()) {
        // The outer layer is empty once the set is drained; the inner one holds a value or the
        // task's exception.
        if (*outcome) values.push_back(**outcome);
        else ++errors;
    }
    EXPECT_EQ(values, (std::vector<int>{1, 0}));
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(set.next());
}
