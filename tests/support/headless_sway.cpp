/*
 * Runs a private compositor in a child process, with its config, sockets, log and query output
 * together in one temporary folder. Startup writes the config, forks, then polls the folder until
 * the Wayland socket and, if wanted, the X display file appear. Window positions come from the
 * compositor's own JSON tree through swaymsg, while screenshots go through the program's capture
 * backend. The object owns both process and folder, so a failed start cleans up through the same
 * destructor as a finished test.
 */
#include "support/headless_sway.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "capture/backend.hpp"
#include "codec/json.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"

namespace support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Must match the ids given to setpriv below, or sway could not use its folder.
constexpr uid_t kNobody = 65534;

// Takes either integer kind; a missing value or one of another kind counts as 0.
int whole(const codec::Value* v) {
    if (!v) return 0;
    if (v->kind == codec::Kind::UInt) return static_cast<int>(v->u);
    if (v->kind == codec::Kind::Int) return static_cast<int>(v->i);
    return 0;
}

// Searches depth first, tiled children before floating ones. The result points into the given tree
// and is valid only as long as that tree is.
const codec::Value* node_of(const codec::Value& node, pid_t pid) {
    if (const codec::Value* p = node.find("pid"); p && whole(p) == pid) return &node;
    for (const char* list : {"nodes", "floating_nodes"})
        if (const codec::Value* children = node.find(list); children && children->is_array())
            for (const auto& child : children->items)
                if (const codec::Value* found = node_of(child, pid)) return found;
    return nullptr;
}

}  // namespace

std::expected<std::unique_ptr<HeadlessSway>, std::string> HeadlessSway::start(SwayOptions options) {
    // Programs are checked before anything is created, so these returns leave nothing to clean up.
    if (access("/usr/bin/sway", X_OK) != 0) return std::unexpected(std::string("not installed: sway"));
    if (options.xwayland && access("/usr/bin/Xwayland", X_OK) != 0)
        return std::unexpected(std::string("not installed: Xwayland"));
    const bool root = geteuid() == 0;
    if (root && access("/usr/bin/setpriv", X_OK) != 0) return std::unexpected(std::string("not installed: setpriv"));

    // From here on an early return destroys the object, which removes the folder and, once the pid
    // is stored, stops sway.
    auto s = std::unique_ptr<HeadlessSway>(new HeadlessSway);
    char tmpl[] = "/tmp/tallowmere-sway-XXXXXX";
    if (!mkdtemp(tmpl)) return std::unexpected(std::string("mkdtemp failed"));
    s->dir_ = tmpl;
    {
        std::ofstream config(s->dir_ / "config");
        config << "output HEADLESS-1 resolution 1280x720\n";
        if (options.floating) config << "for_window [class=\".*\"] floating enable\n";
        // The display name is written under a temporary name and then moved, so once the final
        // file exists its content is complete.
        if (options.xwayland) {
            // Started with sway's own environment, so $DISPLAY is XWayland's;
            // asking it anything waits until XWayland is up.
            config << "xwayland enable\n"
                   << "exec sh -c 'xhost +si:localuser:root >/dev/null 2>&1; echo \"$DISPLAY\" > "
                   << (s->dir_ / "x-display.tmp").string() << " && mv " << (s->dir_ / "x-display.tmp").string() << " "
                   << (s->dir_ / "x-display").string() << "'\n";
        } else {
            config << "xwayland disable\n";
        }
    }
    // mkdtemp makes the folder accessible to its owner alone, so the account sway runs under has
    // to own it to create sockets there.
    if (root && (chown(tmpl, kNobody, kNobody) != 0 || chown((s->dir_ / "config").c_str(), kNobody, kNobody) != 0))
        return std::unexpected(std::string("chown failed"));

    std::vector<std::string> argv;
    // setpriv replaces itself with sway, so the forked pid is still the one to signal and wait
    // for.
    if (root) argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/sway"};
    else argv = {"/usr/bin/sway"};
    argv.push_back("-c");
    argv.push_back((s->dir_ / "config").string());
    // This is the whole environment, so the DISPLAY or WAYLAND_DISPLAY of a desktop running the
    // tests does not reach sway. XDG_RUNTIME_DIR puts the sockets in the folder polled below, and
    // pixman renders without a GPU.
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + s->dir_.string(), "HOME=" + s->dir_.string(),
                                    "WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1",
                                    "PATH=/usr/bin:/bin"};
    // These hold pointers into the strings of `argv` and `env`, which must not change before
    // execve; both lists end in a null pointer.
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
        // Reached only if execve fails; _exit skips the exit handlers and stdio buffers inherited
        // from the test process.
        _exit(127);
    }
    s->pid_ = pid;

    // Reaps the child if it has exited, and forgets the pid so that the destructor cannot signal
    // an unrelated process that was later given the same number.
    auto ended = [&] {
        int status;
        if (waitpid(pid, &status, WNOHANG) != pid) return false;
        s->pid_ = -1;
        return true;
    };
    // The compositor is up once its socket appears. On a loaded machine
    // that, and XWayland after it, take many seconds (XWayland 7–16 s at
    // load 60–80).
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (s->socket_.empty()) {
        for (const auto& e : fs::directory_iterator(s->dir_)) {
            auto name = e.path().filename().string();
            // A lock file such as "wayland-1.lock" sits beside the socket "wayland-1" and must not
            // be taken for it.
            if (name.starts_with("wayland-") && !name.ends_with(".lock") && e.is_socket()) s->socket_ = e.path().string();
        }
        if (!s->socket_.empty()) break;
        if (ended()) return std::unexpected("sway exited at start; its log is " + log);
        if (std::chrono::steady_clock::now() > deadline)
            return std::unexpected("sway did not open its socket; its log is " + log);
        std::this_thread::sleep_for(20ms);
    }
    if (options.xwayland) {
        const fs::path file = s->dir_ / "x-display";
        // The wait also ends when sway exits, so the file is checked again to tell the two
        // outcomes apart.
        if (!wait_for([&] { return fs::exists(file) || ended(); }, 60s) || !fs::exists(file))
            return std::unexpected("XWayland did not start; sway's log is " + log);
        std::string display = slurp(file);
        while (!display.empty() && (display.back() == '\n' || display.back() == ' ')) display.pop_back();
        if (display.empty()) return std::unexpected("sway gave no X display; its log is " + log);
        s->x_display_ = display;
    }
    return s;
}

