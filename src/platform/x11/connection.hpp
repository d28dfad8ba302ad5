// The one X11 connection wrapper, used by the global-hotkey service, the
// clipboard and X11 capture: an owned xcb connection, atoms, waiting for
// events with a deadline, a thread that owns a connection's events, and the
// names of the protocol's errors.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace x11 {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// An xcb reply or event, freed with free().
template <class T>
using Owned = std::unique_ptr<T, FreeDeleter>;

class Connection {
public:
    // `display` empty: $DISPLAY. The error says why no connection was made.
    static std::expected<Connection, std::string> open(std::string_view display = {});

    Connection(Connection&& other) noexcept : conn_(other.conn_), screen_(other.screen_), name_(std::move(other.name_)) {
        other.conn_ = nullptr;
    }
    Connection& operator=(Connection&&) = delete;
    ~Connection();

    xcb_connection_t* get() const { return conn_; }
    xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_->root; }
    // The display name the connection was opened with (":1").
    const std::string& name() const { return name_; }
    // Empty while the connection works, else why it broke.
    std::string broken() const;

    xcb_atom_t atom(std::string_view name) const;

    // Waits for the first event that `match` accepts, freeing the others it
    // passes over (after handing them to `other`, when given), until
    // `deadline`. Empty on time-out or when the connection broke.
    Owned<xcb_generic_event_t> wait_for(const std::function<bool(const xcb_generic_event_t&)>& match,
                                        std::chrono::steady_clock::time_point deadline,
                                        const std::function<void(const xcb_generic_event_t&)>& other = {}) const;

private:
    Connection() = default;
    xcb_connection_t* conn_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    std::string name_;
};

// A thread that owns the event side of one connection: it runs requests
// handed to it and calls `drain` whenever events may be waiting. All X work
// of a service happens there, so no other thread reads the connection's
// socket behind the poll.
class ServiceThread {
public:
    ServiceThread(std::string name) : name_(std::move(name)) {}
    ~ServiceThread() { stop(); }
    ServiceThread(const ServiceThread&) = delete;
    ServiceThread& operator=(const ServiceThread&) = delete;

    // `drain` must take every queued event (xcb_poll_for_event until empty).
    std::expected<void, std::string> start(xcb_connection_t* conn, std::function<void()> drain);
    // Ends and joins the thread (detaches it when called from it).
    void stop();
    bool on_thread() const { return std::this_thread::get_id() == id_; }

    // Runs `fn` on the thread and waits for its answer (at most `timeout`);
    // from the thread itself it runs inline. `fn` must own what it uses: a
    // caller that gave up waiting leaves it queued.
    template <class T>
    std::expected<T, std::string> run(std::function<std::expected<T, std::string>()> fn,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        if (on_thread()) return fn();
        auto task = std::make_shared<std::packaged_task<std::expected<T, std::string>()>>(std::move(fn));
        auto answer = task->get_future();
        if (!post([task] { (*task)(); })) return std::unexpected(name_ + " has stopped");
        if (answer.wait_for(timeout) != std::future_status::ready)
            return std::unexpected(name_ + " did not answer");
        return answer.get();
    }

private:
    bool post(std::function<void()> task);
    void loop();

    std::string name_;
    xcb_connection_t* conn_ = nullptr;
    std::function<void()> drain_;
    int wake_fd_ = -1;
    std::thread thread_;
    std::thread::id id_;
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;  // guarded by mutex_
    bool stopping_ = false;                     // guarded by mutex_
};

// The name of a core protocol error code ("BadAccess"), or nothing for
// codes outside the core protocol.
std::optional<std::string_view> error_name(uint8_t code);

// The text of an X protocol error: its name ("BadAccess"), or "X error {code}".
std::string error_text(const xcb_generic_error_t& error);

// Event type without the "sent by SendEvent" bit.
inline uint8_t event_type(const xcb_generic_event_t& ev) { return ev.response_type & 0x7f; }

}  // namespace x11
