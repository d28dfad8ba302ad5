// A hand-driven monotonic clock for tests. While one is alive it replaces
// util::mono_now. Its time only moves forward, also across instances, so
// instants stored by earlier tests always lie in the past.
#pragma once

#include <atomic>
#include <chrono>

#include "util/clock.hpp"

namespace test_support {

class FakeMonoClock {
public:
    FakeMonoClock() {
        util::set_mono_clock([] { return util::MonoTime{} + std::chrono::nanoseconds(ticks().load()); });
    }
    ~FakeMonoClock() { util::set_mono_clock({}); }
    FakeMonoClock(const FakeMonoClock&) = delete;
    FakeMonoClock& operator=(const FakeMonoClock&) = delete;

    template <class Rep, class Period>
    void advance(std::chrono::duration<Rep, Period> d) {
        ticks() += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    }
    util::MonoTime now() const { return util::mono_now(); }

private:
    // Starts far from zero so that "never set" instants differ from any reading.
    static std::atomic<int64_t>& ticks() {
        static std::atomic<int64_t> t{int64_t{1'000'000} * 1'000'000'000};
        return t;
    }
};

// A hand-set wall clock for tests. While one is alive it replaces
// util::wall_now; it stays where it is set.
class FakeWallClock {
public:
    explicit FakeWallClock(util::WallTime start = util::WallTime{}) : ns_(to_ns(start)) {
        util::set_wall_clock([this] { return now(); });
    }
    ~FakeWallClock() { util::set_wall_clock({}); }
    FakeWallClock(const FakeWallClock&) = delete;
    FakeWallClock& operator=(const FakeWallClock&) = delete;

    void set(util::WallTime t) { ns_ = to_ns(t); }
    template <class Rep, class Period>
    void advance(std::chrono::duration<Rep, Period> d) {
        ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    }
    util::WallTime now() const {
        return util::WallTime{std::chrono::duration_cast<util::WallTime::duration>(std::chrono::nanoseconds(ns_.load()))};
    }

private:
    static int64_t to_ns(util::WallTime t) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    }
    std::atomic<int64_t> ns_;
};

}  // namespace test_support
