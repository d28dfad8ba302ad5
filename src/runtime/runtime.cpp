#include "runtime/runtime.hpp"

#include <algorithm>
#include <thread>

#include <asio/post.hpp>

#include "runtime/async.hpp"

namespace rt {

// The pools live until the process ends: they are never destroyed, so a
// transfer still running at exit cannot hold the exit up.
asio::thread_pool& workers() {
    static auto* pool = new asio::thread_pool(std::max(2u, std::thread::hardware_concurrency()));
    return *pool;
}

asio::thread_pool& blocking_pool() {
    static auto* pool = new asio::thread_pool(32);
    return *pool;
}

void spawn(std::function<void()> task) { asio::post(workers(), std::move(task)); }

void spawn_blocking(std::function<void()> task) { asio::post(blocking_pool(), std::move(task)); }

}  // namespace rt
