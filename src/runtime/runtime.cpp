#include "runtime/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <asio/post.hpp>

#include "runtime/async.hpp"

namespace rt {
namespace {

// Command bodies and timers never block, so a few threads keep up.
constexpr unsigned kMaxWorkers = 4;
// Most blocking calls a process has in flight at once (streams, transfers).
constexpr unsigned kMaxBlockingThreads = 32;

std::thread start_std_thread(std::function<void()> body) { return std::thread(std::move(body)); }

std::atomic<detail::ThreadStarter> g_starter{&start_std_thread};

// The pools have no threads of their own: each thread attaches itself, so
// a thread that cannot start is an error here rather than inside Asio
// (whose pool, failing midway, waits for the threads it did start).
struct Pools {
    asio::thread_pool workers{0};
    // The blocking pool starts with one thread and gains one whenever every
    // thread it has is busy, up to the bound: an idle app keeps one, a
    // burst of streams gets what it uses.
    asio::thread_pool blocking{0};
    std::atomic<unsigned> busy{0};
    std::atomic<unsigned> blocking_threads{1};
};

std::mutex g_start_mutex;
// Set once both pools have their first threads. The pools live until the
// process ends: they are never destroyed, so a transfer still running at
// exit cannot hold the exit up.
std::atomic<Pools*> g_pools{nullptr};

Pools& pools() {
    if (Pools* p = g_pools.load(std::memory_order_acquire)) return *p;
    if (auto started = start(); !started) {
        std::fprintf(stderr, "Failed building the Runtime: %s\n", started.error().c_str());
        std::_Exit(101);
    }
    return *g_pools.load(std::memory_order_acquire);
}

}  // namespace

namespace detail {

void set_thread_starter(ThreadStarter start) { g_starter.store(start ? start : &start_std_thread); }

std::expected<void, std::string> attach_threads(std::initializer_list<PoolThreads> pools, ThreadStarter start) {
    std::vector<std::thread> started;
    try {
        for (const PoolThreads& p : pools)
            for (unsigned k = 0; k < p.count; ++k) started.push_back(start([pool = p.pool] { pool->attach(); }));
    } catch (const std::exception& e) {
        for (const PoolThreads& p : pools) p.pool->stop();
        for (std::thread& t : started) t.join();
        return std::unexpected(std::string(e.what()));
    }
    for (std::thread& t : started) t.detach();
    return {};
}

void blocking_call_started() {
    Pools& p = pools();
    const unsigned busy = p.busy.fetch_add(1) + 1;
    unsigned have = p.blocking_threads.load();
    while (busy > have && have < kMaxBlockingThreads) {
        if (p.blocking_threads.compare_exchange_weak(have, have + 1)) {
            try {
                g_starter.load()([&p] { p.blocking.attach(); }).detach();
            } catch (const std::exception&) {
                // at a thread limit the call waits for a thread it already has
                p.blocking_threads.fetch_sub(1);
            }
            return;
        }
    }
}

void blocking_call_ended() { pools().busy.fetch_sub(1); }

unsigned blocking_threads() { return pools().blocking_threads.load(); }

}  // namespace detail

std::expected<void, std::string> start() {
    std::lock_guard lock(g_start_mutex);
    if (g_pools.load(std::memory_order_acquire)) return {};
    try {
        auto p = std::make_unique<Pools>();
        const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 2u, kMaxWorkers);
        if (auto ok = detail::attach_threads({{&p->workers, workers}, {&p->blocking, 1}}, g_starter.load()); !ok)
            return ok;
        g_pools.store(p.release(), std::memory_order_release);
        return {};
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

asio::thread_pool& workers() { return pools().workers; }

asio::thread_pool& blocking_pool() { return pools().blocking; }

void spawn(std::function<void()> task) { asio::post(workers(), std::move(task)); }

void spawn_blocking(std::function<void()> task) {
    detail::blocking_call_started();
    asio::post(blocking_pool(), [task = std::move(task)] {
        detail::BlockingCall call;
        task();
    });
}

}  // namespace rt
