// The desktop's screenshot portal (org.freedesktop.portal.Screenshot) on the
// session bus: for Wayland compositors that offer no screencopy protocol.
#pragma once

#include <chrono>
#include <expected>
#include <string>

namespace capture {

// A non-interactive screenshot of the whole desktop, as the PNG file's bytes.
// The file the portal leaves behind is removed. Blocks until the portal
// answers or `timeout` passes; runs its own private main-loop context, so it
// does not dispatch the caller's events.
std::expected<std::string, std::string> portal_screenshot(std::chrono::milliseconds timeout);

}  // namespace capture
