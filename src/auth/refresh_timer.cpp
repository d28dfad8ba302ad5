/*
 * Keeps an account session fresh from a background coroutine and supplies the signals that end it.
 * The start-up restore trades the stored refresh token for a session and then starts the timer.
 * The timer's task sleeps in Waiter, runs refresh_once at each tick or after a backoff, and ends
 * on a stop, a cancellation or a missing token. StopChannel and TaskControl are mutex-guarded
 * state shared between the task and whoever ends it, and both wake the task through one Waker.
 * REFRESH_TIMER has to be created beforehand, or spawn_refresh_timer returns without starting
 * anything.
 */
#include "auth/refresh_timer.hpp"

#include <condition_variable>

#include <asio/post.hpp>

#include "auth/refresh_task.hpp"
#include "credentials/store.hpp"
#include "logging/log.hpp"

namespace auth {

RefreshTimerCell REFRESH_TIMER;

// ---------------------------------------------------------------- stop signal

struct StopChannel {
    std::mutex mutex;
    bool value = false;
    // Counts sends whatever their value, so even send(false) makes stop_requested() true while
    // value() stays false.
    uint64_t changes = 0;
    // Set when the sender is destroyed, closed or assigned over. It counts as a stop request but
    // leaves `value` alone.
    bool closed = false;
    std::function<void()> wake;
};

namespace {

// The callback is copied under the lock and run after it is released, because a callback that read
// the channel again would deadlock on this mutex.
void notify(StopChannel& ch, const std::function<void(StopChannel&)>& change) {
    std::function<void()> wake;
    {
        std::lock_guard lock(ch.mutex);
        change(ch);
        wake = ch.wake;
    }
    if (wake) wake();
}

}  // namespace

StopSender& StopSender::operator=(StopSender&& other) noexcept {
    if (this != &other) {
        // The receiver of the channel being replaced is told now; once the pointer is overwritten
        // this sender can no longer reach it.
        close();
        channel_ = std::move(other.channel_);
    }
    return *this;
}

StopSender::~StopSender() { close(); }

void StopSender::close() {
    // Empty after an earlier close or once the channel was moved to another sender, so closing
    // twice does nothing.
    if (!channel_) return;
    notify(*channel_, [](StopChannel& ch) { ch.closed = true; });
    channel_.reset();
}

void StopSender::send(bool value) {
    if (!channel_) return;
    notify(*channel_, [value](StopChannel& ch) {
        ch.value = value;
        ++ch.changes;
    });
}

bool StopReceiver::value() const {
    std::lock_guard lock(channel_->mutex);
    return channel_->value;
}

// Once true it stays true: the count only grows and `closed` is not cleared. A waiter that looks
// late therefore still sees the request.
bool StopReceiver::stop_requested() const {
    std::lock_guard lock(channel_->mutex);
    return channel_->changes != 0 || channel_->closed;
}

// Replaces the earlier callback and does not call the new one for changes already made, so the
// caller has to check the state after registering, as Waiter::until does.
void StopReceiver::on_change(std::function<void()> wake) {
    std::lock_guard lock(channel_->mutex);
    channel_->wake = std::move(wake);
}

std::pair<StopSender, StopReceiver> make_stop_signal() {
    auto ch = std::make_shared<StopChannel>();
    return {StopSender(ch), StopReceiver(ch)};
}

// ---------------------------------------------------------------- task handle

struct TaskControl {
    mutable std::mutex mutex;
    std::condition_variable done;
    bool cancelled = false;
    bool finished = false;
    std::function<void()> wake;
};

TaskHandle::TaskHandle() : control_(std::make_shared<TaskControl>()) {}

// Only a request: it sets the flag and ends a pending wait, but a blocking step already under way
// runs to its end before the task looks at the flag.
void TaskHandle::cancel() const {
    std::function<void()> wake;
    {
        std::lock_guard lock(control_->mutex);
        control_->cancelled = true;
        wake = control_->wake;
    }
    if (wake) wake();
}

bool TaskHandle::cancelled() const {
    std::lock_guard lock(control_->mutex);
    return control_->cancelled;
}

bool TaskHandle::finished() const {
    std::lock_guard lock(control_->mutex);
    return control_->finished;
}

bool TaskHandle::wait_finished(std::chrono::milliseconds limit) const {
    std::unique_lock lock(control_->mutex);
    // The condition is tested before sleeping, so a task that has already finished answers true at
    // once; false means the limit ran out first.
    return control_->done.wait_for(lock, limit, [&] { return control_->finished; });
}

void TaskHandle::on_cancel(std::function<void()> wake) const {
    std::lock_guard lock(control_->mutex);
    control_->wake = std::move(wake);
}

void TaskHandle::mark_finished() const {
    {
        std::lock_guard lock(control_->mutex);
        control_->finished = true;
        // Drops what the callback holds, and a cancel() after this point calls nothing.
        control_->wake = nullptr;
    }
    control_->done.notify_all();
}

// Sends both signals. Waiter::until looks at cancellation first, so a task that finds both set
// ends without the shutdown log lines.
void stop_refresh_timer(RefreshTimer timer) {
    timer.stop.send(true);
    timer.handle.cancel();
}

RefreshTimerCell::Slot& RefreshTimerCell::create() {
    std::lock_guard guard(create_mutex_);
    if (!owned_) {
        owned_ = std::make_unique<Slot>();
        slot_.store(owned_.get(), std::memory_order_release);
    }
    return *owned_;
}

void RefreshTimerCell::reset_for_tests() {
    std::lock_guard guard(create_mutex_);
    if (owned_) {
        std::optional<RefreshTimer> running;
        {
            std::lock_guard lock(owned_->mutex);
            // Taken out under the slot's lock but stopped outside it, so the wait of up to five
            // seconds does not hold that lock.
            running = std::exchange(owned_->running, std::nullopt);
        }
        if (running) {
            // Ended before the test that started it ends: it uses the test's clock.
            TaskHandle handle = running->handle;
            stop_refresh_timer(std::move(*running));
            (void)handle.wait_finished(std::chrono::seconds(5));
        }
    }
    slot_.store(nullptr, std::memory_order_release);
    owned_.reset();
}

// ---------------------------------------------------------------- waiting

namespace {

constexpr std::string_view kLog = "tallowmere::auth";

// A level-triggered wake-up for one coroutine: fire() from any thread
// resumes a pending wait() (on the coroutine's executor), or makes the next
// wait() return at once.
class Waker {
public:
    void fire() {
        std::function<void()> resume;
        {
            std::lock_guard lock(mutex_);
            fired_ = true;
            // Taking the callback out means each wait is resumed at most once, even when the
            // deadline and a stop fire together.
            resume = std::exchange(resume_, nullptr);
        }
        if (resume) resume();
    }
    void reset() {
        std::lock_guard lock(mutex_);
        fired_ = false;
    }
    rt::Task<void> wait() {
        auto ex = co_await asio::this_coro::executor;
        // Named first: g++ 12 mishandles a closure with owned state built
        // inside a co_await expression.
        auto initiate = [this, ex](auto handler) {
            // The completion handler can only be moved, while std::function needs something
            // copyable; the shared pointer bridges the two.
            auto h = std::make_shared<std::decay_t<decltype(handler)>>(std::move(handler));
            std::function<void()> resume = [h, ex] { asio::post(ex, [h] { std::move (*h)(); }); };
            // Testing the flag and storing the callback happen under one lock, so a fire() cannot
            // slip between them and be lost.
            std::unique_lock lock(mutex_);
            // Already fired: the handler is still posted and not called directly, so the coroutine
            // does not resume inside its own initiation.
            if (fired_) {
                lock.unlock();
                resume();
                return;
            }
            resume_ = std::move(resume);
        };
        co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(initiate),
                                                                             asio::use_awaitable);
    }

private:
    std::mutex mutex_;
    bool fired_ = false;
    std::function<void()> resume_;
};

enum class Woken { Deadline, Stop, Cancelled };

// What the refresh task waits with: a deadline on the program's clock, its
// stop signal, and its cancellation, whichever comes first.
struct Waiter {
    StopReceiver& stop;
    const TaskHandle& self;
    // Shared with the registered callbacks, so one that runs after the Waiter is gone still
    // reaches a live object.
    std::shared_ptr<Waker> waker = std::make_shared<Waker>();

