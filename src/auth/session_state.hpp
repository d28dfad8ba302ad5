// The account's shared state and what the account code needs of the running
// application.
//
// Start-up creates one of each holder and the command table hands them to the
// commands. Each is reference-counted: copies share one value. The locks are
// ordinary blocking locks, so the code that takes them runs on the run
// time's blocking pool (or a thread of its own), never on a worker or the
// main thread. Lock order: session before provider keys.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "auth/provider_keys.hpp"
#include "http/endpoints.hpp"
#include "util/datetime.hpp"
#include "util/emitter.hpp"

namespace auth {

// A value behind a mutex, shared by every copy.
template <class T>
class MutexCell {
public:
    MutexCell() : inner_(std::make_shared<Inner>()) {}
    // Runs f(value) under the lock and answers what f answers.
    template <class F>
    decltype(auto) with(F&& f) const {
        std::lock_guard lock(inner_->mutex);
        return std::forward<F>(f)(inner_->value);
    }

private:
    struct Inner {
        std::mutex mutex;
        T value{};
    };
    std::shared_ptr<Inner> inner_;
};

// A value behind a read-write lock, shared by every copy. Both forms wait
// for the lock.
template <class T>
class RwCell {
public:
    RwCell() : inner_(std::make_shared<Inner>()) {}
    template <class F>
    decltype(auto) read(F&& f) const {
        std::shared_lock lock(inner_->mutex);
        return std::forward<F>(f)(std::as_const(inner_->value));
    }
    template <class F>
    decltype(auto) write(F&& f) const {
        std::unique_lock lock(inner_->mutex);
        return std::forward<F>(f)(inner_->value);
    }

private:
    struct Inner {
        std::shared_mutex mutex;
        T value{};
    };
    std::shared_ptr<Inner> inner_;
};

// The signed-in account session. In memory only, never written out.
struct AuthSession {
    std::string app_jwt;  // the service's access token
    std::string user_email;
    ProviderKeys provider_keys;
    util::UtcTime expires_at;
};

// What the session holder holds.
struct SessionSlot {
    std::optional<AuthSession> session;
    // Moves on at every sign-out and every new sign-in. An installation that
    // read another value when it started is stale and dropped, so a refresh
    // in flight cannot undo a sign-out or replace a newer account.
    uint64_t generation = 0;
};

// The pending PKCE verifier of a sign-in (at most one).
struct PkceVerifierState : MutexCell<std::optional<std::string>> {};

// What the account code needs of the running application: the page's
// emitter (failures to emit are ignored) and where the service is. Its
// timers run on the program's clock (rt::clock()). The shell supplies one;
// tests supply their own.
class AppHandle : public util::Emitter {
public:
    virtual const http::Endpoints& endpoints() const { return http::Endpoints::program(); }
};
using AppHandlePtr = std::shared_ptr<AppHandle>;

// The program's handle: events through the app's emitter, the build's
// endpoints.
AppHandlePtr make_app_handle(std::shared_ptr<util::Emitter> emitter);

// The live account session, if any.
struct AuthSessionState : auth::RwCell<auth::SessionSlot> {};

// The pending OAuth state of a sign-in (at most one).
struct CsrfState : auth::MutexCell<std::optional<std::string>> {};

// Problem identifiers already reported in this run.
struct ProblemEventsSent : auth::RwCell<std::unordered_set<std::string>> {};

}  // namespace auth
