// The invoke channel: page calls arrive as {cmd, args}; "plugin:" names are
// the shell's own operations, checked against the capability; every other
// name goes to the application's dispatcher. Each call gets exactly one
// answer, from whichever thread finishes it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "codec/value.hpp"
#include "shell/context.hpp"

namespace shell {

class App;
class Window;

// An answer: a JSON value (ok) or an error text.
struct Answer {
    bool ok = false;
    std::string body;  // JSON text when ok (written by the codec), the message otherwise
};

// The one answer of one page call. Copies share the call; the first answer
// wins and later ones are dropped. Thread-safe. When the last copy goes away
// unanswered, the page gets the error "Command {} returned no answer".
class Reply {
public:
    using Sink = std::function<void(Answer)>;

    Reply() = default;  // answers go nowhere
    Reply(std::string command, Sink sink);

    void ok(std::string json) const;  // a JSON text
    void ok_null() const { ok("null"); }
    void err(std::string message) const;
    void answer(Answer a) const;
    bool answered() const;
    const std::string& command() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// One call from a page.
struct Invocation {
    std::string command;
    codec::Value args = codec::Value::object();  // the arguments object, read once from the page's message
    std::string window_label;
    std::shared_ptr<Window> window;  // the calling window (null only in tests)
    App* app = nullptr;
    Reply reply;
};

// The application's command handler. Returns false when it does not know the
// command (the page then gets "Command {} not found"); when it returns true it
// owns the answer: call `reply` once, now or later, from any thread.
using Dispatcher = std::function<bool(const Invocation&)>;

// A shell operation ("plugin:<module>|<op>"); answers through `reply`.
using OperationHandler = std::function<void(const Invocation&)>;

// Who sent a call: the window and the URL of the page that made it.
struct Caller {
    std::string window_label;
    std::string page_uri;
    std::shared_ptr<Window> window;
};

class Router {
public:
    explicit Router(const Capability& capability) : capability_(capability) {}

    void set_dispatcher(Dispatcher d) { dispatcher_ = std::move(d); }
    void add_operation(std::string name, OperationHandler h) { operations_[std::move(name)] = std::move(h); }
    bool has_operation(std::string_view name) const { return operations_.find(name) != operations_.end(); }

    // Routes one message (JSON text {cmd, args}); its one answer goes to `sink`.
    void route(const Caller& caller, std::string_view message, Reply::Sink sink, App* app = nullptr) const;

    // Whether a page URL belongs to the application's own pages.
    static bool is_own_page(std::string_view uri);

private:
    const Capability& capability_;
    Dispatcher dispatcher_;
    std::map<std::string, OperationHandler, std::less<>> operations_;
};

}  // namespace shell
