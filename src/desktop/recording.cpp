/*
 * Decides whether the screen may be being recorded, by scanning process names with pgrep or, on
 * some Wayland sessions, by trying a tiny capture. The public entry point gathers the real
 * environment into a seams object, reads the configured method and hands both to the overload that
 * makes the decision. That overload falls back on the process scan, which starts pgrep through a
 * small spawn-and-collect helper. One process-wide flag remembers that the capture probe is
 * useless here, so later Wayland calls skip it.
 */
#include "desktop/recording.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "capture/capture.hpp"
#include "desktop/screenshot_mode.hpp"
#include "logging/log.hpp"
#include "settings/file.hpp"
#include "util/text.hpp"

extern char** environ;

namespace desktop {
namespace {

constexpr std::string_view kLog = "tallowmere::recording";
// With -x, pgrep compares against the kernel's shortened name, so a longer pattern would never
// match: "simplescreenrecorder" has to be sought as "simplescreenrec".
constexpr size_t kCommLength = 15;  // TASK_COMM_LEN - 1

// Goes from false to true during detection and is cleared only by the test reset; atomic, so
// concurrent detections can share it.
std::atomic<bool> g_wayland_capture_unsupported{false};

struct RunResult {
    int status = -1;  // exit status, or -1 when killed by a signal
    std::string out;
    std::string err;
};

// Runs `argv` directly (no shell) with stdin from /dev/null, collecting
// standard output and standard error.
std::expected<RunResult, std::string> run(const std::vector<std::string>& argv) {
    int out_pipe[2], err_pipe[2];
    // Close-on-exec keeps these descriptors out of programs spawned by other threads, where a
    // stray write end would delay end-of-file here. The dup2 copies on 1 and 2 do not carry the
    // flag, so the child keeps those.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(util::os_error(errno));
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        // Saved first, because the close calls may overwrite errno.
        int e = errno;
        close(out_pipe[0]), close(out_pipe[1]);
        return std::unexpected(util::os_error(e));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

    std::vector<char*> args;
    // The pointers borrow from argv, which outlives the spawn call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // Returns the error number itself instead of setting errno, and does not search PATH, so
    // argv[0] must be a path.
    int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or the reads below would never see end-of-file and the
    // loop would not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (rc != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return std::unexpected(util::os_error(rc));
    }

