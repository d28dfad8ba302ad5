// The real program under a real X server: it shows the page from its
// embedded assets without policy refusals, registers its URL scheme, and a
// second launch hands its link to the first through the session bus.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/files.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using support::slurp;
using namespace std::chrono_literals;

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A child process with its output in files.
struct Child {
    pid_t pid = -1;
    fs::path out, err;

    Child() = default;
    Child(Child&& o) noexcept : pid(std::exchange(o.pid, -1)), out(std::move(o.out)), err(std::move(o.err)) {}
    Child& operator=(Child&& o) noexcept {
        if (this != &o) {
            stop();
            pid = std::exchange(o.pid, -1);
            out = std::move(o.out);
            err = std::move(o.err);
        }
        return *this;
    }

    static Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& dir,
                       const std::string& name) {
        Child c;
        c.out = dir / (name + ".out");
        c.err = dir / (name + ".err");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, c.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        if (posix_spawn(&c.pid, argv[0].c_str(), &fa, nullptr, args.data(), envp.data()) != 0) c.pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        return c;
    }

    // The exit status, or -1 while it runs.
    int poll() {
        if (pid <= 0) return -2;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        if (!wait_for([&] { return poll() != -1; }, 5s)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    ~Child() { stop(); }
};

class AppProcess : public ::testing::Test {
protected:
    fs::path dir;
    std::vector<std::string> env;
    Child bus;

    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
        dir = fs::temp_directory_path() / ("tallowmere-app-e2e-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "home");
        // A private session bus, so the single-instance name is ours alone.
        std::string address = "unix:path=" + (dir / "bus").string();
        bus = Child::spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address},
                           {"PATH=/usr/bin:/bin"}, dir, "dbus");
        ASSERT_GT(bus.pid, 0) << "dbus-daemon did not start";
        ASSERT_TRUE(wait_for([&] { return fs::exists(dir / "bus"); }, 10s)) << slurp(bus.err);

        env = {"DISPLAY=" + std::string(std::getenv("DISPLAY")),
               "HOME=" + (dir / "home").string(),
               "XDG_DATA_HOME=" + (dir / "data").string(),
               "XDG_CONFIG_HOME=" + (dir / "config").string(),
               "XDG_CACHE_HOME=" + (dir / "cache").string(),
               "XDG_RUNTIME_DIR=" + dir.string(),
               "DBUS_SESSION_BUS_ADDRESS=" + address,
               "PATH=/usr/bin:/bin",
               "TALLOWMERE_LOG=info,tallowmere::shell::page=debug"};
        if (const char* xa = std::getenv("XAUTHORITY")) env.push_back(std::string("XAUTHORITY=") + xa);
    }

    void TearDown() override {
        bus.stop();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

TEST_F(AppProcess, ShowsThePageAndTakesOverASecondLaunch) {
    const std::string exe = std::string(TALLOWMERE_BINARY_DIR) + "/tallowmere-app";
    ASSERT_TRUE(fs::exists(exe));
    Child first = Child::spawn({exe}, env, dir, "first");
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(wait_for([&] { return slurp(first.err).find("loaded tallowmere-app://localhost/index.html") != std::string::npos; },
                         30s))
        << slurp(first.err);

    // The scheme is registered with the desktop, pointing at this program.
    std::string entry = slurp(dir / "data/applications/tallowmere-app-handler.desktop");
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/tallowmere;"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Exec=\"" + fs::canonical(exe).string() + "\" %u"), std::string::npos) << entry;
    EXPECT_NE(slurp(dir / "config/mimeapps.list").find("x-scheme-handler/tallowmere=tallowmere-app-handler.desktop"),
              std::string::npos);

    // A second launch hands its link over and ends at once.
    Child second = Child::spawn({exe, "tallowmere://auth/callback?code=abc"}, env, dir, "second");
    int status = -1;
    ASSERT_TRUE(wait_for([&] { return (status = second.poll()) != -1; }, 20s)) << slurp(second.err);
    EXPECT_EQ(status, 0) << slurp(second.err);
    EXPECT_EQ(slurp(second.err).find("Window main created"), std::string::npos) << "the second copy opened a window";
    EXPECT_TRUE(wait_for([&] { return slurp(first.err).find("A second launch handed over 2 argument(s)") != std::string::npos; },
                         10s))
        << slurp(first.err);

    EXPECT_EQ(first.poll(), -1) << "the first copy is still running";
    first.stop();
    // Page console lines go to standard error; the policy refused nothing.
    EXPECT_EQ(slurp(first.err).find("Refused to"), std::string::npos) << slurp(first.err);
}

}  // namespace
