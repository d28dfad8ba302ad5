// Work for the GTK main thread. Every window and web-view call happens there;
// other threads post to it. A caller already on the main thread runs the work
// inline (waiting on itself would deadlock).
#pragma once

#include <functional>
#include <future>
#include <type_traits>

namespace shell {

// Marks the calling thread as the main thread (the shell does this itself
// when it starts; tests may call it).
void set_main_thread();
bool on_main_thread();

// Runs `fn` on the main thread: inline when called there, otherwise queued on
// the default main context without waiting.
void post_to_main(std::function<void()> fn);

// Runs `fn` on the main thread and waits for its result. The main loop must be
// running (or the caller must be on the main thread).
template <class F>
auto run_on_main(F&& fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (on_main_thread()) return fn();
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto result = task->get_future();
    post_to_main([task] { (*task)(); });
    return result.get();
}

}  // namespace shell
