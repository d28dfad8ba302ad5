#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <set>

#include "app/commands.hpp"
#include "distribution/channel.hpp"
#include "settings/settings.hpp"
#include "shell/context.hpp"
#include "support/dispatch.hpp"
#include "support/fake_service.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace distribution;

using namespace app;

using namespace settings;

using namespace std::chrono_literals;
using shell::Answer;

class Dispatch : public support::TempHomeTest {
protected:
    support::FakeService service;
    std::shared_ptr<AppState> state = [this] {
        auto s = std::make_shared<AppState>();
        s->app = std::make_shared<support::EndpointsApp>(service.endpoints());
        return s;
    }();
    shell::Dispatcher dispatch = make_dispatcher(state);

    // One call; its answer, or nothing when declined.
    std::optional<Answer> call(const std::string& command, const std::string& args = "{}") {
        return support::invoke(dispatch, command, args);
    }
    static std::string text(const std::optional<Answer>& a) { return support::answer_text(a); }
};

// The page's whole command set, and where each command runs: on the main
// thread only what answers from memory; whatever may block (files with
// fsync, key derivation, X round trips, capture, subprocesses, the network,
// the window) off it.
TEST(CommandTable, NamesAndWhereTheyRun) {
    const bool off_main = true;
    const std::map<std::string_view, bool> all = {
        {"quit_app", false}, {"open_devtools", false}, {"get_platform_capabilities", false},
        {"get_distribution_channel", false}, {"consume_pending_deep_link", false}, {"get_screenshot_mode", false},
        {"bring_to_focus", off_main}, {"set_window_transparency", off_main}, {"set_windows_anti_capture", off_main},
        {"set_always_on_top", off_main}, {"check_latest_version", off_main}, {"read_settings", off_main},
        {"persist_settings", off_main}, {"reset_to_defaults", off_main}, {"get_default_settings", false},
        {"migrate_model", false}, {"save_window_geometry", off_main}, {"apply_window_settings", off_main},
        {"write_file", off_main}, {"get_models_config", false}, {"register_all_hotkeys", off_main},
        {"get_hotkey_conflicts", false}, {"clear_hotkey_conflicts", false}, {"list_screens", off_main},
        {"list_windows", off_main}, {"capture_window", off_main}, {"capture_fullscreen", off_main},
        {"read_clipboard", off_main}, {"write_clipboard", off_main}, {"detect_recording", off_main},
        {"get_api_key", off_main}, {"get_claude_api_key", off_main}, {"save_api_key", off_main},
        {"save_claude_api_key", off_main}, {"delete_api_key", off_main}, {"delete_claude_api_key", off_main},
        {"remove_byok_key", off_main}, {"get_key_status", off_main}, {"get_credential_storage_status", off_main},
        {"validate_openai_api_key", off_main}, {"validate_claude_api_key", off_main}, {"auth_login", off_main},
        {"validate_oauth_state", off_main}, {"auth_handle_callback", off_main}, {"auth_logout", off_main},
        {"get_auth_state", off_main}, {"send_problem_event", off_main}, {"extract_problem", off_main},
        {"extract_problem_from_text", off_main}, {"extract_debug", off_main}, {"extract_debug_from_text", off_main},
        {"extract_design_enhance", off_main}, {"extract_design_enhance_from_text", off_main},
        {"generate_solution", off_main}, {"debug_solution", off_main}, {"enhance_solution", off_main},
    };
    ASSERT_EQ(all.size(), 56u);
    std::set<std::string_view> names;
    for (const auto& c : command_table()) {
        EXPECT_TRUE(names.insert(c.name).second) << c.name << " twice";
        auto it = all.find(c.name);
        ASSERT_NE(it, all.end()) << c.name << " is not a command of the page";
        EXPECT_EQ(c.runs != Runs::Main, it->second) << c.name;
    }
    EXPECT_EQ(names.size(), all.size());
}

TEST_F(Dispatch, ArgumentErrors) {
    const std::pair<std::string, std::string> cases[][2] = {
        // missing key
        {{"save_api_key", "{}"},
         {"", "err invalid args `apiKey` for command `save_api_key`: command save_api_key missing required key apiKey"}},
        // wrong type
        {{"capture_window", R"({"windowId": "12"})"},
         {"", R"(err invalid args `windowId` for command `capture_window`: invalid type: string "12", expected u32)"}},
        {{"save_window_geometry", R"({"x": 1, "y": 2, "width": 300.5, "height": 400})"},
         {"", "err invalid args `width` for command `save_window_geometry`: invalid type: floating point `300.5`, "
              "expected u32"}},
        // out of range
        {{"set_window_transparency", R"({"transparency": 256})"},
         {"", "err invalid args `transparency` for command `set_window_transparency`: invalid value: integer `256`, "
              "expected u8"}},
        {{"set_window_transparency", R"({"transparency": -1})"},
         {"", "err invalid args `transparency` for command `set_window_transparency`: invalid value: integer `-1`, "
              "expected u8"}},
        {{"save_window_geometry", R"({"x": 2147483648, "y": 0, "width": 300, "height": 400})"},
         {"", "err invalid args `x` for command `save_window_geometry`: invalid value: integer `2147483648`, expected "
              "i32"}},
        // the first bad argument is reported, later ones are not read
        {{"save_window_geometry", R"({"y": "no"})"},
         {"", "err invalid args `x` for command `save_window_geometry`: command save_window_geometry missing required "
              "key x"}},
        // asynchronous commands answer their argument errors from the run time
        {{"set_always_on_top", R"({"alwaysOnTop": null})"},
         {"", "err invalid args `alwaysOnTop` for command `set_always_on_top`: invalid type: null, expected a boolean"}},
        {{"extract_problem", R"({"imageData": "iVBOR", "model": "m", "language": "en"})"},
         {"", "err invalid args `mode` for command `extract_problem`: command extract_problem missing required key "
              "mode"}},
        {{"generate_solution", "{}"},
         {"", "err invalid args `problem` for command `generate_solution`: command generate_solution missing required "
              "key problem"}},
        {{"auth_handle_callback", R"({"code": "c", "oauthState": 5})"},
         {"", "err invalid args `oauthState` for command `auth_handle_callback`: invalid type: integer `5`, expected a "
              "string"}},
    };
    for (const auto& c : cases) EXPECT_EQ(text(call(c[0].first, c[0].second)), c[1].second) << c[0].first;
    // Nothing was stored by the refused save.
    EXPECT_EQ(text(call("get_key_status")), R"(ok {"openai":{"source":"none"},"claude":{"source":"none"}})");
}

