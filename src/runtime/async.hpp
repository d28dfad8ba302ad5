// Coroutine helpers over the run time's pools (Asio awaitables). Include
// only where a body is written as a coroutine: Asio is a heavy header.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

namespace rt {

template <class T>
using Task = asio::awaitable<T>;

asio::thread_pool& workers();
asio::thread_pool& blocking_pool();

namespace detail {
// Starts a thread that runs `body`, or throws std::system_error as
// std::thread does when it cannot (tests put one that fails in its place).
using ThreadStarter = std::thread (*)(std::function<void()> body);
void set_thread_starter(ThreadStarter start);  // nullptr: std::thread again

// Starts with `start` the threads of each pool (a pool made with none of
// its own), each thread attached to its pool. When one cannot be started,
// every pool is stopped, the threads already started are joined and the
// error's text is the answer; otherwise the threads run on, detached.
struct PoolThreads {
    asio::thread_pool* pool;
    unsigned count;
};
std::expected<void, std::string> attach_threads(std::initializer_list<PoolThreads> pools, ThreadStarter start);

// Count a call on the blocking pool, so the pool grows only when all its
// threads are busy.
void blocking_call_started();
void blocking_call_ended();
// The threads the blocking pool counts as its own (for tests).
unsigned blocking_threads();
struct BlockingCall {
    BlockingCall() = default;
    BlockingCall(const BlockingCall&) = delete;
    BlockingCall& operator=(const BlockingCall&) = delete;
    ~BlockingCall() { blocking_call_ended(); }
};
}  // namespace detail

// Starts a coroutine on the workers without waiting for it.
template <class T>
void spawn_task(Task<T> task) {
    asio::co_spawn(workers(), std::move(task), asio::detached);
}

// Suspends the calling coroutine for `d` without holding a thread.
inline Task<void> sleep_for(std::chrono::steady_clock::duration d) {
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(asio::use_awaitable);
}

// Runs a blocking call on the blocking pool and resumes the caller with its
// result once it returns.
//
// g++ 12 destroys twice a closure or brace-initialised aggregate that is
// built inside a `co_await` expression when it holds members with
// destructors (strings, smart pointers). Name such a callable first:
//   auto send = [req = std::move(req)]() mutable { ... };
//   auto result = co_await rt::offload(std::move(send));
// A captureless lambda, or one capturing only references and plain values,
// may be written in place.
template <class F>
auto offload(F f) -> Task<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    detail::blocking_call_started();
    if constexpr (std::is_void_v<R>) {
        auto run = [f = std::move(f)]() mutable -> Task<void> {
            detail::BlockingCall call;
            f();
            co_return;
        };
        co_await asio::co_spawn(blocking_pool(), std::move(run), asio::use_awaitable);
    } else {
        auto run = [f = std::move(f)]() mutable -> Task<std::optional<R>> {
            detail::BlockingCall call;
            co_return f();
        };
        std::optional<R> out = co_await asio::co_spawn(blocking_pool(), std::move(run), asio::use_awaitable);
        co_return std::move(*out);
    }
}

// Runs a coroutine to completion from plain code (never from a worker).
template <class T>
T block_on(Task<T> task) {
    if constexpr (std::is_void_v<T>) {
        asio::co_spawn(workers(), std::move(task), asio::use_future).get();
    } else {
        auto wrapped = [](Task<T> t) -> Task<std::optional<T>> { co_return co_await std::move(t); };
        return std::move(*asio::co_spawn(workers(), wrapped(std::move(task)), asio::use_future).get());
    }
}

}  // namespace rt
