// Signing the test-endpoint app in as a user does: the sign-in button hands
// the service's address to the desktop's browser (a stand-in that writes the
// address down), and the browser's return to the app is a second launch with
// the tallowmere:// callback.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "support/files.hpp"
#include "support/test_app.hpp"

namespace support {

// Installs the stand-in browser under `dir`; pass the returned environment
// entry to TestApp::start. `opened` is where it writes the address.
struct FakeBrowser {
    std::filesystem::path opened;
    std::string env;  // XDG_DATA_DIRS=…
};
FakeBrowser install_fake_browser(const std::filesystem::path& dir);

// The default settings, as settings.json holds them, with the window at
// 40,40 and 800 x 600 and the given coding theme.
std::string window_settings_json(const std::string& coding_theme = "GitHubDark");

// The value of `name` in a URL's query.
std::string query_value(const std::string& url, const std::string& name);

// On the sign-in screen: presses "Continue with GitHub", waits for the
// browser to be asked, and hands the callback (with `code` and the state of
// the address) to a second launch. Returns the address the browser got.
std::expected<std::string, std::string> sign_in_through_browser(TestApp& app, const FakeBrowser& browser,
                                                                const std::string& code);

// The app started with the stand-in browser (added to `options.env`), its
// page loaded, and signed in through the browser with the code "code-1": as
// the tests of the main view begin. The error carries the app's log.
struct SignedInApp {
    std::unique_ptr<TempDir> browser_dir;
    std::unique_ptr<TestApp> app;
};
std::expected<SignedInApp, std::string> start_signed_in(TestAppOptions options);

}  // namespace support
