#include "util/clock.hpp"

#include <mutex>

namespace util {
namespace {

std::mutex g_mutex;
std::function<MonoTime()> g_now;

}  // namespace

MonoTime mono_now() {
    std::lock_guard lock(g_mutex);
    return g_now ? g_now() : MonoClock::now();
}

void set_mono_clock(std::function<MonoTime()> now) {
    std::lock_guard lock(g_mutex);
    g_now = std::move(now);
}

}  // namespace util

namespace util {
namespace {

std::mutex g_wall_mutex;
std::function<WallTime()> g_wall_now;

}  // namespace

WallTime wall_now() {
    std::lock_guard lock(g_wall_mutex);
    return g_wall_now ? g_wall_now() : WallClock::now();
}

void set_wall_clock(std::function<WallTime()> now) {
    std::lock_guard lock(g_wall_mutex);
    g_wall_now = std::move(now);
}

}  // namespace util
