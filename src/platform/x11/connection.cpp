#include "platform/x11/connection.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

namespace x11 {

namespace {

std::string_view connection_error(int code) {
    switch (code) {
        case XCB_CONN_ERROR: return "connection refused or broken";
        case XCB_CONN_CLOSED_EXT_NOTSUPPORTED: return "an extension is not supported";
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "out of memory";
        case XCB_CONN_CLOSED_REQ_LEN_EXCEED: return "request too long";
        case XCB_CONN_CLOSED_PARSE_ERR: return "invalid display name";
        case XCB_CONN_CLOSED_INVALID_SCREEN: return "no such screen";
        case XCB_CONN_CLOSED_FDPASSING_FAILED: return "file descriptor passing failed";
    }
    return "connection failed";
}

}  // namespace

std::expected<Connection, std::string> Connection::open(std::string_view display) {
    std::string name(display);
    if (name.empty()) {
        const char* env = std::getenv("DISPLAY");
        if (!env || !*env) return std::unexpected(std::string("no X display (DISPLAY is not set)"));
        name = env;
    }
    Connection c;
    c.name_ = name;
    int screen_number = 0;
    c.conn_ = xcb_connect(name.c_str(), &screen_number);
    if (int code = xcb_connection_has_error(c.conn_))
        return std::unexpected(fmt::format("cannot open X display \"{}\": {}", name, connection_error(code)));
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c.conn_));
    for (int k = 0; k < screen_number && it.rem; ++k) xcb_screen_next(&it);
    if (!it.rem) return std::unexpected(fmt::format("cannot open X display \"{}\": no such screen", name));
    c.screen_ = it.data;
    return c;
}

Connection::~Connection() {
    if (conn_) xcb_disconnect(conn_);
}

std::string Connection::broken() const {
    int code = xcb_connection_has_error(conn_);
    if (!code) return {};
    return fmt::format("X display \"{}\": {}", name_, connection_error(code));
}

xcb_atom_t Connection::atom(std::string_view name) const {
    auto cookie = xcb_intern_atom(conn_, 0, static_cast<uint16_t>(name.size()), name.data());
    Owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(conn_, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

Owned<xcb_generic_event_t> Connection::wait_for(const std::function<bool(const xcb_generic_event_t&)>& match,
                                                std::chrono::steady_clock::time_point deadline,
                                                const std::function<void(const xcb_generic_event_t&)>& other) const {
    xcb_flush(conn_);
    for (;;) {
        while (Owned<xcb_generic_event_t> ev{xcb_poll_for_event(conn_)}) {
            if (match(*ev)) return ev;
            if (other) other(*ev);
        }
        if (xcb_connection_has_error(conn_)) return nullptr;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return nullptr;
        pollfd p{xcb_get_file_descriptor(conn_), POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return nullptr;
    }
}

std::expected<void, std::string> ServiceThread::start(xcb_connection_t* conn, std::function<void()> drain) {
    conn_ = conn;
    drain_ = std::move(drain);
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) return std::unexpected(fmt::format("{}: cannot create an event descriptor", name_));
    std::promise<void> started;
    auto ready = started.get_future();
    thread_ = std::thread([this, &started] {
        id_ = std::this_thread::get_id();
        started.set_value();
        loop();
    });
    ready.wait();
    return {};
}

void ServiceThread::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (wake_fd_ >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] auto w = write(wake_fd_, &one, sizeof one);
    }
    if (thread_.joinable()) {
        if (on_thread()) thread_.detach();
        else thread_.join();
    }
    if (wake_fd_ >= 0) close(wake_fd_);
    wake_fd_ = -1;
}

bool ServiceThread::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || !thread_.joinable()) return false;
        queue_.push_back(std::move(task));
    }
    uint64_t one = 1;
    [[maybe_unused]] auto w = write(wake_fd_, &one, sizeof one);
    return true;
}

void ServiceThread::loop() {
    for (;;) {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            tasks.swap(queue_);
        }
        // Events first (a keyboard-map change must be seen before a request
        // that depends on it), and again after the requests, which may have
        // read events off the socket: the poll below would not see those.
        drain_();
        for (auto& t : tasks) t();
        drain_();
        xcb_flush(conn_);
        const bool broken = xcb_connection_has_error(conn_) != 0;
        pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {xcb_get_file_descriptor(conn_), POLLIN, 0}};
        if (poll(fds, broken ? 1 : 2, -1) < 0 && errno != EINTR) return;
        if (fds[0].revents & POLLIN) {
            uint64_t n;
            [[maybe_unused]] auto r = read(wake_fd_, &n, sizeof n);
        }
    }
}

std::optional<std::string_view> error_name(uint8_t code) {
    static constexpr std::string_view kNames[] = {
        "Success", "BadRequest", "BadValue", "BadWindow", "BadPixmap", "BadAtom", "BadCursor", "BadFont",
        "BadMatch", "BadDrawable", "BadAccess", "BadAlloc", "BadColor", "BadGC", "BadIDChoice", "BadName",
        "BadLength", "BadImplementation"};
    if (code < std::size(kNames)) return kNames[code];
    return std::nullopt;
}

std::string error_text(const xcb_generic_error_t& error) {
    if (auto name = error_name(error.error_code)) return std::string(*name);
    return fmt::format("X error {}", error.error_code);
}

}  // namespace x11
