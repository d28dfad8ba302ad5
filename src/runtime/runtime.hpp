// The asynchronous run time: a small pool of worker threads for command
// bodies, timers and background tasks, and a separate pool for calls that
// block (HTTP transfers, file work), so a waiting body never holds a worker.
//
// This header stays light; coroutine helpers are in runtime/async.hpp.
#pragma once

#include <functional>

namespace rt {

// Runs `task` on a worker thread; returns at once.
void spawn(std::function<void()> task);

// Runs `task` on the pool for blocking work; returns at once.
void spawn_blocking(std::function<void()> task);

}  // namespace rt