HeadlessSway::~HeadlessSway() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        // Waiting before the removal keeps sway from still using the folder while it is deleted,
        // and leaves no zombie.
        waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
}

std::optional<SwayRect> HeadlessSway::window_of(pid_t pid) const {
    std::string ipc;
    // The rest of the socket's name varies from run to run, so it is found by its prefix.
    for (const auto& e : fs::directory_iterator(dir_))
        if (e.path().filename().string().starts_with("sway-ipc.")) ipc = e.path().string();
    if (ipc.empty()) return std::nullopt;
    Child c = Child::spawn({"swaymsg", "-s", ipc, "-r", "-t", "get_tree"}, {"PATH=/usr/bin:/bin"}, dir_ / "tree.json",
                           dir_ / "tree.err");
    if (c.pid <= 0 || !wait_for([&] { return c.poll() != -1; }, 10s)) return std::nullopt;
    auto tree = codec::parse_json(slurp(dir_ / "tree.json"));
    if (!tree) return std::nullopt;
    const codec::Value* node = node_of(*tree, pid);
    if (!node) return std::nullopt;
    const codec::Value* rect = node->find("rect");
    const codec::Value* inner = node->find("window_rect");
    if (!rect || !inner) return std::nullopt;
    // `rect` places the container on the output and `window_rect` places the content inside it, so
    // the origins add up: a container at 100,50 with content at 2,2 sized 800x600 gives 102,52 and
    // 800x600.
    SwayRect r{whole(rect->find("x")) + whole(inner->find("x")), whole(rect->find("y")) + whole(inner->find("y")),
               whole(inner->find("width")), whole(inner->find("height"))};
    // A node without a content area counts as no window yet, so a caller can keep polling.
    if (r.width <= 0 || r.height <= 0) return std::nullopt;
    return r;
}

std::expected<capture::Image, std::string> HeadlessSway::screenshot() const {
    capture::WaylandOptions options;
    // Naming the socket here aims the backend at this sway, whatever the test's own environment
    // says.
    options.display = socket_;
    options.allow_portal = false;
    auto backend = capture::make_wayland_backend(options);
    auto monitors = backend->monitors();
    if (!monitors) return std::unexpected(monitors.error());
    if (monitors->empty()) return std::unexpected(std::string("sway has no output"));
    auto image = backend->capture_monitor(monitors->front());
    if (!image) return std::unexpected(image.error().message);
    return std::move(*image);
}

std::string HeadlessSway::log() const { return slurp(dir_ / "sway.log"); }

}  // namespace support
