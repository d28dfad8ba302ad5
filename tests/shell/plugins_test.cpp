/*
 * Tests what the plug-ins do outside the window: finding and registering deep links, setting
 * environment defaults for the web engine, and passing shortcuts on to a service. Desktop files
 * are written below temporary directories given to the plug-in, and then read back as text. The
 * environment cases compare what the app sees with what a program launched by it would see. The
 * shortcut test puts a recording fake behind the plug-in's registrar.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "shell/app.hpp"
#include "shell/context.hpp"
#include "shell/plugins.hpp"
#include "shell/shell_internal.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"

namespace {

using shell::Accelerator;
using shell::HotkeyHandler;
using shell::HotkeyState;
using shell::ShortcutRegistrar;

namespace fs = std::filesystem;
using support::slurp;
using support::TempDir;

TEST(DeepLink, LinksOfTheConfiguredSchemesOnly) {
    std::vector<std::string> schemes{"tallowmere"};
    // The first element is the program path and is skipped even though it looks like a link. Upper
    // case, a bare "tallowmere:" and a longer scheme name do not match; the order of the links is
    // kept.
    EXPECT_EQ(shell::DeepLinkPlugin::links_in(
                  schemes, {"tallowmere://self", "--x", "tallowmere://auth/callback?code=a", "TALLOWMERE://x",
                            "tallowmere:", "tallowmerex://y", "tallowmere://second"}),
              (std::vector<std::string>{"tallowmere://auth/callback?code=a", "tallowmere://second"}))
        << "the program path is not an argument";
    EXPECT_TRUE(shell::DeepLinkPlugin::links_in(schemes, {"prog"}).empty());
}

TEST(DeepLink, RegistersADesktopEntryAndKeepsOtherDefaults) {
    TempDir tmp;
    fs::create_directories(tmp.path / "config");
    // Starts with a comment, an unrelated default and an older handler for the same scheme: the
    // first two must survive and the third must be replaced.
    std::ofstream(tmp.path / "config/mimeapps.list")
        << "# mine\n[Default Applications]\ntext/html=browser.desktop\nx-scheme-handler/tallowmere=old.desktop\n";

    shell::App app(shell::build_app_context());
    shell::DeepLinkPlugin plugin(tmp.path / "data", tmp.path / "config");
    // The path holds the characters that need care in an Exec line: spaces, quotes, a dollar sign
    // and a percent sign.
    auto r = plugin.register_all(app, "/opt/My \"App\"/bin/tallow$mere 100%");
    ASSERT_TRUE(r) << r.error();

    std::string entry = slurp(tmp.path / "data/applications/tallowmere-app-handler.desktop");
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/tallowmere;\n"), std::string::npos) << entry;
    // Two layers of escaping apply. Quoting puts a backslash before each inner quote and the
    // dollar sign, and the desktop file's own string rules double that backslash. The percent sign
    // is doubled so that it is not read as a field code, while the final %u stays one and receives
    // the link.
    EXPECT_NE(entry.find(R"(Exec="/opt/My \\"App\\"/bin/tallow\\$mere 100%%" %u)"), std::string::npos) << entry;
    EXPECT_NE(entry.find("NoDisplay=true"), std::string::npos);

    std::string list = slurp(tmp.path / "config/mimeapps.list");
    EXPECT_NE(list.find("# mine"), std::string::npos) << list;
    EXPECT_NE(list.find("text/html=browser.desktop"), std::string::npos) << list;
    EXPECT_NE(list.find("x-scheme-handler/tallowmere=tallowmere-app-handler.desktop"), std::string::npos) << list;
    // The old handler has to be gone from the list, not merely joined by the new one.
    EXPECT_EQ(list.find("old.desktop"), std::string::npos) << list;

    // Registering again changes nothing.
    ASSERT_TRUE(plugin.register_all(app, "/opt/My \"App\"/bin/tallow$mere 100%"));
    // The entry must be identical, so escapes are not applied a second time.
    EXPECT_EQ(slurp(tmp.path / "data/applications/tallowmere-app-handler.desktop"), entry);
}

TEST(DeepLink, LeavesADefaultsListItCannotReadAsItIs) {
    TempDir tmp;
    fs::create_directories(tmp.path / "config");
    // The last line is neither a group, a comment nor a key with a value, so the file does not
    // parse as a key file.
    const std::string mine = "[Default Applications]\ntext/html=browser.desktop\nnot a key line\n";
    std::ofstream(tmp.path / "config/mimeapps.list") << mine;

    shell::App app(shell::build_app_context());
    shell::DeepLinkPlugin plugin(tmp.path / "data", tmp.path / "config");
    auto r = plugin.register_all(app, "/opt/app/tallowmere-app");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("cannot read " + (tmp.path / "config/mimeapps.list").string())) << r.error();
    // On failure the user's list must keep its exact bytes; rewriting it from a partial reading
    // would lose entries.
    EXPECT_EQ(slurp(tmp.path / "config/mimeapps.list"), mine);
}

TEST(DeepLink, RefusesAnExecutablePathWithALineBreak) {
    TempDir tmp;
    shell::App app(shell::build_app_context());
    shell::DeepLinkPlugin plugin(tmp.path / "data", tmp.path / "config");
    // The line break would end the Exec line and let the rest of the path become a key of its own.
    auto r = plugin.register_all(app, "/tmp/x\nExec=evil");
    ASSERT_FALSE(r);
    // The refusal comes before anything is written, so no partial entry is left behind.
    EXPECT_FALSE(fs::exists(tmp.path / "data/applications/tallowmere-app-handler.desktop"));
}

TEST(EngineDefaults, SetForTheWebProcessesUnlessTheUserChoseAndKeptToTheApp) {
    struct Case {
        std::optional<std::string> before;
        std::optional<std::string> here;      // the app's own environment afterwards (unset: the default)
        std::optional<std::string> launched;  // what a program it opens sees
    };
    // The DMA-BUF renderer off; the script engine's last optimising tier off;
    // the GPU device named; the toolkit's GL off.
    const std::vector<std::pair<const char*, const char*>> defaults{
        {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
        {"JSC_useFTLJIT", "false"},
        {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/renderD128"},
        {"GDK_GL", "disable"}};
    // Each variable is tried unset, as "0" and as an empty string. The last case shows that a
    // variable set to nothing still counts as the user's choice.
    for (auto [name, value] : defaults)
        for (const Case& c : std::vector<Case>{{std::nullopt, std::nullopt, std::nullopt}, {"0", "0", "0"}, {"", "", ""}}) {
            testing_env::ScopedEnv env;
            // Clears all four first, so that values from the environment the tests run in do not
            // affect the case.
            for (auto [other, _] : defaults) env.set(other, std::nullopt);
            env.set(name, c.before);
            shell::set_engine_defaults();
            const char* here = std::getenv(name);
            ASSERT_NE(here, nullptr) << name << " " << c.before.value_or("(unset)");
            // An unset expectation stands for the default from the table; otherwise the user's own
            // value must still be there.
            EXPECT_EQ(here, c.here.value_or(value)) << name;

            GAppLaunchContext* context = shell::internal::launch_context();
            char** launched = g_app_launch_context_get_environment(context);
            const gchar* seen = g_environ_getenv(launched, name);
            // A default that the app added must be missing here, while a value the user had set is
            // passed on. A null pointer means the variable is not in the launch environment.
            EXPECT_EQ(seen ? std::optional<std::string>(seen) : std::nullopt, c.launched)
                << name << " " << c.before.value_or("(unset)");
            g_strfreev(launched);
            g_object_unref(context);
        }
}

struct FakeService : ShortcutRegistrar {
    std::vector<Accelerator> got;
    std::expected<void, std::string> register_shortcut(const Accelerator& a, HotkeyHandler h) override {
        got.push_back(a);
        // Fires the handler during registration, so the test sees the whole way back without a
        // real key press; the handler must not be empty.
        h(HotkeyState::Pressed);
        return {};
    }
    std::expected<void, std::string> unregister_all() override {
        got.clear();
        return {};
    }
};

TEST(GlobalShortcut, ForwardsToItsServiceAndFailsWithoutOne) {
    shell::GlobalShortcutPlugin plugin;
    // Taken before a service is set and used again afterwards, which shows that the service is
    // looked up at the time of each call.
    auto reg = plugin.registrar();
    Accelerator ctrl_alt_k{Accelerator::Control | Accelerator::Alt, "KeyK"};
    // The empty handler does no harm here, since without a service nothing calls it.
    auto none = reg->register_shortcut(ctrl_alt_k, nullptr);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "the global shortcut service is not running");

    auto fake = std::make_shared<FakeService>();
    plugin.set_service(fake);
    int pressed = 0;
    // The comparison adds 1 for a press and 0 for a release, so the count of 1 below means one
    // press was passed through.
    ASSERT_TRUE(reg->register_shortcut(ctrl_alt_k, [&](HotkeyState s) { pressed += s == HotkeyState::Pressed; }));
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(fake->got, std::vector<Accelerator>{ctrl_alt_k});
    ASSERT_TRUE(reg->unregister_all());
    // The fake's list is empty again, so the call reached the service and was not merely reported
    // as a success.
    EXPECT_TRUE(fake->got.empty());
}

}  // namespace
