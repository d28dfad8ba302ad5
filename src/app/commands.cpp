#include "app/commands.hpp"

// g++ 12 wrongly reports -Wmismatched-new-delete for Asio coroutine frames.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "app/version_check.hpp"
#include "auth/key_validation.hpp"
#include "auth/keys.hpp"
#include "auth/oauth.hpp"
#include "auth/problem_events.hpp"
#include "auth/status.hpp"
#include "capture/capture.hpp"
#include "clipboard/clipboard.hpp"
#include "codec/args.hpp"
#include "codec/json.hpp"
#include "codec/record.hpp"
#include "credentials/store.hpp"
#include "desktop/file_writer.hpp"
#include "desktop/recording.hpp"
#include "desktop/screenshot_mode.hpp"
#include "extraction/commands.hpp"
#include "generation/commands.hpp"
#include "logging/log.hpp"
#include "models/selection.hpp"
#include "platform/capabilities.hpp"
#include "runtime/async.hpp"
#include "runtime/runtime.hpp"
#include "settings/describe.hpp"
#include "settings/file.hpp"
#include "shell/app.hpp"
#include "window/commands.hpp"
#include "window/control.hpp"

namespace app {
namespace {

constexpr std::string_view kLog = "tallowmere::commands";

using shell::Answer;

// One call of one command: what the page sent, plus what the dispatcher
// supplies (the calling window, the application, the shared state).
struct Call {
    std::string command;
    std::string args_json;
    std::shared_ptr<shell::Window> window;
    shell::App* app = nullptr;
    std::shared_ptr<const AppState> state;

    // The arguments object, parsed on first use (asynchronous commands parse
    // it on the run time, not on the main thread).
    const codec::Value* args() {
        if (!parsed_ && !parse_error_) {
            auto v = codec::parse_json(args_json);
            if (v) parsed_ = std::move(*v);
            else parse_error_ = v.error().display();
        }
        return parsed_ ? &*parsed_ : nullptr;
    }

    // Reads the arguments under their keys, in order, into the variables
    // given: c.read("x", x, "y", y). Answers the error of the first one that
    // fails; later ones are not read. A missing key fails, except for an
    // optional argument (std::optional), where missing or null is "none".
    template <class T, class... Rest>
    std::optional<Answer> read(std::string_view key, T& out, Rest&&... rest) {
        if (auto bad = read_one(key, out)) return bad;
        if constexpr (sizeof...(Rest) > 0) return read(std::forward<Rest>(rest)...);
        return std::nullopt;
    }

    window::WindowControlPtr window_control() const { return window::window_control(window); }
    const AppState& s() const { return *state; }

private:
    Answer invalid(std::string_view key, std::string_view reason) const {
        return Answer{false, fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason)};
    }

    template <class T>
    std::optional<Answer> read_one(std::string_view key, T& out) {
        const codec::Value* all = args();
        if (!all) return invalid(key, *parse_error_);
        codec::ArgReader reader(*all, command);
        if (const auto& error = reader.read(key, out).error()) return Answer{false, *error};
        return std::nullopt;
    }

