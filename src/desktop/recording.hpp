// Screen-recording detection: whether the screen may be recorded or shared
// right now, so the UI can cover its content.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "capture/backend.hpp"
#include "capture/types.hpp"
#include "settings/settings.hpp"

namespace desktop {

using RecordingMethod = settings::RecordingDetectionMethod;

// The 22 watched recorder and meeting programs.
extern const char* const kWatchedProcesses[22];

// The pgrep -x pattern: process names as the kernel keeps them (at most 15
// bytes), so longer names are matched by their first 15 characters.
std::string process_pattern();

// The system's pgrep by absolute path, or empty when there is none.
std::string system_pgrep();

// Once the compositor is known or found unable to serve the capture probe,
// Wayland detection goes straight to the process scan for the rest of the
// process.
bool wayland_capture_unsupported();
void reset_wayland_capture_unsupported_for_tests();

struct RecordingSeams {
    bool screenshot_mode = false;
    std::string pgrep;  // absolute path; empty: not installed
    // A 1x1 capture at (0, 0) of the Wayland screen.
    std::function<std::expected<capture::CaptureResult, capture::CaptureError>()> probe;
};
RecordingSeams default_recording_seams();

// Command `detect_recording`: reads privacy.recordingDetectionMethod from
// the settings file ("auto" when it cannot be read). Never fails: trouble
// ends in false or in the process scan. Blocks while pgrep or the probe run.
bool detect_recording();

// The same with the method (or the settings' read error) given.
bool detect_recording(const std::expected<RecordingMethod, std::string>& method, const RecordingSeams& seams);

// The process scan alone.
bool detect_recording_processes_x11();
bool detect_recording_processes_x11(const std::string& pgrep);

}  // namespace desktop
