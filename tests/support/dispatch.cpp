/*
 * Turns a dispatcher's callback answer into a value a test can wait for. invoke puts a promise
 * behind the reply and blocks on its future, whichever thread answers. answer_text then flattens
 * the result to one line for comparison.
 */
#include "support/dispatch.hpp"

#include <chrono>
#include <future>
#include <memory>

#include "codec/json.hpp"

namespace support {

std::optional<shell::Answer> invoke(const shell::Dispatcher& dispatch, const std::string& command,
                                    const std::string& args_json) {
    // Shared because the reply callback may be copied, and may still run after this function has
    // timed out and returned.
    auto promise = std::make_shared<std::promise<shell::Answer>>();
    auto future = promise->get_future();
    shell::Invocation inv;
    inv.command = command;
    auto args = codec::parse_json(args_json);
    if (!args) return shell::Answer{false, "<arguments do not parse: " + args.error().display() + ">"};
    inv.args = std::move(*args);
    inv.reply = shell::Reply(command, [promise](shell::Answer a) { promise->set_value(std::move(a)); });
    if (!dispatch(inv)) return std::nullopt;
    inv.reply = shell::Reply();  // only the dispatcher's copies left: an unanswered call says so
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return shell::Answer{false, "<no answer in time>"};
    return future.get();
}

std::string answer_text(const std::optional<shell::Answer>& answer) {
    if (!answer) return "<declined>";
    return (answer->ok ? "ok " : "err ") + answer->body;
}

}  // namespace support
