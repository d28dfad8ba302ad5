// Driving a page in a real web view from a test on the main thread: spin
// the main loop, run script, wait for the page to show something, and the
// page bridge's invoke call exactly as the page's own code makes it.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>

namespace support {

// How long the helpers below wait by default: a page's first load (a web
// process started, the page's scripts run) takes 5–7 s on a machine at load
// 40 and far longer on a busier one; only a failing test waits it out.
inline constexpr std::chrono::milliseconds kPageDeadline = std::chrono::seconds(60);

// Runs main-loop iterations until `done` or the timeout; answers whether it
// is done.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = kPageDeadline);

// Runs an async function body in the page's main world; its result as JSON
// text, or "error: …".
std::string run_js(WebKitWebView* view, const std::string& body);

// The value of a page expression as JSON text, or "error: …".
std::string page_value(WebKitWebView* view, const std::string& expr);

// Polls a page expression until it gives `expected` (JSON text); a test
// failure naming the last value when it never does.
bool page_shows(WebKitWebView* view, const std::string& expr, const std::string& expected,
                std::chrono::milliseconds timeout = kPageDeadline);

// Puts `script` in front of every page load of the top frame and reloads.
void add_start_script_and_reload(WebKitWebView* view, const char* script);

// An async function body that sends the text in `message` through the
// page's bridge and resolves to the reply text.
inline constexpr const char* kInvokeScript = R"JS(
  return await new Promise((resolve) => {
    const id = String(Math.floor(Math.random() * 1e9));
    const on = (e) => {
      if (typeof e.detail === "string" && e.detail.startsWith(id + "\n")) {
        window.removeEventListener("tallowmere:reply", on);
        resolve(e.detail.slice(id.length + 1));
      }
    };
    window.addEventListener("tallowmere:reply", on);
    window.dispatchEvent(new CustomEvent("tallowmere:invoke", { detail: id + "\n" + message }));
  });)JS";

}  // namespace support