    // Call before the first until(); otherwise a stop or a cancellation would not wake the task
    // before its deadline.
    void arm() {
        stop.on_change([w = waker] { w->fire(); });
        self.on_cancel([w = waker] { w->fire(); });
    }

    // Each wake-up only leads to another look at the three conditions. Their order decides ties:
    // cancellation beats a stop, and a stop beats a deadline reached at the same moment.
    rt::Task<Woken> until(rt::Clock::time_point deadline) {
        auto token = rt::clock().wake_at(deadline, [w = waker] { w->fire(); });
        for (;;) {
            // Reset before looking, so that an event after the look still
            // ends the wait.
            waker->reset();
            if (self.cancelled()) co_return Woken::Cancelled;
            if (stop.stop_requested()) co_return Woken::Stop;
            if (rt::mono_now() >= deadline) co_return Woken::Deadline;
            co_await waker->wait();
        }
    }
};

using TokenRead = std::pair<uint64_t, std::expected<std::string, std::string>>;

// How one refresh ended.
struct RefreshOutcome {
    enum Kind {
        Refreshed,     // the new session is installed
        Failed,        // the service refused or could not be reached: `error`, retried after a backoff
        NotInstalled,  // stale, or no key holder: the next tick tries again
        Ended,         // no refresh token, or a stop came during the refresh: the task ends
        Cancelled,     // the task was cancelled: it ends without a word
    } kind;
    std::string error;
};

// One refresh: the stored token, the service's grant, its installation.
rt::Task<RefreshOutcome> refresh_once(const StopReceiver& stop, const TaskHandle& self, const AuthSessionState& state,
                                      const AppHandlePtr& app, RefreshSteps& steps) {
    logx::info(kLog, "Background refresh timer: refreshing session");
    // The generation is read before the token: a sign-out after this point
    // makes the result stale; one before it has deleted the token.
    TokenRead read = co_await rt::offload([&] { return TokenRead{session_generation(state), steps.read_token()}; });
    // An offloaded step cannot be interrupted, so cancellation is checked after each one and its
    // result is dropped.
    if (self.cancelled()) co_return RefreshOutcome{RefreshOutcome::Cancelled, {}};
    if (!read.second) {
        logx::warn(kLog, "Background refresh: no stored refresh token \u2014 stopping timer");
        co_return RefreshOutcome{RefreshOutcome::Ended, {}};
    }
    // Capturing by reference works because this coroutine's frame stays alive, suspended, until
    // the offloaded call is done.
    auto grant = co_await rt::offload([&] { return steps.refresh(app->endpoints(), *read.second); });
    if (self.cancelled()) co_return RefreshOutcome{RefreshOutcome::Cancelled, {}};
    if (!grant) co_return RefreshOutcome{RefreshOutcome::Failed, grant.error()};
    // Looks at the sent value only. If the sender was merely dropped, the grant is still installed
    // and the task ends at its next wait.
    if (stop.value()) {
        logx::info(kLog, "Background refresh: shutdown signalled during refresh, discarding result");
        co_return RefreshOutcome{RefreshOutcome::Ended, {}};
    }
    ProviderKeysLock* keys = SUBSCRIPTION_KEYS.get();
    if (!keys) {
        logx::error(kLog, "Background refresh: SUBSCRIPTION_KEYS not initialized");
        co_return RefreshOutcome{RefreshOutcome::NotInstalled, {}};
    }
    bool installed =
        co_await rt::offload([&] { return steps.install(std::move(*grant), *keys, state, *app, read.first); });
    // The install step has already run here, so a session it installed stays in place although the
    // outcome says cancelled.
    if (self.cancelled()) co_return RefreshOutcome{RefreshOutcome::Cancelled, {}};
    if (!installed) co_return RefreshOutcome{RefreshOutcome::NotInstalled, {}};
    logx::info(kLog, "Background refresh: session refreshed successfully");
    co_return RefreshOutcome{RefreshOutcome::Refreshed, {}};
}

}  // namespace

