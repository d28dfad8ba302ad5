// The coroutines of the session's background work and what they are made
// of. Include only where a coroutine is started or tested: it brings Asio.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>

#include "auth/refresh_timer.hpp"
#include "auth/session.hpp"
#include "runtime/async.hpp"
#include "runtime/clock.hpp"

namespace auth {

inline constexpr std::chrono::seconds kRefreshPeriod{7200};
inline constexpr std::chrono::seconds kFirstBackoff{30};
inline constexpr std::chrono::seconds kMaxBackoff{900};

// Ticks due at the start plus whole periods. A tick noticed late is
// delivered once; the ones missed meanwhile are skipped, and the next is due
// at the next whole period counted from the start.
class TickSchedule {
public:
    using time_point = rt::Clock::time_point;
    using duration = rt::Clock::time_point::duration;

    TickSchedule(time_point start, duration period) : period_(period), next_(start) {}
    time_point due() const { return next_; }
    // The tick due at due() was delivered at `now` (not before it).
    void ticked(time_point now) {
        next_ += period_;
        if (next_ <= now) next_ += period_ * ((now - next_) / period_ + 1);
    }
    // Starts over: the next tick is one period after `now`.
    void restart(time_point now) { next_ = now + period_; }

private:
    duration period_;
    time_point next_;
};

// The blocking steps of one refresh. `standard()` uses the credential file,
// the service (through the app's endpoints) and apply_session_refresh.
struct RefreshSteps {
    std::function<std::expected<std::string, std::string>()> read_token;
    std::function<std::expected<SessionGrant, std::string>(const http::Endpoints&, const std::string&)> refresh;
    std::function<bool(SessionGrant, ProviderKeysLock&, const AuthSessionState&, AppHandle&, uint64_t generation)>
        install;

    static RefreshSteps standard();
};

// Starts session_refresh_task on the run time; the handle cancels it.
TaskHandle spawn_refresh_task(StopReceiver stop, AuthSessionState state, AppHandlePtr app,
                              RefreshSteps steps = RefreshSteps::standard());

// spawn_refresh_timer with other steps (tests; the restore passes its own on).
void spawn_refresh_timer(const AuthSessionState& state, const auth::AppHandlePtr& app, auth::RefreshSteps steps);

// Refreshes the session every 7200 s on the program's clock (first refresh
// one period after the start), retrying a failure after 30, 60, … 900 s,
// until stopped, cancelled through `self`, or the refresh token is gone.
rt::Task<void> session_refresh_task(auth::StopReceiver stop, AuthSessionState state, auth::AppHandlePtr app,
                                    auth::TaskHandle self,
                                    auth::RefreshSteps steps = auth::RefreshSteps::standard());

// Trades the stored refresh token for a session, installs it and starts the
// refresh timer. Reports only through the log.
rt::Task<void> restore_session_on_startup(auth::AppHandlePtr app, AuthSessionState state,
                                          auth::RefreshSteps steps = auth::RefreshSteps::standard());

}  // namespace auth
