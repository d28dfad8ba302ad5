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
#include "auth/problem_events.hpp"
#include "auth/sign_in.hpp"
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
#include "generation/page_fit.hpp"
#include "logging/log.hpp"
#include "models/selection.hpp"
#include "platform/capabilities.hpp"
#include "runtime/async.hpp"
#include "runtime/runtime.hpp"
#include "settings/file.hpp"
#include "shell/app.hpp"
#include "window/commands.hpp"
#include "window/control.hpp"

namespace app {
namespace {

constexpr std::string_view kLog = "tallowmere::commands";

using codec::NoArgs;
using shell::Answer;

// One call of one command: what the page sent, plus what the table supplies
// (the calling window, the application, the shared state).
struct Call {
    std::string command;
    codec::Value args;
    std::shared_ptr<shell::Window> window;
    shell::App* app = nullptr;
    std::shared_ptr<const AppState> state;

    window::WindowControlPtr window_control() const { return window::window_control(window); }
    const AppState& s() const { return *state; }
};

Answer ok(std::string json) { return Answer{true, std::move(json)}; }
Answer null() { return ok("null"); }

template <class T>
Answer value(const T& v) {
    return ok(codec::to_json(v));
}

// A command's result: its value as JSON (nothing as null), or its error text.
template <class T>
Answer reply(const std::expected<T, std::string>& r) {
    if (!r) return Answer{false, r.error()};
    if constexpr (std::is_void_v<T>) return null();
    else return value(*r);
}

// ---------------------------------------------------------------- bodies and their arguments
//
// A body takes its command's argument record (NoArgs when there is none)
// and the call: `Answer body(const Args&, Call&)` where it answers at once,
// `rt::Task<Answer> body(Args, Call)` as a coroutine. The table reads the
// record from the page's object (codec::read_args) before the body runs, on
// the thread the body runs on, and answers a failure itself.

template <class F>
struct BodyOf;
template <class R, class C, class A, class K>
struct BodyOf<R (C::*)(A, K) const> {
    using Args = std::remove_cvref_t<A>;
};
template <class F>
using ArgsOf = typename BodyOf<decltype(&F::operator())>::Args;

using SyncBody = Answer (*)(Call&);
using TaskBody = rt::Task<Answer> (*)(Call);

// The bodies are captureless lambdas: their types make them again here.
template <class F>
Answer run_sync(Call& c) {
    auto args = codec::read_args<ArgsOf<F>>(c.args, c.command);
    if (!args) return Answer{false, args.error()};
    return F{}(*args, c);
}

template <class F>
rt::Task<Answer> run_task(Call c) {
    auto args = codec::read_args<ArgsOf<F>>(c.args, c.command);
    if (!args) co_return Answer{false, args.error()};
    auto pending = F{}(std::move(*args), std::move(c));
    co_return co_await std::move(pending);
}

struct Command {
    std::string_view name;
    Runs runs;
    SyncBody sync = nullptr;  // Main and Blocking
    TaskBody task = nullptr;  // Task
};

template <class F>
constexpr Command on_main(std::string_view name, F) {
    return Command{name, Runs::Main, &run_sync<F>, nullptr};
}
template <class F>
constexpr Command blocking(std::string_view name, F) {
    return Command{name, Runs::Blocking, &run_sync<F>, nullptr};
}
template <class F>
constexpr Command task(std::string_view name, F) {
    return Command{name, Runs::Task, nullptr, &run_task<F>};
}

// ---------------------------------------------------------------- coroutine bodies

rt::Task<Answer> apply_window_settings_body(Call c) {
    auto pending = window::apply_window_settings(c.window_control());
    auto r = co_await std::move(pending);
    if (!r) co_return Answer{false, r.error()};
    co_return ok(r->to_json());
}

using Kind = extraction::ExtractionKind;
using Input = extraction::Source;

// The six extraction commands, one a kind of record and its source: the
// service's endpoints from the app handle, which the coroutine keeps alive.
template <Kind K, Input S>
rt::Task<Answer> extraction_body(extraction::CommandArgs<K, S> args, Call c) {
    auth::AppHandlePtr app = c.s().app;
    auto pending = extraction::commands::extract<K, S>(std::move(args), app->endpoints());
    auto result = co_await std::move(pending);
    co_return reply(result);
}

// The three generation passes: the page's events go through the app handle.
template <class Args>
rt::Task<Answer> generation_body(rt::Task<generation::CommandResult> (*run)(Args, const http::Endpoints&,
                                                                            util::Emitter&),
                                 Args args, Call c) {
    auth::AppHandlePtr app = c.s().app;
    auto pending = run(std::move(args), app->endpoints(), *app);
    generation::CommandResult result = co_await std::move(pending);
    if (result && generation::fit_for_page(*result))
        logx::info(kLog, "The answer is longer than the page shows: cut for it");
    co_return reply(result);
}

// An extraction command, named in the table by its kind and source: its
// argument record and body follow from them.
template <Kind K, Input S>
constexpr Command extraction_task(std::string_view name) {
    return task(name, [](extraction::CommandArgs<K, S> a, Call c) {
        return extraction_body<K, S>(std::move(a), std::move(c));
    });
}

// ---------------------------------------------------------------- the table
//
// Every command the page can call. To add one, add one line here:
//   on_main("name", [](const Args& a, Call& c) { ... })   answers at once on the main thread;
//   blocking("name", [](const Args& a, Call& c) { ... })  runs on the blocking pool and may wait;
//   task("name", [](Args a, Call c) { return body(...); }) a coroutine `rt::Task<Answer>`;
//   extraction_task<Kind, Input>("name")                  an extraction command, a task.
// `Args` is the command's argument record, described once beside the
// command (codec::Describe, camelCase keys in the order of its contract), or
// NoArgs. Take shared state from c.s(), and answer with reply(expected),
// value(v) or null(). Argument errors, unknown names and the answer's
// delivery are handled for you. Where each runs follows the main-thread rule
// in commands.hpp: on_main only for answers already in memory.
const Command kCommands[] = {
    // ---- window and platform
    on_main("quit_app",
            [](NoArgs, Call& c) {
                if (c.app != nullptr) c.app->exit(0);
                return null();
            }),
    on_main("open_devtools", [](NoArgs, Call&) { return null(); }),  // no developer tools in this build
    on_main("get_platform_capabilities", [](NoArgs, Call&) { return value(platform::get_platform_capabilities()); }),
    on_main("get_distribution_channel",
            [](NoArgs, Call&) { return value(std::string(distribution::get_distribution_channel())); }),
    on_main("consume_pending_deep_link",
            [](NoArgs, Call& c) { return value(consume_pending_deep_link(*c.s().pending_deep_link)); }),
    on_main("get_screenshot_mode", [](NoArgs, Call&) { return value(desktop::is_screenshot_mode()); }),
    blocking("bring_to_focus", [](NoArgs, Call& c) { return reply(window::bring_to_focus(*c.window_control())); }),
    blocking("set_window_transparency",
             [](const window::SetWindowTransparencyArgs& a, Call&) {
                 return value(window::set_window_transparency(a.transparency));
             }),
    blocking("set_windows_anti_capture",
             [](const window::SetWindowsAntiCaptureArgs& a, Call&) {
                 window::set_windows_anti_capture(a.enabled);
                 return null();
             }),
    blocking("set_always_on_top",
             [](const window::SetAlwaysOnTopArgs& a, Call& c) {
                 return reply(window::set_always_on_top(*c.window_control(), a.always_on_top));
             }),
    blocking("check_latest_version",
             [](NoArgs, Call& c) { return reply(check_latest_version(c.s().app->endpoints())); }),

    // ---- settings and window geometry
    blocking("read_settings", [](NoArgs, Call&) { return reply(settings::read_settings()); }),
    blocking("persist_settings",
             [](const settings::PersistSettingsArgs& a, Call&) {
                 return reply(settings::persist_settings(a.settings));
             }),
    blocking("reset_to_defaults", [](NoArgs, Call&) { return reply(settings::reset_to_defaults()); }),
    on_main("get_default_settings", [](NoArgs, Call&) { return reply(settings::get_default_settings()); }),
    on_main("migrate_model",
            [](const settings::MigrateModelArgs& a, Call&) { return reply(settings::migrate_model(a.model_id)); }),
    blocking("save_window_geometry",
             [](const window::SaveWindowGeometryArgs& a, Call&) {
                 return reply(window::save_window_geometry(a.x, a.y, a.width, a.height));
             }),
    task("apply_window_settings", [](NoArgs, Call c) { return apply_window_settings_body(std::move(c)); }),
    blocking("write_file",
             [](const desktop::WriteFileArgs& a, Call&) { return reply(desktop::write_file(a.path, a.contents)); }),
    on_main("get_models_config", [](NoArgs, Call&) { return ok(models::get_models_config_command()); }),

    // ---- hotkeys, capture, clipboard, recording
    blocking("register_all_hotkeys",
             [](NoArgs, Call& c) {
                 return reply(hotkeys::register_all_hotkeys(c.s().hotkeys, *c.s().hotkey_conflicts));
             }),
    on_main("get_hotkey_conflicts",
            [](NoArgs, Call& c) { return reply(hotkeys::get_hotkey_conflicts(*c.s().hotkey_conflicts)); }),
    on_main("clear_hotkey_conflicts",
            [](NoArgs, Call& c) { return reply(hotkeys::clear_hotkey_conflicts(*c.s().hotkey_conflicts)); }),
    blocking("list_screens", [](NoArgs, Call&) { return reply(capture::list_screens()); }),
    blocking("list_windows", [](NoArgs, Call&) { return reply(capture::list_windows()); }),
    blocking("capture_window",
             [](const capture::CaptureWindowArgs& a, Call&) { return reply(capture::capture_window(a.window_id)); }),
    blocking("capture_fullscreen", [](NoArgs, Call&) { return reply(capture::capture_fullscreen()); }),
    // When this program's own window owns the clipboard, the main loop is
    // what answers the request: read on the main thread it would wait on
    // itself.
    blocking("read_clipboard", [](NoArgs, Call&) { return reply(clipboard::read_clipboard()); }),
    blocking("write_clipboard",
             [](const clipboard::WriteClipboardArgs& a, Call& c) {
                 return reply(clipboard::write_clipboard(*c.s().clipboard, a.text));
             }),
    blocking("detect_recording", [](NoArgs, Call&) { return value(desktop::detect_recording()); }),

    // ---- API keys (the key text never goes to the page: get_* answer true)
    blocking("get_api_key", [](NoArgs, Call&) { return reply(auth::get_api_key()); }),
    blocking("get_claude_api_key", [](NoArgs, Call&) { return reply(auth::get_claude_api_key()); }),
    blocking("save_api_key", [](const auth::ApiKeyArgs& a, Call&) { return reply(auth::save_api_key(a.api_key)); }),
    blocking("save_claude_api_key",
             [](const auth::ApiKeyArgs& a, Call&) { return reply(auth::save_claude_api_key(a.api_key)); }),
    blocking("delete_api_key", [](NoArgs, Call&) { return reply(auth::delete_api_key()); }),
    blocking("delete_claude_api_key", [](NoArgs, Call&) { return reply(auth::delete_claude_api_key()); }),
    blocking("remove_byok_key",
             [](const auth::RemoveByokKeyArgs& a, Call&) { return reply(auth::remove_byok_key(a.provider)); }),
    blocking("get_key_status", [](NoArgs, Call&) { return reply(auth::get_key_status()); }),
    blocking("get_credential_storage_status",
             [](NoArgs, Call&) { return reply(credentials::get_credential_storage_status()); }),
    blocking("validate_openai_api_key",
             [](const auth::ApiKeyArgs& a, Call& c) {
                 return reply(auth::validate_openai_api_key(a.api_key, c.s().app->endpoints()));
             }),
    blocking("validate_claude_api_key",
             [](const auth::ApiKeyArgs& a, Call& c) {
                 return reply(auth::validate_claude_api_key(a.api_key, c.s().app->endpoints()));
             }),

    // ---- account
    blocking("auth_login",
             [](const auth::AuthLoginArgs& a, Call& c) {
                 return reply(auth::auth_login(a.provider, c.s().csrf, c.s().pkce, c.s().app->endpoints()));
             }),
    blocking("validate_oauth_state",
             [](const auth::ValidateOauthStateArgs& a, Call& c) {
                 return reply(auth::validate_oauth_state(a.oauth_state, c.s().csrf));
             }),
    blocking("auth_handle_callback",
             [](const auth::AuthCallbackArgs& a, Call& c) {
                 return reply(auth::auth_handle_callback(a.code, a.oauth_state, c.s().auth_session, c.s().csrf,
                                                         c.s().pkce, c.s().app));
             }),
    blocking("auth_logout", [](NoArgs, Call& c) { return reply(auth::auth_logout(c.s().auth_session, *c.s().app)); }),
    blocking("get_auth_state", [](NoArgs, Call& c) { return reply(auth::get_auth_state(c.s().auth_session)); }),
    blocking("send_problem_event",
             [](const auth::ProblemEventArgs& a, Call& c) {
                 return reply(auth::send_problem_event(a.problem_id, a.category, c.s().auth_session,
                                                       c.s().problem_events_sent, c.s().app->endpoints()));
             }),

    // ---- problem extraction: the kind of record, and what it is read from
    extraction_task<Kind::Problem, Input::Screenshot>("extract_problem"),
    extraction_task<Kind::Problem, Input::Text>("extract_problem_from_text"),
    extraction_task<Kind::Debug, Input::Screenshot>("extract_debug"),
    extraction_task<Kind::Debug, Input::Text>("extract_debug_from_text"),
    extraction_task<Kind::DesignEnhance, Input::Screenshot>("extract_design_enhance"),
    extraction_task<Kind::DesignEnhance, Input::Text>("extract_design_enhance_from_text"),

    // ---- solutions
    task("generate_solution",
         [](generation::GenerateSolutionArgs a, Call c) {
             return generation_body(&generation::generate_solution, std::move(a), std::move(c));
         }),
    task("debug_solution",
         [](generation::DebugSolutionArgs a, Call c) {
             return generation_body(&generation::debug_solution, std::move(a), std::move(c));
         }),
    task("enhance_solution",
         [](generation::EnhanceSolutionArgs a, Call c) {
             return generation_body(&generation::enhance_solution, std::move(a), std::move(c));
         }),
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

rt::Task<void> run_guarded(TaskBody body, Call call, shell::Reply reply) {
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
        call.args = inv.args;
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
                rt::spawn_task(run_guarded(cmd->task, std::move(call), inv.reply));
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
