/*
 * Finds a deep link among a launch's arguments and brings it to the page in one of two ways. A
 * later launch's link is emitted at once as an event, while a pending one waits in a mutex-guarded
 * slot until the page's command empties it.
 */
#include "app/deep_link.hpp"

#include <utility>

#include "codec/json.hpp"
#include "logging/log.hpp"
#include "shell/app.hpp"
#include "util/text.hpp"

namespace app {
namespace {

constexpr std::string_view kLog = "tallowmere::window";

std::string json_string(std::string_view s) {
    codec::Writer w;
    w.string(util::utf8_lossy(s));
    return w.take();
}

}  // namespace

std::optional<std::string> find_deep_link(const std::vector<std::string>& args) {
    for (const auto& a : args)
        if (a.starts_with(kDeepLinkPrefix) && util::utf8_valid(a)) return a;
    return std::nullopt;
}

std::string link_for_log(std::string_view link) {
    size_t cut = link.find_first_of("?#");
    if (cut == std::string_view::npos) return std::string(link);
    return std::string(link.substr(0, cut));
}

void on_second_instance(shell::App& app, const std::vector<std::string>& args, const std::string&) {
    if (auto link = find_deep_link(args)) app.emit(kDeepLinkEvent, json_string(*link));
}

std::optional<std::string> consume_pending_deep_link(PendingDeepLink& pending) {
    std::optional<std::string> link;
    {
        std::lock_guard lock(pending.mutex);
        // Reading and clearing under one lock keeps two simultaneous calls from both getting the
        // link.
        link = std::exchange(pending.link, std::nullopt);
    }
    if (link) logx::info(kLog, "Pending deep link consumed by frontend");
    return link;
}

}  // namespace app
