// The clock and timers the session's background work runs on. The program
// uses the steady clock with the run time's timers; tests drive a fake one
// by hand, so the refresh schedule is checked without waiting.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace auth {

class TaskClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~TaskClock() = default;
    virtual time_point now() = 0;
    // Calls `wake` once, from any thread, when `deadline` has come (at once
    // when it has passed). Dropping the returned token cancels a wake that
    // has not happened yet.
    virtual std::shared_ptr<void> wake_at(time_point deadline, std::function<void()> wake) = 0;
};

// The steady clock and the run time's timers.
TaskClock& steady_task_clock();

}  // namespace auth
