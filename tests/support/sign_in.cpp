#include "support/sign_in.hpp"

#include <sys/stat.h>

#include <chrono>

#include "settings/settings.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"

namespace support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

FakeBrowser install_fake_browser(const fs::path& dir) {
    const fs::path opened = dir / "opened-url";
    const fs::path script = dir / "fake-browser";
    put(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.string() + "'\n");
    chmod(script.c_str(), 0755);
    put(dir / "share" / "applications" / "fake-browser.desktop",
        "[Desktop Entry]\nType=Application\nName=Browser\nExec=" + script.string() +
            " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
    put(dir / "share" / "applications" / "mimeapps.list",
        "[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\n"
        "x-scheme-handler/https=fake-browser.desktop\n");
    return {opened, "XDG_DATA_DIRS=" + (dir / "share").string() + ":/usr/share"};
}

std::string window_settings_json(const std::string& coding_theme) {
    settings::Settings stored = settings::Settings::defaults();
    stored.ui.coding_theme = coding_theme;
    stored.ui.window_x = 40;
    stored.ui.window_y = 40;
    stored.ui.window_width = 800;
    stored.ui.window_height = 600;
    return stored.to_pretty_json();
}

std::string query_value(const std::string& url, const std::string& name) {
    auto at = url.find(name + "=");
    if (at == std::string::npos) return {};
    at += name.size() + 1;
    return url.substr(at, url.find('&', at) - at);
}

std::expected<std::string, std::string> sign_in_through_browser(TestApp& app, const FakeBrowser& browser,
                                                                const std::string& code) {
    // "Continue with GitHub": after the header's wordmark, Minimize and Close.
    if (!app.focus()) return std::unexpected("the window did not take the focus");
    for (int i = 0; i < 4; ++i)
        if (!app.press("Tab")) return std::unexpected("xdotool failed");
    if (!app.press("Return")) return std::unexpected("xdotool failed");
    if (!wait_for([&] { return fs::exists(browser.opened) && !slurp(browser.opened).empty(); }, 20s))
        return std::unexpected("the browser was not asked to open the sign-in page");
    const std::string login_url = slurp(browser.opened);
    const std::string state = query_value(login_url, "state");
    if (state.empty()) return std::unexpected("no state in " + login_url);
    auto program = test_app_program();
    if (!program) return std::unexpected("the test-endpoint app is not built");
    app.run({program->string(), "tallowmere://auth/callback?code=" + code + "&state=" + state});
    return login_url;
}

std::expected<SignedInApp, std::string> start_signed_in(TestAppOptions options) {
    SignedInApp out{.browser_dir = std::make_unique<TempDir>(), .app = nullptr};
    const auto browser = install_fake_browser(out.browser_dir->path);
    options.env.push_back(browser.env);
    auto started = TestApp::start(std::move(options));
    if (!started) return std::unexpected(started.error());
    out.app = std::move(*started);
    if (auto page = out.app->wait_for_page(); !page) return std::unexpected(page.error() + "\n" + out.app->log());
    if (auto login = sign_in_through_browser(*out.app, browser, "code-1"); !login)
        return std::unexpected(login.error() + "\n" + out.app->log());
    return out;
}

}  // namespace support
