// Sign-in end to end in the real window: the sign-in button hands the
// service's address to the desktop's browser (a stand-in that writes the
// address down), the browser's return to the app is a second launch with the
// tallowmere:// callback, and the running app exchanges it once, against the
// loopback service, and opens its main view.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "support/child_process.hpp"
#include "support/fake_http.hpp"
#include "support/fake_service.hpp"
#include "support/files.hpp"
#include "support/missing_tool.hpp"
#include "support/sign_in.hpp"
#include "support/test_app.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::FakeReply;
using support::FakeService;

// Pixels of GitHub Dark's accent colour: the main view's mode button is
// drawn in it, the sign-in screen has none.
size_t accent_pixels(const capture::Image& image) { return support::pixels_of(image, {0x58, 0xa6, 0xff}); }

TEST(SignInEndToEnd, ACallbackHandedToASecondLaunchSignsInOnce) {
    auto program = support::test_app_program();
    if (!program) SKIP_WITHOUT_TOOL() << "the test-endpoint app is not built";
    FakeService service;
    service.always("/api/session/start", FakeReply::json(200, FakeService::session_body({})));
    support::TempDir browser_dir;
    const auto browser = support::install_fake_browser(browser_dir.path);

    // GitHub Dark, whatever the desktop prefers.
    auto started = support::TestApp::start(
        {.endpoints = service.endpoints(), .settings_json = support::window_settings_json(), .env = {browser.env}});
    ASSERT_TRUE(started) << started.error();
    support::TestApp& app = **started;
    auto page = app.wait_for_page();
    ASSERT_TRUE(page) << page.error() << "\n" << app.log();

    auto sign_in = app.capture("sign-in");
    ASSERT_TRUE(sign_in) << sign_in.error();
    EXPECT_EQ(accent_pixels(*sign_in), 0u) << "the sign-in screen, not the main view";

    // The browser hands the callback to a second launch, which passes it on
    // to the running app and ends.
    auto login_url = support::sign_in_through_browser(app, browser, "code-1");
    ASSERT_TRUE(login_url) << login_url.error() << "\n" << app.log();
    EXPECT_EQ(login_url->rfind(service.url() + "/auth/github?state=", 0), 0u) << *login_url;
    ASSERT_TRUE(support::wait_for([&] { return !service.requests("/api/session/start").empty(); }, 20s)) << app.log();
    bool main_view = support::wait_for(
        [&] {
            auto shot = app.capture("main-view");
            return shot && accent_pixels(*shot) > 2000;
        },
        20s);
    EXPECT_TRUE(main_view) << app.log();

    auto starts = service.requests("/api/session/start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_NE(starts[0].body.find(R"("code":"code-1")"), std::string::npos) << starts[0].body;
    const std::string log = app.log();
    // The second delivery of the same callback was seen and let go.
    EXPECT_NE(log.find("Sign-in callback already handled"), std::string::npos) << log;
    EXPECT_EQ(log.find("Refused to"), std::string::npos) << log;
    EXPECT_TRUE(app.running());
}

}  // namespace
