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

}  // namespace test_support
