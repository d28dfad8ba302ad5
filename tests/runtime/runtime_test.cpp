#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/async.hpp"
#include "runtime/runtime.hpp"

using namespace std::chrono_literals;

TEST(Runtime, SpawnRunsOffTheCallingThread) {
    std::promise<std::thread::id> ran;
    rt::spawn([&] { ran.set_value(std::this_thread::get_id()); });
    EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());
}

TEST(Runtime, CoroutinesSleepAndOffloadBlockingCalls) {
    auto body = []() -> rt::Task<int> {
        auto start = std::chrono::steady_clock::now();
        co_await rt::sleep_for(5ms);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 5ms);
        int v = co_await rt::offload([] { return 41; });
        co_return v + 1;
    };
    EXPECT_EQ(rt::block_on(body()), 42);
}

TEST(Runtime, SleepingBodiesDoNotHoldWorkers) {
    // More sleeping coroutines than workers still all finish in about one
    // sleep, because a sleep holds no thread.
    constexpr int n = 64;
    std::atomic<int> done{0};
    std::promise<void> all;
    auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < n; ++k)
        rt::spawn_task([&]() -> rt::Task<void> {
            co_await rt::sleep_for(50ms);
            if (++done == n) all.set_value();
        }());
    all.get_future().wait();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}
