/*
 * Turns a page's JSON message into a call of a registered operation or of the application's
 * dispatcher, and carries the answer back to the sink. Reply copies share one State, whose done
 * flag settles which answer reaches the sink. Router::route parses the message, checks its shape,
 * then the page's origin, and only then picks a handler. Errors found before the Reply exists go
 * straight to the sink; later ones go through the Reply.
 */
#include "shell/invoke.hpp"

#include <atomic>

#include <fmt/format.h>

#include "codec/json.hpp"
#include "logging/log.hpp"

namespace shell {
namespace {
constexpr std::string_view kLog = "tallowmere::shell::invoke";
}  // namespace

struct Reply::State {
    std::string command;
    Sink sink;
    std::atomic<bool> done{false};

    // Runs when the last Reply copy is dropped, on whichever thread drops it, so the sink must
    // cope with being called from there.
    ~State() {
        if (!done.exchange(true) && sink) sink(Answer{false, fmt::format("Command {} returned no answer", command)});
    }
};

Reply::Reply(std::string command, Sink sink) : state_(std::make_shared<State>()) {
    state_->command = std::move(command);
    state_->sink = std::move(sink);
}

void Reply::answer(Answer a) const {
    if (!state_) return;
    // The atomic exchange lets one of several racing threads through. The flag is set before the
    // sink runs, so answered() can be true while the sink is still at work.
    if (state_->done.exchange(true)) {
        logx::debug(kLog, "Second answer to {} dropped", state_->command);
        return;
    }
    logx::debug(kLog, "Command {} answered", state_->command);
    if (state_->sink) state_->sink(std::move(a));
}

void Reply::ok(std::string json) const { answer(Answer{true, std::move(json)}); }
void Reply::err(std::string message) const { answer(Answer{false, std::move(message)}); }
bool Reply::answered() const { return state_ && state_->done.load(); }

const std::string& Reply::command() const {
    static const std::string none;
    return state_ ? state_->command : none;
}

// Handlers report failures as answers; an exception must still not cross
// into the toolkit's C frames.
template <class F>
void guarded(const Invocation& inv, F&& f) {
    try {
        f(inv);
    } catch (const std::exception& e) {
        logx::error(kLog, "Command {} failed: {}", inv.command, e.what());
        inv.reply.err(fmt::format("Command {} failed: {}", inv.command, e.what()));
    } catch (...) {
        inv.reply.err(fmt::format("Command {} failed", inv.command));
    }
}

bool Router::is_own_page(std::string_view uri) {
    std::string origin = std::string(kAppOrigin);
    if (!uri.starts_with(origin)) return false;
    std::string_view rest = uri.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

void Router::route(const Caller& caller, std::string_view message, Reply::Sink sink, App* app) const {
    auto fail = [&](std::string text) {
        if (sink) sink(Answer{false, std::move(text)});
    };
    // The page's text is not trusted: the reader refuses nesting deeper
    // than codec::kMaxDepth levels.
    auto parsed = codec::parse_json(message);
    if (!parsed) {
        if (parsed.error().message == "recursion limit exceeded")
            fail(fmt::format("Malformed invoke message: nested deeper than {} levels", codec::kMaxDepth));
        else
            fail(fmt::format("Malformed invoke message: {}", parsed.error().display()));
        return;
    }
    const codec::Value* cmd = parsed->is_object() ? parsed->find("cmd") : nullptr;
    if (cmd == nullptr || !cmd->is_string()) {
        fail("Malformed invoke message: expected an object with a command name");
        return;
    }
    Invocation inv;
    inv.command = cmd->text;
    // The last "args" member counts, as find() sees it.
    for (auto m = parsed->members.rbegin(); m != parsed->members.rend(); ++m) {
        if (m->key != "args") continue;
        // Null counts as no arguments and ends the search: with an object followed by a null,
        // inv.args keeps its default empty object.
        if (m->value.is_null()) break;
        if (!m->value.is_object()) {
            fail(fmt::format("Malformed invoke message: arguments of {} are not an object", inv.command));
            return;
        }
        inv.args = std::move(m->value);
        break;
    }
    // The sink moves into the Reply here, so fail() must not be used past this point.
    Reply reply(inv.command, std::move(sink));

    const bool own = is_own_page(caller.page_uri);
    if (!own) {
        logx::warn(kLog, "Refused command {} from a page outside the application", inv.command);
        reply.err(fmt::format("Command {} not allowed by ACL", inv.command));
        return;
    }

    // With the answer's line, a timeline of what the page asks.
    logx::debug(kLog, "Command {} called", inv.command);
    inv.window_label = caller.window_label;
    inv.window = caller.window;
    inv.app = app;
    inv.reply = reply;

    if (inv.command.starts_with("plugin:")) {
        // Permission is checked before the lookup, so a name that is not permitted gets the same
        // error whether or not it is registered.
        if (!is_allowed(capability_, inv.command, caller.window_label, own)) {
            reply.err(fmt::format("Command {} not allowed by ACL", inv.command));
            return;
        }
        auto it = operations_.find(inv.command);
        if (it == operations_.end()) {
            reply.err(fmt::format("Command {} not found", inv.command));
            return;
        }
        guarded(inv, it->second);
        return;
    }

    bool taken = false;
    if (dispatcher_) guarded(inv, [&](const Invocation& i) { taken = dispatcher_(i); });
    // If the dispatcher threw, taken is still false but guarded() has already answered, so this
    // error is dropped as a second answer.
    if (!taken) reply.err(fmt::format("Command {} not found", inv.command));
}

}  // namespace shell
