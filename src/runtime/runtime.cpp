#include "runtime/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include <asio/post.hpp>

#include "runtime/async.hpp"

namespace rt {
namespace {

// Command bodies and timers never block, so a few threads keep up.
constexpr unsigned kMaxWorkers = 4;
// Most blocking calls a process has in flight at once (streams, transfers).
constexpr unsigned kMaxBlockingThreads = 32;

// The blocking pool starts with one thread and gains one whenever every
// thread it has is busy, up to the bound: an idle app keeps one, a burst of
// streams gets what it uses.
struct Blocking {
    asio::thread_pool pool{1};
    std::atomic<unsigned> busy{0};
    std::atomic<unsigned> threads{1};
};

// The pools live until the process ends: they are never destroyed, so a
// transfer still running at exit cannot hold the exit up.
Blocking& blocking() {
    static auto* b = new Blocking;
    return *b;
}

}  // namespace

asio::thread_pool& workers() {
    static auto* pool = new asio::thread_pool(std::clamp(std::thread::hardware_concurrency(), 2u, kMaxWorkers));
    return *pool;
}

asio::thread_pool& blocking_pool() { return blocking().pool; }

namespace detail {

void blocking_call_started() {
    Blocking& b = blocking();
    const unsigned busy = b.busy.fetch_add(1) + 1;
    unsigned have = b.threads.load();
    while (busy > have && have < kMaxBlockingThreads) {
        if (b.threads.compare_exchange_weak(have, have + 1)) {
            std::thread([&b] { b.pool.attach(); }).detach();
            return;
        }
    }
}

void blocking_call_ended() { blocking().busy.fetch_sub(1); }

}  // namespace detail

void spawn(std::function<void()> task) { asio::post(workers(), std::move(task)); }

void spawn_blocking(std::function<void()> task) {
    detail::blocking_call_started();
    asio::post(blocking_pool(), [task = std::move(task)] {
        detail::BlockingCall call;
        task();
    });
}

}  // namespace rt
