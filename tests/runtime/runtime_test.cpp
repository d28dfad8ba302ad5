#include <atomic>
#include <chrono>
#include <expected>
#include <future>
#include <memory>
#include <string>
#include <system_error>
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

// ---------------------------------------------------------------- threads that cannot start

namespace {

// A thread starter that fails as std::thread does at a thread or memory
// limit, on its Nth call and after; the threads it did start are counted
// when their body ends.
std::atomic<int> g_calls{0};
std::atomic<int> g_fail_at{0};
std::atomic<int> g_ended{0};

std::thread failing_starter(std::function<void()> body) {
    if (++g_calls >= g_fail_at)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread([body = std::move(body)] {
        body();
        ++g_ended;
    });
}

void fail_from(int n) {
    g_calls = 0;
    g_ended = 0;
    g_fail_at = n;
}

}  // namespace

// Whichever thread fails, building the pools ends promptly with the
// system's text, and every thread started before it has stopped.
TEST(Runtime, AThreadThatCannotStartStopsThoseStartedAndAnswersTheError) {
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        fail_from(n);
        // On a thread of its own, left behind if it hangs: the test fails at
        // the deadline instead of waiting for it (as std::async's future would).
        auto answer = std::make_shared<std::promise<std::expected<void, std::string>>>();
        auto done = answer->get_future();
        std::thread([answer] {
            asio::thread_pool workers{0}, blocking{0};
            auto r = rt::detail::attach_threads({{&workers, 4}, {&blocking, 1}}, &failing_starter);
            if (r) {
                // all five started and run on: stopped here before their pools go
                workers.stop();
                blocking.stop();
                while (g_ended < 5) std::this_thread::sleep_for(1ms);
            }
            answer->set_value(std::move(r));
        }).detach();
        ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << "building the pools hangs";
        auto r = done.get();
        if (n <= 5) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), "Resource temporarily unavailable");
            EXPECT_EQ(g_ended.load(), n - 1);
        } else {
            EXPECT_TRUE(r) << r.error();
        }
    }
}

// The process-wide pools, in a fresh process each: a failed start is an
// answer and a later start works, and a blocking pool that cannot grow
// makes its calls wait their turn and grows again once it can; a pool first
// used while threads cannot start ends the process with the message and
// status 101.
TEST(RuntimeDeathTest, StartAnswersTheFailureAndAPoolUsedWithoutThreadsEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            fail_from(3);
            rt::detail::set_thread_starter(&failing_starter);
            auto failed = rt::start();
            if (failed || failed.error() != "Resource temporarily unavailable" || g_ended != 2) std::_Exit(1);
            rt::detail::set_thread_starter(nullptr);
            if (!rt::start()) std::_Exit(2);
            // the blocking pool cannot grow now: a second call waits for the thread it has
            fail_from(1);
            rt::detail::set_thread_starter(&failing_starter);
            std::promise<void> first;
            rt::spawn_blocking([&first] {
                std::this_thread::sleep_for(50ms);
                first.set_value();
            });
            const int seven =
                rt::block_on([]() -> rt::Task<int> { co_return co_await rt::offload([] { return 7; }); }());
            if (first.get_future().wait_for(5s) != std::future_status::ready) std::_Exit(3);
            // The thread that did not start is not counted, so once threads
            // start again the pool grows as before: two calls that wait for
            // each other need two threads.
            if (rt::detail::blocking_threads() != 1) std::_Exit(5);
            rt::detail::set_thread_starter(nullptr);
            std::atomic<int> arrived{0};
            std::promise<void> both;
            for (int k = 0; k < 2; ++k)
                rt::spawn_blocking([&arrived, &both, k] {
                    ++arrived;
                    const auto deadline = std::chrono::steady_clock::now() + 60s;
                    while (arrived < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
                    if (arrived == 2 && k == 0) both.set_value();
                });
            if (both.get_future().wait_for(90s) != std::future_status::ready) std::_Exit(4);
            std::_Exit(seven);
        },
        testing::ExitedWithCode(7), "");
    EXPECT_EXIT(
        {
            fail_from(2);
            rt::detail::set_thread_starter(&failing_starter);
            rt::spawn([] {});
        },
        testing::ExitedWithCode(101), "Failed building the Runtime: Resource temporarily unavailable");
}
