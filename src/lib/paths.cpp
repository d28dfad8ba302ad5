/*
 * Finds the user's home directory and the application's config directory, asking the environment
 * first and a replaceable account lookup second. The config directory is computed once and cached,
 * failure included, while home_dir looks afresh on each call. One mutex guards the cache and the
 * lookup pointer.
 */
#include "lib/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace paths {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAppDirName = "tallowmere-ai";

std::optional<fs::path> passwd_home() {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 1024);
    for (;;) {
        passwd pw{};
        passwd* found = nullptr;
        int rc = getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found);
        // ERANGE means the buffer was too small. It doubles up to 1 MiB; a further ERANGE then
        // falls through to the failure below.
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (rc != 0 || !found || !found->pw_dir || !*found->pw_dir) return std::nullopt;
        // The path copies the text, because pw_dir points into `buf`, which ends with this
        // function.
        return fs::path(found->pw_dir);
    }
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
    // Only an absolute XDG_CONFIG_HOME counts; an empty or relative one falls back to .config
    // under the home directory.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return fs::path(x) / kAppDirName;
    return *home / ".config" / kAppDirName;
}

}  // namespace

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
    // The lookup runs with g_mutex held, so it must not call back into functions that take this
    // lock.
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
    // Without this reset a directory cached earlier would hide the new lookup.
    g_config_dir.reset();
}

}  // namespace paths
