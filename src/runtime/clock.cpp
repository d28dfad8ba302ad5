/*
 * Supplies the process-wide clock: the system clocks with timers on the worker pool, unless an
 * atomic pointer names a replacement.
 */
#include "runtime/clock.hpp"

#include <atomic>

#include <asio/steady_timer.hpp>

#include "runtime/async.hpp"

namespace rt {
namespace {

class SystemClock final : public Clock {
public:
    time_point now() override { return std::chrono::steady_clock::now(); }
    wall_time wall_now() override { return std::chrono::system_clock::now(); }
    std::shared_ptr<void> wake_at(time_point deadline, std::function<void()> wake) override {
        struct Token {
            asio::steady_timer timer;
            explicit Token(time_point at) : timer(workers().get_executor(), at) {}
            // Cancelling completes a pending wait with an error code, which makes the handler skip
            // wake.
            ~Token() { timer.cancel(); }
        };
        auto token = std::make_shared<Token>(deadline);
        // The handler must not capture the token, or dropping the caller's copy would no longer
        // destroy it.
        token->timer.async_wait([wake = std::move(wake)](const asio::error_code& ec) {
            if (!ec) wake();
        });
        return token;
    }
};

SystemClock g_system;
std::atomic<Clock*> g_installed{nullptr};

}  // namespace

Clock& clock() {
    Clock* c = g_installed.load(std::memory_order_acquire);
    return c ? *c : g_system;
}

// A null answer means the system clock was in use; passing it back restores that.
Clock* set_clock(Clock* c) { return g_installed.exchange(c, std::memory_order_acq_rel); }

}  // namespace rt