RefreshSteps RefreshSteps::standard() {
    return RefreshSteps{
        .read_token = [] { return credentials::get_refresh_token(); },
        .refresh = [](const http::Endpoints& ep,
                      const std::string& token) { return refresh_session(ep, token); },
        .install = [](SessionGrant grant, ProviderKeysLock& keys, const AuthSessionState& state, AppHandle& app,
                      uint64_t generation) {
            return apply_session_refresh(std::move(grant), keys, state, app, generation, InstallKind::Refresh);
        },
    };
}

namespace {

// Marks the handle in one place after the body returns, so the co_returns inside
// session_refresh_task need not do it themselves.
rt::Task<void> finish_after(rt::Task<void> body, TaskHandle self) {
    co_await std::move(body);
    self.mark_finished();
}

}  // namespace

TaskHandle spawn_refresh_task(StopReceiver stop, AuthSessionState state, AppHandlePtr app, RefreshSteps steps) {
    TaskHandle handle;
    // The task gets a copy of the handle that shares its control block, so cancelling the returned
    // handle reaches the task.
    auto body = session_refresh_task(std::move(stop), std::move(state), std::move(app), handle, std::move(steps));
    rt::spawn_task(finish_after(std::move(body), handle));
    return handle;
}

void spawn_refresh_timer(const AuthSessionState& state, const auth::AppHandlePtr& app, auth::RefreshSteps steps) {
    auto* slot = REFRESH_TIMER.get();
    if (!slot) return;
    std::optional<auth::RefreshTimer> old;
    {
        std::lock_guard lock(slot->mutex);
        old = std::exchange(slot->running, std::nullopt);
        // The old task is told to end but not waited for, so it may still be inside a blocking
        // step when the new one starts.
        if (old) auth::stop_refresh_timer(std::move(*old));
    }
    auto [tx, rx] = auth::make_stop_signal();
    auth::TaskHandle handle = auth::spawn_refresh_task(std::move(rx), state, app, std::move(steps));
    // Declared outside the locked block so that a displaced sender is destroyed, and its task
    // woken, after the slot's lock is released.
    std::optional<auth::RefreshTimer> replaced;
    {
        std::lock_guard lock(slot->mutex);
        // Whatever a concurrent call stored is dropped, which closes its
        // task's stop signal.
        replaced = std::exchange(slot->running, auth::RefreshTimer{handle, std::move(tx)});
    }
}

