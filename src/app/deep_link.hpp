// Deep links (tallowmere://…): the one a cold launch was started with, kept
// until the page takes it, and those a later launch hands over.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {
class App;
}

namespace app {

inline constexpr std::string_view kDeepLinkPrefix = "tallowmere://";
inline constexpr std::string_view kDeepLinkEvent = "deep-link-received";

// The first argument (the program path included) that begins with
// "tallowmere://"; arguments that are not UTF-8 are passed over.
std::optional<std::string> find_deep_link(const std::vector<std::string>& args);

// A link as it may be logged: without its query or fragment, which can
// carry an authorisation code.
std::string link_for_log(std::string_view link);

// The single-instance callback: a later launch's link goes to every page as
// `deep-link-received`.
void on_second_instance(shell::App& app, const std::vector<std::string>& args, const std::string& cwd);

// The cold-launch deep link, taken at most once by the page.
struct PendingDeepLink {
    std::mutex mutex;
    std::optional<std::string> link;
};

// Command `consume_pending_deep_link`: the link, once; then nothing.
std::optional<std::string> consume_pending_deep_link(PendingDeepLink& pending);

}  // namespace app
