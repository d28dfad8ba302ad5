// Recording detection: the decision rules with a fake pgrep and a scripted
// probe, and the real process scan against copies of `sleep` named like
// recorders.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/recording.hpp"
#include "logging/log.hpp"
#include "settings/file.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/missing_tool.hpp"
#include "support/temp_home.hpp"
#include "util/file.hpp"

namespace fs = std::filesystem;
using support::TempDir;

namespace {

using namespace desktop;

using namespace settings;

// Log lines of the recording module while it lives.
struct LogLines {
    // Capture starts with construction and ends with the object, so tests open one just before the
    // calls they care about, often in an inner block.
    support::LogCapture capture{"tallowmere::recording=debug"};
    // One matching line is enough. Callers may pass only the beginning of a message when its end
    // varies.
    bool has(std::string_view text) const { return capture.count(text) > 0; }
};

// A stand-in pgrep that notes each run and reports one match.
struct FakePgrep {
    // Declaration order matters: the default initialisers of script and marker read dir.path, so
    // dir has to be constructed first.
    TempDir dir;
    fs::path script = dir.path / "pgrep";
    fs::path marker = dir.path / "ran";
    FakePgrep() {
        // Each run appends its arguments to the marker as one line, prints one process id and
        // exits with 0, which is how pgrep reports a match. The temporary stream closes at the end
        // of the statement; a script still open for writing could not be executed.
        std::ofstream(script) << "#!/bin/sh\necho \"$@\" >> '" << marker.string() << "'\necho 4242\nexit 0\n";
        // A file created through ofstream has no execute bit.
        fs::permissions(script, fs::perms::owner_all);
    }
    // Counts the newlines in the marker, one for each run. The marker does not exist before the
    // first run, so an unreadable file means zero.
    int runs() const {
        auto text = util::read_file(marker);
        if (!text) return 0;
        return static_cast<int>(std::count(text->begin(), text->end(), '\n'));
    }
};

// Sets the three variables that the display rules depend on; a null pointer removes the variable.
// There is no destructor that restores them, so the values stay in the process until the next Env
// or set call.
struct Env {
    Env(const char* wayland, const char* gdk, const char* desktop) {
        set("WAYLAND_DISPLAY", wayland);
        set("GDK_BACKEND", gdk);
        set("XDG_CURRENT_DESKTOP", desktop);
    }
    static void set(const char* name, const char* value) {
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
};

using ProbeResult = std::expected<capture::CaptureResult, capture::CaptureError>;

// The fake pgrep reports a match on each run, so a false result together with a run count of zero
// shows that the scan was skipped, not that it found nothing.
TEST(RecordingDetection, ScreenshotModeAndDisabledSkipTheScan) {
    FakePgrep pgrep;
    Env env(nullptr, nullptr, nullptr);
    desktop::RecordingSeams seams{.screenshot_mode = true, .pgrep = pgrep.script.string(), .probe = {}};
    {
        LogLines log;
        for (auto m : {desktop::RecordingMethod::Auto, desktop::RecordingMethod::Process})
            EXPECT_FALSE(desktop::detect_recording(m, seams));
        EXPECT_TRUE(log.has("Screenshot mode active \u2014 skipping recording detection"));
    }
    // From here on a false answer can only come from the Disabled method.
    seams.screenshot_mode = false;
    EXPECT_FALSE(desktop::detect_recording(desktop::RecordingMethod::Disabled, seams));
    // Stays in force to the end of the test, so the Process call below also shows that this method
    // scans under Wayland without a probe.
    Env wayland("wayland-0", nullptr, "sway");
    EXPECT_FALSE(desktop::detect_recording(desktop::RecordingMethod::Disabled, seams));
    EXPECT_EQ(pgrep.runs(), 0);

    // The counterpart to the checks above: the same seams do reach the script once nothing
    // prevents it.
    EXPECT_TRUE(desktop::detect_recording(desktop::RecordingMethod::Process, seams));
    EXPECT_EQ(pgrep.runs(), 1);
}

TEST(RecordingDetection, DisplayRules) {
    FakePgrep pgrep;
    int probes = 0;
    // The probe captures this by reference, so assigning a new value later changes what the next
    // probe returns.
    ProbeResult answer = capture::CaptureResult{"x", 1, 1, "region"};
    desktop::RecordingSeams seams{
        .screenshot_mode = false, .pgrep = pgrep.script.string(), .probe = [&]() -> ProbeResult {
            ++probes;
            return answer;
        }};
    // The flag is process-wide and outlives a single detection. Left set by another test, it would
    // send the native Wayland cases to the scan.
    desktop::reset_wayland_capture_unsupported_for_tests();

    // X11, and Wayland with the X11 back end forced: the scan.
    for (auto [wayland, gdk] : {std::pair<const char*, const char*>{nullptr, nullptr}, {"wayland-0", "x11"},
                                {"\xff\xfe", nullptr}}) {
        // The cases are no Wayland display, a display with GDK forced to x11, and a display name
        // that is not valid UTF-8, which counts as no display.
        Env env(wayland, gdk, nullptr);
        EXPECT_TRUE(desktop::detect_recording(desktop::RecordingMethod::Auto, seams));
    }
    EXPECT_EQ(pgrep.runs(), 3);
    EXPECT_EQ(probes, 0);

    // Native Wayland elsewhere: the probe. An image means "may be recorded",
    // an error means no.
    Env env("wayland-0", "wayland", "sway");
    // The answer still holds an image here, and sway is not one of the desktops that skip the
    // probe.
    EXPECT_TRUE(desktop::detect_recording(desktop::RecordingMethod::Auto, seams));
    // Failure::Other is a passing fault: it answers no for this call only, without a scan and
    // without marking capture as unsupported.
    answer = std::unexpected(capture::CaptureError{capture::Failure::Other, "Failed to capture monitor: busy"});
    {
        LogLines log;
        EXPECT_FALSE(desktop::detect_recording(desktop::RecordingMethod::Auto, seams));
        EXPECT_TRUE(log.has("Wayland capture failed: Failed to capture monitor: busy - no recording detected"));
    }
    // One probe for the image and one for the error. The scan count is still 3 from the loop
    // above.
    EXPECT_EQ(probes, 2);
    EXPECT_EQ(pgrep.runs(), 3);
    EXPECT_FALSE(desktop::wayland_capture_unsupported());

    // Settings that cannot be read count as "auto".
    LogLines log;
    // The environment is still sway and the probe still fails, so auto gives false. Disabled would
    // give false too, which is why the log line is checked as well.
    EXPECT_FALSE(desktop::detect_recording(std::unexpected(std::string("bad json")), seams));
    EXPECT_TRUE(log.has("Failed to read settings for recording detection, using default: bad json"));
}

TEST(RecordingDetection, KnownDesktopsSkipTheProbeForGood) {
    FakePgrep pgrep;
    int probes = 0;
    // Both the probe and the fake scan would answer true, so only the two counters can show which
    // path was taken.
    desktop::RecordingSeams seams{
        .screenshot_mode = false, .pgrep = pgrep.script.string(), .probe = [&]() -> ProbeResult {
            ++probes;
            return capture::CaptureResult{"x", 1, 1, "region"};
        }};
    desktop::reset_wayland_capture_unsupported_for_tests();
    Env env("wayland-0", nullptr, "ubuntu:GNOME");
    LogLines log;
    EXPECT_TRUE(desktop::detect_recording(desktop::RecordingMethod::Auto, seams));
    EXPECT_TRUE(log.has("Compositor 'UBUNTU:GNOME' detected - using process-based detection"));
    EXPECT_TRUE(desktop::wayland_capture_unsupported());
    // The first call decides by the desktop name, compared in upper case, and sets the flag. The
    // cached message may appear only from the second call on.
    EXPECT_FALSE(log.has("Using cached result"));

    // Under sway alone the probe would run. The flag set by the first call takes precedence, so
    // the scan is used again.
    Env::set("XDG_CURRENT_DESKTOP", "sway");
    EXPECT_TRUE(desktop::detect_recording(desktop::RecordingMethod::Auto, seams));
    EXPECT_TRUE(log.has("Using cached result: Wayland capture unsupported, using process-based detection"));
    EXPECT_EQ(probes, 0);
    EXPECT_EQ(pgrep.runs(), 2);
    desktop::reset_wayland_capture_unsupported_for_tests();
}

TEST(RecordingDetection, ProbeThatCannotWorkSwitchesToTheScan) {
    FakePgrep pgrep;
    Env env("wayland-0", nullptr, "sway");
    // Variant 0 throws from the probe and variant 1 returns Unsupported. Both have to end in the
    // same log line, flag and scan.
    for (int variant = 0; variant < 2; ++variant) {
        // Without this reset the second variant would take the cached path and never call its
        // probe.
        desktop::reset_wayland_capture_unsupported_for_tests();
        int probes = 0;
        desktop::RecordingSeams seams{.screenshot_mode = false, .pgrep = pgrep.script.string(),
                               .probe = [&]() -> ProbeResult {
                                   ++probes;
                                   if (variant == 0) throw std::runtime_error("compositor went away");
                                   return std::unexpected(capture::CaptureError{capture::Failure::Unsupported, "no"});
                               }};
        LogLines log;
        EXPECT_TRUE(desktop::detect_recording(desktop::RecordingMethod::Auto, seams));
        EXPECT_TRUE(log.has("Wayland capture panicked - compositor does not support zwlr_screencopy"));
        EXPECT_TRUE(desktop::wayland_capture_unsupported());
        // The second call goes by the flag, so the probe count stays at 1.
        EXPECT_TRUE(desktop::detect_recording(desktop::RecordingMethod::Auto, seams));
        EXPECT_EQ(probes, 1);
    }
    // Two variants with two calls each. The call whose probe failed goes on to scan as well, which
    // makes four runs.
    EXPECT_EQ(pgrep.runs(), 4);
    desktop::reset_wayland_capture_unsupported_for_tests();
}

// The command reads its method from the settings file.
TEST(RecordingDetection, MethodFromTheSettingsFile) {
    // Has to exist before read_settings, so that reading and writing use the temporary home.
    support::TempHome home;
    Env env(nullptr, nullptr, nullptr);
    auto settings = read_settings();
    ASSERT_TRUE(settings) << settings.error();
    settings->privacy.recording_detection_method = RecordingDetectionMethod::Disabled;
    ASSERT_TRUE(persist_settings(*settings));
    {
        LogLines log;
        // The overload without arguments takes the method from the file just written.
        EXPECT_FALSE(desktop::detect_recording());
        EXPECT_TRUE(log.has("Recording detection disabled via settings"));
    }
    std::ofstream(home.config_dir() / "settings.json") << "{ not json";
    LogLines log;
    // The result is ignored because this scans the real machine, where a recorder may or may not
    // be running. The log lines show the path taken.
    desktop::detect_recording();
    EXPECT_TRUE(log.has("Failed to read settings for recording detection, using default: "));
    EXPECT_TRUE(log.has("Running under X11 - checking for known recording processes"));
}

// Linux keeps at most 15 bytes of a process name, so longer names have to be cut in the pattern:
// simplescreenrecorder becomes simplescreenrec.
TEST(RecordingDetection, PatternUsesKernelNameLength) {
    const std::string pattern = desktop::process_pattern();
    EXPECT_TRUE(pattern.starts_with("^(obs|obs-studio|simplescreenrec|kazam|recordmydesktop|gtk-recordmydes|"))
        << pattern;
    EXPECT_TRUE(pattern.ends_with("|webex|gotomeeting)$")) << pattern;
}

TEST(RecordingDetection, MissingPgrepGivesFalse) {
    Env env(nullptr, nullptr, nullptr);
    LogLines log;
    EXPECT_FALSE(desktop::detect_recording_processes_x11("/nonexistent/pgrep"));
    EXPECT_TRUE(log.has("Failed to run pgrep for recording detection: "));
    // An empty path is what system_pgrep gives when the tool is not installed.
    desktop::RecordingSeams seams{.screenshot_mode = false, .pgrep = "", .probe = {}};
    EXPECT_FALSE(desktop::detect_recording(desktop::RecordingMethod::Process, seams));
}

// A copy of `sleep` under a recorder's name, running until the guard goes.
class NamedProcess {
public:
    // The kernel takes the process name from the executed file, while argv0 only changes the
    // command line, so the two can be set apart.
    NamedProcess(const fs::path& dir, const std::string& name, const std::string& argv0 = {}) {
        fs::path exe = dir / name;
        fs::copy_file(sleep_binary(), exe, fs::copy_options::overwrite_existing);
        fs::permissions(exe, fs::perms::owner_all);
        pid_ = fork();
        if (pid_ == 0) {
            execl(exe.c_str(), argv0.empty() ? name.c_str() : argv0.c_str(), "60", static_cast<char*>(nullptr));
            // If exec fails the child must leave at once, or it would go on running the tests as a
            // second process.
            _exit(127);
        }
        // Wait until the exec has happened, so the kernel knows the new name.
        const std::string comm = name.substr(0, 15);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            // Until exec the child still carries the test program's name. The kernel ends the name
            // with a newline.
            auto text = util::read_file(fmt::format("/proc/{}/comm", pid_));
            if (text && *text == comm + "\n") return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << name << " did not start";
    }
    ~NamedProcess() {
        // Killing is not enough: until waitpid reaps it, the dead child keeps its name in the
        // process table, where the next scan could match it.
        kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
    }
    static fs::path sleep_binary() { return fs::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep"; }

private:
    pid_t pid_ = -1;
};

// One test, so that no other case's recorder runs at the same time.
TEST(RecordingDetection, ProcessScan) {
    const std::string pgrep = desktop::system_pgrep();
    if (pgrep.empty()) SKIP_WITHOUT_TOOL() << "pgrep is not installed";
    // The negative cases below would fail if a real recorder were running.
    if (desktop::detect_recording_processes_x11(pgrep))
        GTEST_SKIP() << "a watched program is already running on this machine";
    TempDir dir;
    {
        // This name and xobs below contain obs without being equal to it, so they check both
        // anchors of the pattern.
        NamedProcess p(dir.path, "obsx");
        EXPECT_FALSE(desktop::detect_recording_processes_x11(pgrep));
    }
    {
        NamedProcess p(dir.path, "xobs");
        EXPECT_FALSE(desktop::detect_recording_processes_x11(pgrep));
    }
    // Two of these names exceed 15 bytes and match only through their shortened form.
    for (const char* name : {"obs", "simplescreenrecorder", "gtk-recordmydesktop", "gotomeeting"}) {
        NamedProcess p(dir.path, name);
        EXPECT_TRUE(desktop::detect_recording_processes_x11(pgrep)) << name;
    }
    {
        NamedProcess p(dir.path, "ffmpeg");
        EXPECT_FALSE(desktop::detect_recording_processes_x11(pgrep));
    }
    {
        // A command-line screen grab, seen in the command line.
        NamedProcess p(dir.path, "ffmpeg", "ffmpeg-f-x11grab");
        // The process name is ffmpeg, as in the block before, so the match must come from the
        // command line.
        EXPECT_TRUE(desktop::detect_recording_processes_x11(pgrep));
    }
}

}  // namespace