void spawn_refresh_timer(const AuthSessionState& state, const auth::AppHandlePtr& app) {
    spawn_refresh_timer(state, app, auth::RefreshSteps::standard());
}

void spawn_session_restore(const auth::AppHandlePtr& app, const AuthSessionState& state) {
    rt::spawn_task(restore_session_on_startup(app, state));
}

// Each round waits for the due tick, refreshes, works through failures with growing pauses, then
// lets the final outcome decide whether to go on.
rt::Task<void> session_refresh_task(StopReceiver stop, AuthSessionState state, AppHandlePtr app, TaskHandle self,
                                    RefreshSteps steps) {
    Waiter wait{stop, self};
    wait.arm();
    TickSchedule ticks(rt::mono_now(), kRefreshPeriod);
    ticks.ticked(rt::mono_now());  // the first tick completes at once
    auto backoff = kFirstBackoff;
    for (bool running = true; running;) {
        Woken why = co_await wait.until(ticks.due());
        if (why == Woken::Cancelled) co_return;
        if (why == Woken::Stop) {
            logx::info(kLog, "Background refresh timer: shutdown signal received");
            break;
        }
        // Moves the schedule on before the refresh. With a start at 0 and the tick due at 7200
        // noticed at 15000, the next one is due at 21600; the tick at 14400 is skipped.
        ticks.ticked(rt::mono_now());
        RefreshOutcome outcome = co_await refresh_once(stop, self, state, app, steps);
        // A failure is tried again after a backoff, not at the next tick.
        while (outcome.kind == RefreshOutcome::Failed) {
            logx::warn(kLog, "Background refresh failed (retry in {}s): {}", backoff.count(), outcome.error);
            Woken after = co_await wait.until(rt::mono_now() + backoff);
            if (after == Woken::Cancelled) co_return;
            if (after == Woken::Stop) {
                logx::info(kLog, "Background refresh timer: shutdown during backoff");
                // Turned into Ended so that the switch below stops the loop and the closing log
                // line is still written.
                outcome = RefreshOutcome{RefreshOutcome::Ended, {}};
                break;
            }
            // Doubled after each wait: 30, 60, 120, 240, 480, then 900 because 960 is over the
            // cap.
            backoff = std::min(backoff * 2, kMaxBackoff);
            outcome = co_await refresh_once(stop, self, state, app, steps);
        }
        switch (outcome.kind) {
            case RefreshOutcome::Cancelled: co_return;
            // The break leaves only the switch; the flag is what ends the loop.
            case RefreshOutcome::Ended: running = false; break;
            case RefreshOutcome::Refreshed:
                backoff = kFirstBackoff;
                // Counts the full period from this success: a refresh that succeeds at 7230 after
                // one backoff is followed by one at 14430, not 14400.
                ticks.restart(rt::mono_now());
                break;
            // Keeps the schedule and the raised backoff as they are. If the due tick passed during
            // the retries, the next wait returns at once. Failed cannot arrive here, since the
            // loop above leaves only with another kind.
            case RefreshOutcome::NotInstalled:
            case RefreshOutcome::Failed: break;
        }
    }
    logx::info(kLog, "Background refresh timer stopped");
}

