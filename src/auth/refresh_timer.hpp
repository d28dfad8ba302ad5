// The background refresh of the account session: at most one task, held in
// REFRESH_TIMER with the sending side of its stop signal, so that a new
// sign-in can replace it and sign-out can stop it.
//
// The task's coroutine and the start-up restore are in auth/refresh_task.hpp.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "auth/session_state.hpp"

namespace auth {

struct StopChannel;

// The holder's side of a stop signal: one boolean, false at first. Sending
// any change, or dropping the sender, asks the task to stop.
class StopSender {
public:
    explicit StopSender(std::shared_ptr<StopChannel> channel) : channel_(std::move(channel)) {}
    StopSender(StopSender&&) noexcept = default;
    StopSender& operator=(StopSender&& other) noexcept;
    ~StopSender();
    // Sets the value; ignored once the task's side is gone.
    void send(bool value);

private:
    void close();
    std::shared_ptr<StopChannel> channel_;
};

// The task's side.
class StopReceiver {
public:
    explicit StopReceiver(std::shared_ptr<StopChannel> channel) : channel_(std::move(channel)) {}
    // The current value, without waiting.
    bool value() const;
    // Whether the value changed since the receiver was made, or the sender
    // is gone.
    bool stop_requested() const;
    // Calls `wake` (from any thread) at every send and when the sender goes.
    void on_change(std::function<void()> wake);

private:
    std::shared_ptr<StopChannel> channel_;
};

std::pair<StopSender, StopReceiver> make_stop_signal();

struct TaskControl;

// A started background task. Copies refer to the same task.
class TaskHandle {
public:
    TaskHandle();
    // Makes the task end at its current wait without waiting for it; a task
    // ended so writes no further log line.
    void cancel() const;
    bool cancelled() const;
    bool finished() const;
    // Tests: waits until the task has ended.
    bool wait_finished(std::chrono::milliseconds limit) const;

    // For the task itself: `wake` is called on cancel; the end is recorded.
    void on_cancel(std::function<void()> wake) const;
    void mark_finished() const;

private:
    std::shared_ptr<TaskControl> control_;
};

struct RefreshTimer {
    TaskHandle handle;
    StopSender stop;
};

// Sends true, cancels the task, and drops both sides.
void stop_refresh_timer(RefreshTimer timer);

// Holder of the running refresh task: empty until start-up creates it.
class RefreshTimerCell {
public:
    struct Slot {
        std::mutex mutex;
        std::optional<RefreshTimer> running;
    };
    Slot* get() const { return slot_.load(std::memory_order_acquire); }
    Slot& create();
    // Tests only: stops a running task, waits for it to end, and goes back to
    // "not created".
    void reset_for_tests();

private:
    std::mutex create_mutex_;
    std::unique_ptr<Slot> owned_;
    std::atomic<Slot*> slot_{nullptr};
};

extern auth::RefreshTimerCell REFRESH_TIMER;

// Starts a new refresh task, stopping the one REFRESH_TIMER holds. Does
// nothing before start-up has created REFRESH_TIMER. Returns at once.
void spawn_refresh_timer(const AuthSessionState& state, const auth::AppHandlePtr& app);

// Start-up: runs `restore_session_on_startup` on the run time without
// waiting for it.
void spawn_session_restore(const auth::AppHandlePtr& app, const AuthSessionState& state);

}  // namespace auth
