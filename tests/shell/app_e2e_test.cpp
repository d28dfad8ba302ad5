// The real program under a real X server: it shows the page from its
// embedded assets without policy refusals, registers its URL scheme, and a
// second launch hands its link to the first through the session bus. The
// first copy's page starts loading before it registers on the bus; a second
// launch loads no page.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/missing_tool.hpp"

namespace {

namespace fs = std::filesystem;
using support::Child;
using support::slurp;
using support::wait_for;
using namespace std::chrono_literals;

class AppProcess : public ::testing::Test {
protected:
    fs::path dir;
    std::vector<std::string> env;
    support::SessionBus bus;

    void SetUp() override {
        if (!std::getenv("DISPLAY")) SKIP_WITHOUT_TOOL() << "needs an X server (run under xvfb-run)";
        dir = fs::temp_directory_path() / ("tallowmere-app-e2e-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "home");
        // A private session bus, so the single-instance name is ours alone.
        bus = support::start_session_bus(dir);
        ASSERT_GT(bus.daemon.pid, 0) << "dbus-daemon did not start";
        ASSERT_TRUE(wait_for([&] { return fs::exists(dir / "bus"); }, 10s)) << slurp(bus.daemon.err);

        env = support::private_desktop_env(dir, std::getenv("DISPLAY"), bus, "info,tallowmere::shell=debug");
        if (const char* xa = std::getenv("XAUTHORITY")) env.push_back(std::string("XAUTHORITY=") + xa);
    }

    void TearDown() override {
        bus.daemon.stop();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

TEST_F(AppProcess, ShowsThePageAndTakesOverASecondLaunch) {
    const std::string exe = std::string(TALLOWMERE_BINARY_DIR) + "/tallowmere-app";
    ASSERT_TRUE(fs::exists(exe));
    Child first = Child::spawn({exe}, env, dir / "first.out", dir / "first.err");
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(wait_for([&] { return slurp(first.err).find("loaded tallowmere-app://localhost/index.html") != std::string::npos; },
                         30s))
        << slurp(first.err);
    // The page's web process starts while the application registers.
    const std::string log = slurp(first.err);
    const size_t loading = log.find("Start-up: the pages are loading");
    ASSERT_NE(loading, std::string::npos) << log;
    EXPECT_LT(loading, log.find("Start-up: the application is registered")) << log;

    // The scheme is registered with the desktop, pointing at this program.
    std::string entry = slurp(dir / "data/applications/tallowmere-app-handler.desktop");
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/tallowmere;"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Exec=\"" + fs::canonical(exe).string() + "\" %u"), std::string::npos) << entry;
    EXPECT_NE(slurp(dir / "config/mimeapps.list").find("x-scheme-handler/tallowmere=tallowmere-app-handler.desktop"),
              std::string::npos);

    // A second launch hands its link over and ends at once.
    Child second =
        Child::spawn({exe, "tallowmere://auth/callback?code=abc"}, env, dir / "second.out", dir / "second.err");
    int status = -1;
    ASSERT_TRUE(wait_for([&] { return (status = second.poll()) != -1; }, 20s)) << slurp(second.err);
    EXPECT_EQ(status, 0) << slurp(second.err);
    EXPECT_EQ(slurp(second.err).find("Window main created"), std::string::npos) << "the second copy opened a window";
    EXPECT_EQ(slurp(second.err).find("the pages are loading"), std::string::npos) << "the second copy loaded a page";
    EXPECT_TRUE(wait_for([&] { return slurp(first.err).find("A second launch handed over 2 argument(s)") != std::string::npos; },
                         10s))
        << slurp(first.err);

    EXPECT_EQ(first.poll(), -1) << "the first copy is still running";
    first.stop();
    // Page console lines go to standard error; the policy refused nothing.
    EXPECT_EQ(slurp(first.err).find("Refused to"), std::string::npos) << slurp(first.err);
}

}  // namespace