    RunResult result;
    // Both pipes are drained together: reading one to its end first could deadlock with a child
    // blocked on the other, full one.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_fds = 2;
    char buf[4096];
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up must also lead to a read, since that read delivers leftover data or the
            // end-of-file that closes the slot.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll ignores negative descriptors, so the finished slot can stay in the array.
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    // Finds something open only after poll itself failed; closing before the wait keeps the child
    // from blocking forever on a full pipe.
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return result;
}

// Returns a view into the argument, valid only as long as that text lives.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// pgrep's complaints (such as its warning about long patterns) stay out of
// our own standard error; real failures are logged.
void note_stderr(const RunResult& r) {
    // pgrep exits with 1 when nothing matched, which is an ordinary answer; only higher codes are
    // errors.
    if (r.status > 1 && !r.err.empty())
        logx::debug(kLog, "pgrep failed (status {}): {}", r.status, trim(util::utf8_lossy(r.err)));
}

bool env_is(const char* name, std::string_view value) {
    const char* v = std::getenv(name);
    return v && std::string_view(v) == value;
}

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

const char* const kWatchedProcesses[22] = {
    "obs",         "obs-studio",   "simplescreenrecorder", "kazam",    "recordmydesktop", "gtk-recordmydesktop",
    "peek",        "vokoscreen",   "green-recorder",       "screenstudio", "gifcam",      "byzanz-record",
    "flameshot",   "kooha",        "blue-recorder",        "zoom",     "teams",           "slack",
    "discord",     "skype",        "webex",                "gotomeeting"};

// Names go into the regular expression unescaped, so a new entry must not contain characters
// special to it. "gtk-recordmydesktop" becomes "gtk-recordmydes", while "recordmydesktop" is
// exactly 15 characters and stays whole.
std::string process_pattern() {
    std::string names;
    for (const char* name : kWatchedProcesses) {
        if (!names.empty()) names += '|';
        names += std::string_view(name).substr(0, kCommLength);
    }
    return "^(" + names + ")$";
}

std::string system_pgrep() {
    for (const char* path : {"/usr/bin/pgrep", "/bin/pgrep"})
        if (access(path, X_OK) == 0) return path;
    return {};
}

bool wayland_capture_unsupported() { return g_wayland_capture_unsupported.load(); }
void reset_wayland_capture_unsupported_for_tests() { g_wayland_capture_unsupported = false; }

RecordingSeams default_recording_seams() {
    RecordingSeams s;
    s.screenshot_mode = is_screenshot_mode();
    s.pgrep = system_pgrep();
    s.probe = []() -> std::expected<capture::CaptureResult, capture::CaptureError> {
        // Never the portal here: it may ask the user, and this answer must
        // come at once.
        capture::WaylandOptions options;
        options.allow_portal = false;
        auto backend = capture::make_wayland_backend(options);
        return capture::capture_region(*backend, 0, 0, 1, 1);
    };
    return s;
}

// Makes two passes, and a failed first one does not prevent the second. An empty path starts
// nothing: it is reported as "no such file" and the answer is false.
bool detect_recording_processes_x11(const std::string& pgrep) {
    const std::string pgrep_path = pgrep.empty() ? std::string("pgrep") : pgrep;
    auto named = pgrep.empty() ? std::expected<RunResult, std::string>(std::unexpected(util::os_error(ENOENT)))
                               : run({pgrep_path, "-x", process_pattern()});
    if (!named) {
        logx::debug(kLog, "Failed to run pgrep for recording detection: {}", named.error());
    } else {
        note_stderr(*named);
        if (named->status == 0 && !named->out.empty()) {
            logx::debug(kLog, "Recording process(es) detected, PIDs: {}", trim(util::utf8_lossy(named->out)));
            return true;
        }
    }
    if (!pgrep.empty()) {
        // Matches whole command lines with -f, because the name ffmpeg alone does not tell a
        // screen grab from an ordinary conversion.
        auto grab = run({pgrep_path, "-f", "ffmpeg.*x11grab"});
        if (grab) {
            note_stderr(*grab);
            if (grab->status == 0 && !grab->out.empty()) {
                logx::debug(kLog, "FFmpeg x11grab capture detected");
                return true;
            }
        }
    }
    logx::debug(kLog, "No recording processes detected on X11");
    return false;
}

bool detect_recording_processes_x11() { return detect_recording_processes_x11(system_pgrep()); }

bool detect_recording(const std::expected<RecordingMethod, std::string>& method, const RecordingSeams& seams) {
    if (seams.screenshot_mode) {
        logx::debug(kLog, "Screenshot mode active \u2014 skipping recording detection");
        return false;
    }
    // Unreadable settings leave this at Auto, so detection still runs.
    RecordingMethod m = RecordingMethod::Auto;
    if (!method) logx::warn(kLog, "Failed to read settings for recording detection, using default: {}", method.error());
    else m = *method;
    if (m == RecordingMethod::Disabled) {
        logx::debug(kLog, "Recording detection disabled via settings");
        return false;
    }
    if (m == RecordingMethod::Process) {
        logx::debug(kLog, "Using process-based detection (configured via settings)");
        return detect_recording_processes_x11(seams.pgrep);
    }

    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // GDK_BACKEND=x11 wins even when a Wayland display is set.
    const bool x11 = !wayland || !util::utf8_valid(wayland) || env_is("GDK_BACKEND", "x11");
    if (x11) {
        logx::debug(kLog, "Running under X11 - checking for known recording processes");
        return detect_recording_processes_x11(seams.pgrep);
    }

    logx::debug(kLog, "Running under Wayland - checking portal access");
    if (g_wayland_capture_unsupported) {
        logx::debug(kLog, "Using cached result: Wayland capture unsupported, using process-based detection");
        return detect_recording_processes_x11(seams.pgrep);
    }
    const char* desktop_env = std::getenv("XDG_CURRENT_DESKTOP");
    // The variable may hold a colon-separated list in mixed case: "ubuntu:GNOME" becomes
    // "UBUNTU:GNOME", in which the search finds "GNOME".
    const std::string desktop = upper_ascii(desktop_env ? desktop_env : "");
    for (const char* known : {"GNOME", "MUTTER", "KDE", "PLASMA", "COSMIC"}) {
        if (desktop.find(known) != std::string::npos) {
            logx::debug(kLog,
                        "Compositor '{}' detected - using process-based detection (zwlr_screencopy not supported)",
                        desktop);
            g_wayland_capture_unsupported = true;
            return detect_recording_processes_x11(seams.pgrep);
        }
    }

    // An exception out of the capture code, or a compositor without the
    // capture protocol, both mean the probe can never work here.
    bool unusable = false;
    // Starts as an ordinary failure, so an empty probe function ends in false without setting the
    // flag.
    std::expected<capture::CaptureResult, capture::CaptureError> probe =
        std::unexpected(capture::CaptureError{capture::Failure::Other, "no probe"});
    try {
        if (seams.probe) probe = seams.probe();
        // Only Unsupported is remembered; after other failures the next call probes again.
        unusable = !probe && probe.error().kind == capture::Failure::Unsupported;
    } catch (...) {
        unusable = true;
    }
    if (unusable) {
        logx::warn(kLog,
                   "Wayland capture panicked - compositor does not support zwlr_screencopy. Using process detection "
                   "from now on.");
        g_wayland_capture_unsupported = true;
        return detect_recording_processes_x11(seams.pgrep);
    }
    // Success alone gives the positive answer; the captured pixel is not examined.
    if (probe) {
        logx::debug(kLog, "Wayland portal access detected (recording may be active)");
        return true;
    }
    logx::debug(kLog, "Wayland capture failed: {} - no recording detected", probe.error().message);
    return false;
}

bool detect_recording() {
    const RecordingSeams seams = default_recording_seams();
    // Screenshot mode skips the settings file too.
    if (seams.screenshot_mode) return detect_recording(RecordingMethod::Auto, seams);
    auto settings = settings::read_settings();
    // The read error is passed on, so the overload logs it and applies the default.
    if (!settings) return detect_recording(std::unexpected(std::move(settings.error())), seams);
    return detect_recording(settings->privacy.recording_detection_method, seams);
}

}  // namespace desktop
