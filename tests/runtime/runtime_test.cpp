#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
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
    // the state goes in as parameters: a capturing lambda dies before its
    // coroutine ends
    auto sleeper = [](std::atomic<int>& done, std::promise<void>& all) -> rt::Task<void> {
        co_await rt::sleep_for(50ms);
        if (++done == n) all.set_value();
    };
    for (int k = 0; k < n; ++k) rt::spawn_task(sleeper(done, all));
    all.get_future().wait();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(Runtime, OffloadKeepsCallablesWithOwnedState) {
    // a callable owning heap memory, and a move-only result: each must be
    // destroyed exactly once (a double free aborts the test program)
    auto body = []() -> rt::Task<size_t> {
        std::string text(200, 'x');
        auto make = [text = std::move(text)]() mutable { return std::make_unique<std::string>(std::move(text)); };
        std::unique_ptr<std::string> made = co_await rt::offload(std::move(make));
        auto shared = std::make_shared<std::string>(100, 'y');
        auto count = [shared] { (void)shared->size(); };
        co_await rt::offload(std::move(count));
        co_return made->size() + shared->size();
    };
    for (int k = 0; k < 50; ++k) EXPECT_EQ(rt::block_on(body()), 300u);
}

TEST(Runtime, BlockingPoolGrowsForCallsThatWaitOnEachOther) {
    // The pool starts small; calls that only finish once all of them have
    // started need a thread each, from offload and spawn_blocking alike.
    constexpr int n = 12;
    std::atomic<int> started{0};
    auto wait_for_all = [&started] {
        ++started;
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (started.load() < n && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        return started.load() >= n;
    };
    std::atomic<int> met{0};
    std::promise<void> all;
    auto call = [](decltype(wait_for_all)& wait, std::atomic<int>& met, std::promise<void>& all) -> rt::Task<void> {
        bool ok = co_await rt::offload([&wait] { return wait(); });
        if (ok && ++met == n) all.set_value();
    };
    for (int k = 0; k < n / 2; ++k) rt::spawn_task(call(wait_for_all, met, all));
    for (int k = 0; k < n / 2; ++k)
        rt::spawn_blocking([&] {
            if (wait_for_all() && ++met == n) all.set_value();
        });
    EXPECT_EQ(all.get_future().wait_for(30s), std::future_status::ready) << met.load() << " of " << n << " met";
}
