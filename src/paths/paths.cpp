#include "paths/paths.hpp"

#include <cstdlib>
#include <mutex>

#include "util/account.hpp"

namespace paths {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAppDirName = "tallowmere-ai";

std::optional<fs::path> passwd_home() {
    return util::with_account_entry(::getuid(), [](const passwd* pw) -> std::optional<fs::path> {
        if (!pw || !pw->pw_dir || !*pw->pw_dir) return std::nullopt;
        return fs::path(pw->pw_dir);
    });
}

std::mutex g_mutex;
AccountHomeLookup g_account_lookup = &passwd_home;
// Outer optional: computed yet; inner: whether a directory was found.
std::optional<std::optional<fs::path>> g_config_dir;

std::optional<fs::path> compute_config_dir(AccountHomeLookup lookup) {
    std::optional<fs::path> home;
    if (const char* h = std::getenv("HOME"); h && *h) home = fs::path(h);
    else home = lookup();
    if (!home) return std::nullopt;
    if (auto x = xdg_dir("XDG_CONFIG_HOME")) return *x / kAppDirName;
    return *home / ".config" / kAppDirName;
}

}  // namespace

std::optional<fs::path> xdg_dir(const char* variable) {
    const char* x = std::getenv(variable);
    if (!x || *x != '/') return std::nullopt;
    return fs::path(x);
}

std::optional<fs::path> home_dir() {
    if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
    AccountHomeLookup lookup;
    {
        std::lock_guard lock(g_mutex);
        lookup = g_account_lookup;
    }
    return lookup();
}

std::expected<fs::path, std::string> get_config_dir() {
    std::lock_guard lock(g_mutex);
    if (!g_config_dir) g_config_dir = compute_config_dir(g_account_lookup);
    if (!*g_config_dir) return std::unexpected(std::string("Failed to determine config directory"));
    return **g_config_dir;
}

void reset_for_tests() {
    std::lock_guard lock(g_mutex);
    g_config_dir.reset();
}

void set_account_home_lookup_for_tests(AccountHomeLookup lookup) {
    std::lock_guard lock(g_mutex);
    g_account_lookup = lookup ? lookup : &passwd_home;
    g_config_dir.reset();
}

}  // namespace paths
