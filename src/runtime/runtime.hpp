// The asynchronous run time: a small pool of worker threads for command
// bodies, timers and background tasks, and a separate pool for calls that
// block (HTTP transfers, file work), so a waiting body never holds a worker.
//
// This header stays light; coroutine helpers are in runtime/async.hpp.
#pragma once

#include <expected>
#include <functional>
#include <string>

namespace rt {

// Starts the threads both pools begin with. When one cannot be started
// (thread or memory limits), the threads already started are stopped and
// joined and the system's text is the answer: nothing waits for threads
// that never came. Once it has succeeded, later calls answer at once. A
// program calls it before anything runs on the pools; a pool used before
// then starts itself, and its failure ends the process with status 101.
std::expected<void, std::string> start();

// Runs `task` on a worker thread; returns at once.
void spawn(std::function<void()> task);

// Runs `task` on the pool for blocking work; returns at once.
void spawn_blocking(std::function<void()> task);

}  // namespace rt