    std::optional<codec::Value> parsed_;
    std::optional<std::string> parse_error_;
};

Answer ok(std::string json) { return Answer{true, std::move(json)}; }
Answer null() { return ok("null"); }

template <class T>
Answer value(const T& v) {
    return ok(codec::to_json(v));
}

// A command's result: its value as JSON (a Settings in its compact form,
// nothing as null), or its error text.
template <class T>
Answer reply(const std::expected<T, std::string>& r) {
    if (!r) return Answer{false, r.error()};
    if constexpr (std::is_void_v<T>) return null();
    else if constexpr (std::is_same_v<T, settings::Settings>) return ok(r->to_compact_json());
    else return value(*r);
}

using SyncBody = Answer (*)(Call&);
using TaskBody = rt::Task<Answer> (*)(Call);

struct Command {
    std::string_view name;
    Runs runs;
    SyncBody sync = nullptr;  // Main and Blocking
    TaskBody task = nullptr;  // Task
};

constexpr Command on_main(std::string_view name, SyncBody body) { return Command{name, Runs::Main, body, nullptr}; }
constexpr Command blocking(std::string_view name, SyncBody body) {
    return Command{name, Runs::Blocking, body, nullptr};
}
constexpr Command task(std::string_view name, TaskBody body) { return Command{name, Runs::Task, nullptr, body}; }

// ---------------------------------------------------------------- coroutine bodies

rt::Task<Answer> apply_window_settings_body(Call c) {
    auto pending = window::apply_window_settings(c.window_control());
    auto r = co_await std::move(pending);
    if (!r) co_return Answer{false, r.error()};
    co_return ok(r->to_json());
}

// The six extraction commands: the arguments read by their own readers.
template <class Args, auto Read, auto Run>
rt::Task<Answer> extraction_body(Call c) {
    const codec::Value* args = c.args();
    if (args == nullptr) co_return Answer{false, fmt::format("invalid arguments for command `{}`", c.command)};
    std::expected<Args, std::string> read = Read(*args);
    if (!read) co_return Answer{false, read.error()};
    auth::AppHandlePtr app = c.s().app;
    auto pending = Run(std::move(*read), app->endpoints());
    auto result = co_await std::move(pending);
    co_return reply(result);
}

// The three generation passes: the page's events go through the app handle.
template <class Args, auto Read, auto Run>
rt::Task<Answer> generation_body(Call c) {
    const codec::Value* args = c.args();
    if (args == nullptr) co_return Answer{false, fmt::format("invalid arguments for command `{}`", c.command)};
    std::expected<Args, std::string> read = Read(*args);
    if (!read) co_return Answer{false, read.error()};
    auth::AppHandlePtr app = c.s().app;
    auto pending = Run(std::move(*read), app->endpoints(), *app);
    generation::CommandResult result = co_await std::move(pending);
    co_return reply(result);
}

// ---------------------------------------------------------------- the table
//
// Every command the page can call. To add one, add one line here:
//   on_main("name", [](Call& c) { ... })   answers at once on the main thread;
//   blocking("name", [](Call& c) { ... })  runs on the blocking pool and may wait;
//   task("name", body)                     a coroutine `rt::Task<Answer> body(Call)`.
// Read the page's arguments in the order of the command's contract with
//   T x; if (auto bad = c.read("camelKey", x)) return *bad;
// (several at once: c.read("a", a, "b", b)), take shared state from c.s(),
// and answer with reply(expected), value(v) or null(). Argument errors,
// unknown names and the answer's delivery are handled for you.
const Command kCommands[] = {
    // ---- window and platform
    on_main("quit_app",
            [](Call& c) {
                if (c.app != nullptr) c.app->exit(0);
                return null();
            }),
    on_main("open_devtools", [](Call&) { return null(); }),  // no developer tools in this build
    on_main("get_platform_capabilities", [](Call&) { return value(platform::get_platform_capabilities()); }),
    on_main("get_distribution_channel", [](Call&) { return value(std::string(distribution::get_distribution_channel())); }),
    on_main("consume_pending_deep_link",
            [](Call& c) { return value(consume_pending_deep_link(*c.s().pending_deep_link)); }),
    on_main("get_screenshot_mode", [](Call&) { return value(desktop::is_screenshot_mode()); }),
    blocking("bring_to_focus", [](Call& c) { return reply(window::bring_to_focus(*c.window_control())); }),
    blocking("set_window_transparency",
             [](Call& c) {
                 uint8_t transparency = 0;
                 if (auto bad = c.read("transparency", transparency)) return *bad;
                 return value(window::set_window_transparency(transparency));
             }),
    blocking("set_windows_anti_capture",
             [](Call& c) {
                 // Excluding a window from capture is not available here; the
                 // page covers itself with its privacy overlay instead.
                 bool enabled = false;
                 if (auto bad = c.read("enabled", enabled)) return *bad;
                 return null();
             }),
    blocking("set_always_on_top",
             [](Call& c) {
                 bool always_on_top = false;
                 if (auto bad = c.read("alwaysOnTop", always_on_top)) return *bad;
                 return reply(window::set_always_on_top(*c.window_control(), always_on_top));
             }),
    blocking("check_latest_version", [](Call& c) { return reply(check_latest_version(c.s().app->endpoints())); }),

    // ---- settings and window geometry
    on_main("read_settings", [](Call&) { return reply(settings::read_settings()); }),
    on_main("persist_settings",
            [](Call& c) {
                settings::Settings settings;
                if (auto bad = c.read("settings", settings)) return *bad;
                return reply(persist_settings(settings));
            }),
    on_main("reset_to_defaults", [](Call&) { return reply(settings::reset_to_defaults()); }),
    on_main("get_default_settings", [](Call&) { return ok(settings::Settings::defaults().to_compact_json()); }),
    on_main("migrate_model",
            [](Call& c) {
                std::string model_id;
                if (auto bad = c.read("modelId", model_id)) return *bad;
                return reply(settings::migrate_model(model_id));
            }),
    on_main("save_window_geometry",
            [](Call& c) {
                int32_t x = 0, y = 0;
                uint32_t width = 0, height = 0;
                if (auto bad = c.read("x", x, "y", y, "width", width, "height", height)) return *bad;
                return reply(window::save_window_geometry(x, y, width, height));
            }),
    task("apply_window_settings", apply_window_settings_body),
    on_main("write_file",
            [](Call& c) {
                std::string path, contents;
                if (auto bad = c.read("path", path, "contents", contents)) return *bad;
                return reply(desktop::write_file(path, contents));
            }),
    on_main("get_models_config", [](Call&) { return ok(models::get_models_config_command()); }),

    // ---- hotkeys, capture, clipboard, recording
    on_main("register_all_hotkeys",
            [](Call& c) { return reply(hotkeys::register_all_hotkeys(c.s().hotkeys, *c.s().hotkey_conflicts)); }),
    on_main("get_hotkey_conflicts", [](Call& c) { return reply(hotkeys::get_hotkey_conflicts(*c.s().hotkey_conflicts)); }),
    on_main("clear_hotkey_conflicts",
            [](Call& c) { return reply(hotkeys::clear_hotkey_conflicts(*c.s().hotkey_conflicts)); }),
    on_main("list_screens", [](Call&) { return reply(capture::list_screens()); }),
    on_main("list_windows", [](Call&) { return reply(capture::list_windows()); }),
    on_main("capture_window",
            [](Call& c) {
                uint32_t window_id = 0;
                if (auto bad = c.read("windowId", window_id)) return *bad;
                return reply(capture::capture_window(window_id));
            }),
    on_main("capture_fullscreen", [](Call&) { return reply(capture::capture_fullscreen()); }),
    // Off the main thread: when this program's own window owns the
    // clipboard, the main loop is what answers the request.
    blocking("read_clipboard", [](Call&) { return reply(clipboard::read_clipboard()); }),
    on_main("write_clipboard",
            [](Call& c) {
                std::string text;
                if (auto bad = c.read("text", text)) return *bad;
                return reply(clipboard::write_clipboard(text));
            }),
    on_main("detect_recording", [](Call&) { return value(desktop::detect_recording()); }),

    // ---- API keys (the key text never goes to the page: get_* answer true)
    on_main("get_api_key", [](Call&) { return reply(auth::get_api_key()); }),
    on_main("get_claude_api_key", [](Call&) { return reply(auth::get_claude_api_key()); }),
    on_main("save_api_key",
            [](Call& c) {
                std::string api_key;
                if (auto bad = c.read("apiKey", api_key)) return *bad;
                return reply(auth::save_api_key(api_key));
            }),
    on_main("save_claude_api_key",
            [](Call& c) {
                std::string api_key;
                if (auto bad = c.read("apiKey", api_key)) return *bad;
                return reply(auth::save_claude_api_key(api_key));
            }),
    on_main("delete_api_key", [](Call&) { return reply(auth::delete_api_key()); }),
    on_main("delete_claude_api_key", [](Call&) { return reply(auth::delete_claude_api_key()); }),
    on_main("remove_byok_key",
            [](Call& c) {
                std::string provider;
                if (auto bad = c.read("provider", provider)) return *bad;
                return reply(auth::remove_byok_key(provider));
            }),
    on_main("get_key_status", [](Call&) { return reply(auth::get_key_status()); }),
    on_main("get_credential_storage_status", [](Call&) { return reply(credentials::get_credential_storage_status()); }),
    blocking("validate_openai_api_key",
             [](Call& c) {
                 std::string api_key;
                 if (auto bad = c.read("apiKey", api_key)) return *bad;
                 return reply(auth::validate_openai_api_key(api_key, c.s().app->endpoints()));
             }),
    blocking("validate_claude_api_key",
             [](Call& c) {
                 std::string api_key;
                 if (auto bad = c.read("apiKey", api_key)) return *bad;
                 return reply(auth::validate_claude_api_key(api_key, c.s().app->endpoints()));
             }),

    // ---- account
    blocking("auth_login",
             [](Call& c) {
                 std::string provider;
                 if (auto bad = c.read("provider", provider)) return *bad;
                 return reply(auth::auth_login(provider, c.s().csrf, c.s().pkce, c.s().app->endpoints()));
             }),
    blocking("validate_oauth_state",
             [](Call& c) {
                 std::string oauth_state;
                 if (auto bad = c.read("oauthState", oauth_state)) return *bad;
                 return reply(auth::validate_oauth_state(oauth_state, c.s().csrf));
             }),
    blocking("auth_handle_callback",
             [](Call& c) {
                 std::string code;
                 std::optional<std::string> oauth_state;
                 if (auto bad = c.read("code", code, "oauthState", oauth_state)) return *bad;
                 return reply(auth::auth_handle_callback(code, oauth_state, c.s().auth_session, c.s().csrf, c.s().pkce,
                                                   c.s().app));
             }),
    blocking("auth_logout", [](Call& c) { return reply(auth::auth_logout(c.s().auth_session, *c.s().app)); }),
    blocking("get_auth_state", [](Call& c) { return reply(auth::get_auth_state(c.s().auth_session)); }),
    blocking("send_problem_event",
             [](Call& c) {
                 std::string problem_id, category;
                 if (auto bad = c.read("problemId", problem_id, "category", category)) return *bad;
                 return reply(auth::send_problem_event(problem_id, category, c.s().auth_session, c.s().problem_events_sent,
                                                 c.s().app->endpoints()));
             }),

    // ---- problem extraction
    task("extract_problem",
         extraction_body<extraction::ImageExtractionArgs, extraction::read_extract_problem_args,
                         extraction::commands::extract_problem>),
    task("extract_problem_from_text",
         extraction_body<extraction::TextExtractionArgs, extraction::read_extract_problem_from_text_args,
                         extraction::commands::extract_problem_from_text>),
    task("extract_debug", extraction_body<extraction::ImageExtractionArgs, extraction::read_extract_debug_args,
                                          extraction::commands::extract_debug>),
    task("extract_debug_from_text",
         extraction_body<extraction::TextExtractionArgs, extraction::read_extract_debug_from_text_args,
                         extraction::commands::extract_debug_from_text>),
    task("extract_design_enhance",
         extraction_body<extraction::ImageExtractionArgs, extraction::read_extract_design_enhance_args,
                         extraction::commands::extract_design_enhance>),
    task("extract_design_enhance_from_text",
         extraction_body<extraction::TextExtractionArgs, extraction::read_extract_design_enhance_from_text_args,
                         extraction::commands::extract_design_enhance_from_text>),

    // ---- solutions
    task("generate_solution", generation_body<generation::GenerateSolutionArgs, generation::read_generate_solution_args,
                                              generation::generate_solution>),
    task("debug_solution", generation_body<generation::DebugSolutionArgs, generation::read_debug_solution_args,
                                           generation::debug_solution>),
    task("enhance_solution", generation_body<generation::EnhanceSolutionArgs, generation::read_enhance_solution_args,
                                             generation::enhance_solution>),
};

const Command* find_command(std::string_view name) {
    static const auto index = [] {
        std::unordered_map<std::string_view, const Command*> m;
        for (const Command& c : kCommands) {
            if (!m.emplace(c.name, &c).second) {
                logx::error(kLog, "Command {} is in the table twice", c.name);
                std::abort();
            }
        }
        return m;
    }();
    auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

Answer guarded(SyncBody body, Call& call) {
    try {
        return body(call);
    } catch (const std::exception& e) {
        logx::error(kLog, "Command {} failed: {}", call.command, e.what());
        return Answer{false, fmt::format("Command {} failed: {}", call.command, e.what())};
    }
}

rt::Task<void> run_task(TaskBody body, Call call, shell::Reply reply) {
    std::string command = call.command;
    Answer answer;
    try {
        auto pending = body(std::move(call));
        answer = co_await std::move(pending);
    } catch (const std::exception& e) {
        logx::error(kLog, "Command {} failed: {}", command, e.what());
        answer = Answer{false, fmt::format("Command {} failed: {}", command, e.what())};
    }
    reply.answer(std::move(answer));
}

}  // namespace

shell::Dispatcher make_dispatcher(std::shared_ptr<const AppState> state) {
    return [state = std::move(state)](const shell::Invocation& inv) -> bool {
        const Command* cmd = find_command(inv.command);
        if (cmd == nullptr) return false;
        Call call;
        call.command = inv.command;
        call.args_json = inv.args_json;
        call.window = inv.window;
        call.app = inv.app;
        call.state = state;
        switch (cmd->runs) {
            case Runs::Main:
                inv.reply.answer(guarded(cmd->sync, call));
                break;
            case Runs::Blocking:
                rt::spawn_blocking([body = cmd->sync, call = std::move(call), reply = inv.reply]() mutable {
                    reply.answer(guarded(body, call));
                });
                break;
            case Runs::Task:
                rt::spawn_task(run_task(cmd->task, std::move(call), inv.reply));
                break;
        }
        return true;
    };
}

std::vector<CommandInfo> command_table() {
    std::vector<CommandInfo> out;
    for (const Command& c : kCommands) out.push_back(CommandInfo{c.name, c.runs});
    return out;
}

}  // namespace app
