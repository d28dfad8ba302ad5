// However the app ends (killed, terminated, or quitting on the page's
// command), its web process ends with it, even while the page's main thread
// is busy and cannot take WebKit's own notice that the app has gone.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/fake_service.hpp"
#include "support/files.hpp"
#include "support/missing_tool.hpp"
#include "support/page_probe.hpp"
#include "support/test_app.hpp"

namespace {

using namespace std::chrono_literals;

struct Stat {
    char state = 0;
    pid_t parent = 0;
    std::string name;
};

// What /proc says of a process; nothing once it is gone.
std::optional<Stat> stat_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return std::nullopt;
    Stat s;
    s.name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    rest >> s.state >> s.parent;
    return s;
}

// Gone, or ended and waiting for its parent to notice.
bool ended(pid_t pid) {
    auto s = stat_of(pid);
    return !s || s->state == 'Z' || s->state == 'X';
}

// The web processes the app started (the kernel keeps 15 characters of a
// name).
std::vector<pid_t> web_processes_of(pid_t app) {
    std::vector<pid_t> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (auto s = stat_of(pid); s && s->parent == app && s->name == "WebKitWebProces") out.push_back(pid);
    }
    return out;
}

// Nanoseconds a thread has run.
uint64_t run_time(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
    uint64_t ns = 0;
    in >> ns;
    return ns;
}

// The page's main thread stays busy for two minutes.
constexpr const char* kBusy = "const t = Date.now(); while (Date.now() - t < 120000) {} return 1;";
// The page asks the app to quit, then stays busy.
constexpr const char* kQuitThenBusy =
    "window.dispatchEvent(new CustomEvent('tallowmere:invoke', { detail: 'q\\n' + JSON.stringify({ cmd: "
    "'quit_app', args: {} }) })); const t = Date.now(); while (Date.now() - t < 120000) {} return 1;";

enum class End { Killed, Terminated, Quit };

TEST(AppEnd, ItsWebProcessEndsWithItWhileThePageIsBusy) {
    if (!support::test_app_program()) SKIP_WITHOUT_TOOL() << "the test-endpoint app is not built";
    const std::pair<End, const char*> ways[] = {
        {End::Killed, "killed"}, {End::Terminated, "terminated"}, {End::Quit, "quit on the page's command"}};
    for (const auto& [way, name] : ways) {
        SCOPED_TRACE(name);
        support::FakeService service;
        support::TempDir dir;
        const std::string socket = (dir.path / "probe").string();
        auto started =
            support::TestApp::start({.endpoints = service.endpoints(), .env = {support::page_probe_env(socket)}});
        ASSERT_TRUE(started) << started.error();
        support::TestApp& app = **started;
        ASSERT_TRUE(app.wait_for_page()) << app.log();
        support::PageProbe probe(socket);
        ASSERT_TRUE(probe.connect(20s)) << app.log();
        ASSERT_EQ(probe.call("return 1"), "ok 1") << app.log();
        std::vector<pid_t> web;
        ASSERT_TRUE(support::wait_for([&] { return !(web = web_processes_of(app.pid())).empty(); }, 20s));

        if (way == End::Quit) {
            probe.send(kQuitThenBusy);
            ASSERT_TRUE(support::wait_for([&] { return !app.running(); }, 30s)) << app.log();
        } else {
            // Busy: its main thread has run the loop for a while.
            const uint64_t before = run_time(web.front());
            probe.send(kBusy);
            ASSERT_TRUE(support::wait_for([&] { return run_time(web.front()) > before + 300'000'000; }, 30s));
            if (way == End::Killed) {
                kill(app.pid(), SIGKILL);
                ASSERT_TRUE(support::wait_for([&] { return !app.running(); }, 10s));
            } else {
                EXPECT_EQ(app.stop(), 128 + SIGTERM);
            }
        }
        const bool all_ended = support::wait_for(
            [&] {
                for (pid_t pid : web)
                    if (!ended(pid)) return false;
                return true;
            },
            5s);
        EXPECT_TRUE(all_ended) << "a web process outlived the app by 5 s";
        for (pid_t pid : web)
            if (!ended(pid)) kill(pid, SIGKILL);
    }
}

}  // namespace
