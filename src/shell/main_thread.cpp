/*
 * Remembers one thread as the main one and hands work to it, inline or through a GLib source on
 * the default context.
 */
#include "shell/main_thread.hpp"

#include <atomic>
#include <thread>

#include <glib.h>

namespace shell {
namespace {

// The default id matches no running thread, so until set_main_thread() is called all posted work
// is queued.
std::atomic<std::thread::id> g_main_id{};

gboolean run_once(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void set_main_thread() { g_main_id.store(std::this_thread::get_id()); }

bool on_main_thread() { return g_main_id.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> fn) {
    if (!fn) return;
    if (on_main_thread()) {
        fn();
        return;
    }
    auto* heap = new std::function<void()>(std::move(fn));
    GSource* src = g_idle_source_new();
    // Idle sources start at a lower priority; this keeps posted work from waiting behind ordinary
    // events.
    g_source_set_priority(src, G_PRIORITY_DEFAULT);
    g_source_set_callback(src, run_once, heap, destroy);
    g_source_attach(src, g_main_context_default());
    g_source_unref(src);
}

}  // namespace shell