TEST_F(Dispatch, AbsentOptionalArgumentReachesTheBody) {
    EXPECT_EQ(text(call("auth_handle_callback", R"({"code": "c"})")), "err Missing OAuth state parameter");
    EXPECT_EQ(text(call("auth_handle_callback", R"({"code": "c", "oauthState": null})")),
              "err Missing OAuth state parameter");
}

TEST_F(Dispatch, UnknownNamesAreDeclinedAndEchoed) {
    EXPECT_FALSE(call("Quit_App"));
    EXPECT_FALSE(call("quit_app "));

    // Through the invoke channel the page gets the name exactly as sent.
    static const shell::AppContext ctx = shell::build_app_context();
    shell::Router router(ctx.capability);
    router.set_dispatcher(dispatch);
    std::vector<Answer> got;
    const shell::Caller own{"main", "tallowmere-app://localhost/index.html", nullptr};
    router.route(own, R"({"cmd":"Quit_App","args":{}})", [&](Answer a) { got.push_back(a); });
    router.route(own, R"({"cmd":"quit_app ","args":{}})", [&](Answer a) { got.push_back(a); });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].body, "Command Quit_App not found");
    EXPECT_EQ(got[1].body, "Command quit_app  not found");
}

TEST_F(Dispatch, AnswersOfTheDispatchersOwnCommands) {
    EXPECT_EQ(text(call("get_default_settings")), "ok " + Settings::defaults().to_compact_json());
    EXPECT_EQ(text(call("read_settings")), "ok " + Settings::defaults().to_compact_json());
    EXPECT_EQ(text(call("get_screenshot_mode")), "ok false");
    EXPECT_EQ(text(call("set_window_transparency", R"({"transparency": 9})")), "ok 0.09999999999999998");
    EXPECT_EQ(text(call("set_windows_anti_capture", R"({"enabled": true})")), "ok null");
    EXPECT_EQ(text(call("open_devtools")), "ok null");
    EXPECT_EQ(text(call("migrate_model", R"({"modelId": "no-such-model"})")), "ok null");
    EXPECT_EQ(text(call("get_hotkey_conflicts")), "ok []");
    EXPECT_EQ(text(call("get_distribution_channel")), "ok \"direct\"");

    state->pending_deep_link->link = "tallowmere://auth/callback?code=a";
    EXPECT_EQ(text(call("consume_pending_deep_link")), "ok \"tallowmere://auth/callback?code=a\"");
    EXPECT_EQ(text(call("consume_pending_deep_link")), "ok null");
}

TEST_F(Dispatch, KeyCommandsNeverAnswerTheKey) {
    testing_env::ScopedEnv env;
    env.set("OPENAI_API_KEY", std::nullopt);
    EXPECT_EQ(text(call("get_api_key")).rfind("err ", 0), 0u);
    EXPECT_EQ(text(call("save_api_key", R"({"apiKey": "sk-test-0123456789abcdefghij"})")), "ok null");
    EXPECT_EQ(text(call("get_api_key")), "ok true");
    EXPECT_EQ(text(call("get_key_status")), R"(ok {"openai":{"source":"byok"},"claude":{"source":"none"}})");
    EXPECT_EQ(text(call("delete_api_key")), "ok null");
}

TEST_F(Dispatch, AsynchronousCommandsUseTheAppsEndpoints) {
    DISTRIBUTION_CHANNEL.reset_for_tests();
    service.always("/api/version/latest", support::FakeReply::text(200, "9.9.9\n"));
    // Back to back: both start, each gets its own answer.
    std::future<std::optional<Answer>> first = std::async(std::launch::async, [&] { return call("check_latest_version"); });
    std::future<std::optional<Answer>> second = std::async(std::launch::async, [&] { return call("check_latest_version"); });
    EXPECT_EQ(text(first.get()), "ok \"9.9.9\"");
    EXPECT_EQ(text(second.get()), "ok \"9.9.9\"");
    EXPECT_EQ(service.requests("/api/version/latest").size(), 2u);

    EXPECT_EQ(text(call("get_auth_state")), R"(ok {"status":"unauthenticated","reason":"Not logged in"})");
}

TEST_F(Dispatch, WindowCommandsWithoutAWindowAnswerTheFrameworksError) {
    EXPECT_EQ(text(call("set_always_on_top", R"({"alwaysOnTop": true})")),
              "err Failed to set always on top: window is closed");
    EXPECT_EQ(text(call("bring_to_focus")), "err Failed to unminimize: window is closed");
    EXPECT_EQ(text(call("apply_window_settings")), "err Failed to set window size: window is closed");
}

}  // namespace
