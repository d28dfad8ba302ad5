// Capture through wlr-screencopy from a headless sway. Sway refuses to run
// as root, so as root it is started under the "nobody" account; without
// sway (or setpriv) the tests are skipped (under ./scripts/test they fail).
// By hand:
//   ctest -R WaylandCapture --output-on-failure
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "capture/capture.hpp"
#include "desktop/recording.hpp"
#include "png_check.hpp"
#include "support/missing_tool.hpp"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

class HeadlessSway {
public:
    static std::expected<std::unique_ptr<HeadlessSway>, std::string> start() {
        if (access("/usr/bin/sway", X_OK) != 0) return std::unexpected(std::string("sway is not installed"));
        const bool root = geteuid() == 0;
        if (root && access("/usr/bin/setpriv", X_OK) != 0)
            return std::unexpected(std::string("running as root and setpriv is missing"));

        auto s = std::unique_ptr<HeadlessSway>(new HeadlessSway);
        char tmpl[] = "/tmp/tallowmere-sway-XXXXXX";
        if (!mkdtemp(tmpl)) return std::unexpected(std::string("mkdtemp failed"));
        s->dir_ = tmpl;
        std::ofstream(s->dir_ / "config") << "output HEADLESS-1 resolution 1280x720\nxwayland disable\n";
        if (root && (chown(tmpl, kNobody, kNobody) != 0 || chown((s->dir_ / "config").c_str(), kNobody, kNobody) != 0))
            return std::unexpected(std::string("chown failed"));

        std::vector<std::string> argv;
        if (root) argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/sway"};
        else argv = {"/usr/bin/sway"};
        argv.push_back("-c");
        argv.push_back((s->dir_ / "config").string());
        std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + s->dir_.string(), "HOME=" + s->dir_.string(),
                                        "WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1",
                                        "PATH=/usr/bin:/bin"};
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string log = (s->dir_ / "sway.log").string();

        pid_t pid = fork();
        if (pid < 0) return std::unexpected(std::string("fork failed"));
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            FILE* f = std::fopen(log.c_str(), "w");
            if (f) dup2(fileno(f), 1), dup2(fileno(f), 2);
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
        s->pid_ = pid;

        // The compositor is up once its socket appears.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& e : fs::directory_iterator(s->dir_)) {
                auto name = e.path().filename().string();
                if (name.starts_with("wayland-") && !name.ends_with(".lock") && e.is_socket()) {
                    s->socket_ = e.path().string();
                    return s;
                }
            }
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                s->pid_ = -1;
                return std::unexpected("sway exited at start; its log is " + log);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::unexpected("sway did not open its socket; its log is " + log);
    }

    ~HeadlessSway() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status;
            waitpid(pid_, &status, 0);
        }
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    // An absolute socket path works as a WAYLAND_DISPLAY value.
    const std::string& socket() const { return socket_; }

private:
    HeadlessSway() = default;
    pid_t pid_ = -1;
    fs::path dir_;
    std::string socket_;
};

#define START_SWAY(var)                                                                     \
    auto var##_started = HeadlessSway::start();                                             \
    if (!var##_started) SKIP_WITHOUT_TOOL() << "headless sway: " << var##_started.error(); \
    auto& var = **var##_started

TEST(WaylandCapture, FullscreenThroughScreencopy) {
    START_SWAY(sway);
    capture::WaylandOptions options;
    options.display = sway.socket();
    options.allow_portal = false;
    auto backend = capture::make_wayland_backend(options);

    auto screens = capture::list_screens(*backend);
    ASSERT_TRUE(screens) << screens.error();
    ASSERT_EQ(screens->size(), 1u);
    EXPECT_EQ((*screens)[0].width, 1280u);
    EXPECT_EQ((*screens)[0].height, 720u);

    auto r = capture::capture_fullscreen(*backend);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->method, "fullscreen");
    EXPECT_EQ(r->width, 1280u);
    EXPECT_EQ(r->height, 720u);
    auto img = capture_test::decode_result(*r);
    EXPECT_EQ(img.width, 1280u);

    auto region = capture::capture_region(*backend, 0, 0, 1, 1);
    ASSERT_TRUE(region) << region.error().message;
    EXPECT_EQ(region->width, 1u);
}

// On a wlroots compositor the capture probe succeeds, which counts as "the
// screen may be recorded".
TEST(WaylandCapture, RecordingProbeSucceeds) {
    START_SWAY(sway);
    setenv("WAYLAND_DISPLAY", sway.socket().c_str(), 1);
    unsetenv("GDK_BACKEND");
    unsetenv("XDG_CURRENT_DESKTOP");
    desktop::reset_wayland_capture_unsupported_for_tests();
    desktop::RecordingSeams seams;
    seams.probe = [&]() {
        capture::WaylandOptions options;
        options.display = sway.socket();
        options.allow_portal = false;
        auto backend = capture::make_wayland_backend(options);
        return capture::capture_region(*backend, 0, 0, 1, 1);
    };
    EXPECT_TRUE(desktop::detect_recording(desktop::RecordingMethod::Auto, seams));
    EXPECT_FALSE(desktop::wayland_capture_unsupported());
}

TEST(WaylandCapture, NoCompositor) {
    capture::WaylandOptions options;
    options.display = "/nonexistent/wayland-9";
    auto backend = capture::make_wayland_backend(options);
    auto r = capture::capture_fullscreen(*backend);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed to enumerate monitors: cannot connect to Wayland display")) << r.error();
}

}  // namespace