// Makes a single attempt. Unlike the timer it does not retry a failed refresh, and the timer
// starts only after a successful install.
rt::Task<void> restore_session_on_startup(auth::AppHandlePtr app, AuthSessionState state, auth::RefreshSteps steps) {
    using namespace auth;
    // Braces evaluate left to right, so the generation is read before the token, the same order
    // refresh_once relies on.
    TokenRead read = co_await rt::offload([&] { return TokenRead{session_generation(state), steps.read_token()}; });
    if (!read.second) {
        logx::debug(kLog, "No stored refresh token found");
        co_return;
    }
    logx::info(kLog, "Found stored refresh token, attempting session refresh");
    auto grant = co_await rt::offload([&] { return steps.refresh(app->endpoints(), *read.second); });
    if (!grant) {
        logx::warn(kLog, "Failed to refresh session on startup: {}", grant.error());
        co_return;
    }
    ProviderKeysLock* keys = SUBSCRIPTION_KEYS.get();
    if (!keys) {
        logx::warn(kLog, "SUBSCRIPTION_KEYS not initialized \u2014 skipping startup session apply");
        co_return;
    }
    bool installed =
        co_await rt::offload([&] { return steps.install(std::move(*grant), *keys, state, *app, read.first); });
    if (!installed) co_return;
    logx::info(kLog, "Auth session restored on startup");
    // The steps are moved on because this is their last use here; the timer's first refresh comes
    // one full period later.
    spawn_refresh_timer(state, app, std::move(steps));
}

}  // namespace auth
