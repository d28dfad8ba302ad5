#include "desktop/file_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "credentials/file.hpp"
#include "logging/log.hpp"
#include "paths/paths.hpp"
#include "util/atomic_write.hpp"
#include "util/text.hpp"

namespace desktop {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLog = "tallowmere::file_writer";

std::atomic<AfterWriteChecks> g_after_checks{nullptr};

constexpr std::string_view kSystemPrefixes[] = {"/etc/", "/bin/", "/sbin/", "/usr/bin/", "/usr/sbin/",
                                                "/boot/", "/sys/", "/proc/", "/dev/", "/root/"};
// Besides keys and shell start-up files, every place whose files the desktop
// session runs or reads at login: the path comes from the page.
constexpr std::string_view kSensitiveDirs[] = {".ssh",           ".aws",
                                               ".gnupg",         ".config/autostart",
                                               ".config/fish",   ".config/systemd",
                                               ".config/environment.d", ".local/share/applications"};
// The XDG base folders some of those live in. Set elsewhere (an absolute
// path, anywhere), a base folder takes the sensitive folders with it.
struct XdgBase {
    const char* variable;
    std::string_view in_home;  // its default place, with the trailing '/'
};
constexpr XdgBase kXdgBases[] = {{"XDG_CONFIG_HOME", ".config/"}, {"XDG_DATA_HOME", ".local/share/"}};
// The XDG base folders, wherever they lie: what the desktop and other
// programs keep and run from there (user units, D-Bus services, editor and
// window manager start-up files) is in the home under hidden entries,
// refused as such, and refused here with the same text (the hidden entry
// its place in the home passes through).
struct HiddenBase {
    const char* variable;
    std::string_view hidden;
};
constexpr HiddenBase kHiddenBases[] = {{"XDG_CONFIG_HOME", ".config"},
                                       {"XDG_DATA_HOME", ".local"},
                                       {"XDG_STATE_HOME", ".local"},
                                       {"XDG_CACHE_HOME", ".cache"}};
constexpr std::string_view kShellFiles[] = {".bashrc",   ".zshrc",     ".profile",    ".bash_profile",
                                            ".zprofile", ".zshenv",    ".bash_logout", ".bash_login",
                                            ".zlogin",   ".zlogout",   ".xprofile",   ".xsessionrc",
                                            ".xinitrc",  ".pam_environment"};
constexpr std::string_view kCredentialFiles[] = {".credentials.enc", ".credentials.salt"};

std::string canonical_or_same(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    return ec ? p.string() : c.string();
}

// The place `p` names, and where it leads when it exists and differs: a
// dotfile kept elsewhere through a link (~/.bashrc -> dotfiles/bashrc) is
// still the same file.
std::vector<std::string> forms_of(const fs::path& p) {
    std::vector<std::string> out{p.string()};
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    if (!ec && c.string() != out.front()) out.push_back(c.string());
    return out;
}

// Where the sensitive folder `dir` (as it lies in the home `h`) is found:
// the forms of its place in the home, and of its place in its XDG base
// folder when that variable names one.
std::vector<std::string> places_of(const fs::path& h, std::string_view dir) {
    std::vector<std::string> out = forms_of(h / dir);
    for (const XdgBase& base : kXdgBases) {
        if (!dir.starts_with(base.in_home)) continue;
        if (auto moved = paths::xdg_dir(base.variable))
            for (auto& form : forms_of(fs::path(canonical_or_same(*moved)) / dir.substr(base.in_home.size())))
                out.push_back(std::move(form));
    }
    return out;
}

bool is_at_or_under(const std::string& target, const std::string& dir) {
    return target == dir || (target.size() > dir.size() && target.starts_with(dir) && target[dir.size()] == '/');
}

struct Split {
    std::optional<fs::path> parent;  // nothing: the path has no parent
    std::string name;                // empty, "." or "..": no file name
};

// Parent and last component, with repeated slashes, inner "." parts and a
// trailing slash ignored.
Split split_path(std::string_view path) {
    bool absolute = path.starts_with('/');
    const std::vector<std::string_view> pieces = util::split(path, '/');
    std::vector<std::string_view> parts;
    for (size_t k = 0; k < pieces.size(); ++k) {
        const std::string_view part = pieces[k];
        bool leading_dot = !absolute && k == 0 && part == ".";
        if (!part.empty() && (part != "." || leading_dot)) parts.push_back(part);
    }
    if (parts.empty()) return {};
    std::string parent = absolute ? "/" : "";
    for (size_t k = 0; k + 1 < parts.size(); ++k) {
        if (!parent.empty() && parent.back() != '/') parent += '/';
        parent += parts[k];
    }
    return {fs::path(parent), std::string(parts.back())};
}

std::expected<fs::path, std::string> resolve_target(std::string_view path) {
    std::error_code ec;
    fs::path p{std::string(path)};
    if (!path.empty() && fs::exists(p, ec)) {
        fs::path c = fs::canonical(p, ec);
        if (ec)
            return std::unexpected(
                fmt::format("Invalid path or parent directory does not exist: {}", util::os_error(ec.value())));
        return c;
    }
    Split s = split_path(path);
    if (!s.parent) return std::unexpected(std::string("Invalid file path"));
    fs::path parent;
    if (s.parent->empty()) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    } else {
        parent = fs::canonical(*s.parent, ec);
    }
    if (ec)
        return std::unexpected(
            fmt::format("Invalid path or parent directory does not exist: {}", util::os_error(ec.value())));
    if (s.name.empty() || s.name == "." || s.name == "..") return std::unexpected(std::string("Invalid file path"));
    return parent / s.name;
}

// Opens the folders of the absolute `dir` one by one from the root, never
// following a link, so a folder swapped for a link after the checks
// stops the write.
int open_dir_nofollow(const fs::path& dir) {
    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    for (const auto& part : dir.relative_path()) {
        if (part.empty()) continue;
        int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int err = errno;
        ::close(fd);
        if (next < 0) {
            errno = err;
            return -1;
        }
        fd = next;
    }
    return fd;
}

std::expected<void, int> write_at(const fs::path& target, std::string_view contents) {
    int dfd = open_dir_nofollow(target.parent_path());
    if (dfd < 0) return std::unexpected(errno);
    int fd = ::openat(dfd, target.filename().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    int err = errno;
    ::close(dfd);
    if (fd < 0) return std::unexpected(err);
    if (!util::write_all(fd, contents)) {
        err = errno;
        ::close(fd);
        return std::unexpected(err);
    }
    if (::close(fd) != 0) return std::unexpected(errno);
    return {};
}

// The first hidden entry (a name starting with ".") that `p` names or passes
// through below `home`, as it stands under the home ("projects/.git"), or
// nothing. ".." steps back out; a path that leaves the home is not its.
std::optional<std::string> hidden_under(const fs::path& p, const fs::path& home) {
    const std::string text = p.string();
    const std::string base = home.string();
    const bool under = base == "/" ? text.starts_with('/')
                                   : text.size() > base.size() && text.starts_with(base) && text[base.size()] == '/';
    if (!under) return std::nullopt;
    std::vector<std::string_view> kept;
    for (std::string_view part : util::split(std::string_view(text).substr(base.size()), '/')) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (kept.empty()) return std::nullopt;
            kept.pop_back();
            continue;
        }
        kept.push_back(part);
        if (part.starts_with('.')) return fmt::format("{}", fmt::join(kept, "/"));
    }
    return std::nullopt;
}

}  // namespace

std::expected<void, std::string> write_file(std::string_view path, std::string_view contents) {
    auto resolved = resolve_target(path);
    if (!resolved) return std::unexpected(resolved.error());
    const fs::path& target_path = *resolved;
    const std::string target = target_path.string();

    if (!util::utf8_valid(target)) return std::unexpected(std::string("Path contains invalid UTF-8 characters"));

    for (auto prefix : kSystemPrefixes)
        if (target.starts_with(prefix))
            return std::unexpected(fmt::format("Writing to system directory {} is not allowed", prefix));

    // Without a home the home checks cannot be made, so nothing is written.
    auto home = paths::home_dir();
    if (!home) {
        logx::warn(kLog, "could not resolve user home directory; write refused");
        return std::unexpected(std::string("Failed to determine home directory"));
    }
    const fs::path h{canonical_or_same(*home)};

    for (auto d : kSensitiveDirs)
        for (const auto& form : places_of(h, d))
            if (is_at_or_under(target, form))
                return std::unexpected(fmt::format("Writing to sensitive user directory ~/{} is not allowed", d));

    for (auto f : kShellFiles)
        for (const auto& form : forms_of(h / f))
            if (target == form)
                return std::unexpected(fmt::format("Writing to shell configuration file ~/{} is not allowed", f));

    if (auto config = paths::get_config_dir()) {
        const fs::path c{canonical_or_same(*config)};
        for (auto f : kCredentialFiles)
            for (const auto& form : forms_of(c / f))
                if (target == form)
                    return std::unexpected(std::string("Writing to application credential storage is not allowed"));
        // Unreadable credential files kept aside beside them are secrets too.
        for (const auto& form : forms_of(c))
            if (target_path.parent_path().string() == form &&
                credentials::is_moved_aside_name(target_path.filename().string()))
                return std::unexpected(std::string("Writing to application credential storage is not allowed"));
    }

    // Other programs read and run what lives in hidden entries of the home
    // (~/.bash_aliases, ~/.gitconfig, ~/.local/..., a project's .git/hooks),
    // and no list of names is complete: an exported answer never needs one.
    std::error_code ec;
    const fs::path given = path.empty() ? fs::path() : fs::absolute(fs::path(std::string(path)), ec);
    for (const fs::path& form : {given, target_path})
        for (const fs::path& base : {fs::path(*home), h})
            if (auto hidden = hidden_under(form, base))
                return std::unexpected(fmt::format("Writing to sensitive user directory ~/{} is not allowed", *hidden));
    for (const HiddenBase& base : kHiddenBases) {
        auto dir = paths::xdg_dir(base.variable);
        if (!dir) continue;
        for (std::string place : forms_of(dir->lexically_normal())) {
            if (place.ends_with('/')) place.pop_back();
            for (const fs::path& form : {given.lexically_normal(), target_path})
                if (is_at_or_under(form.string(), place))
                    return std::unexpected(
                        fmt::format("Writing to sensitive user directory ~/{} is not allowed", base.hidden));
        }
    }

    if (auto hook = g_after_checks.load()) hook(target_path);
    if (auto w = write_at(target_path, contents); !w)
        return std::unexpected(fmt::format("Failed to write file: {}", util::os_error(w.error())));
    logx::debug(kLog, "File written successfully: {}", target);
    return {};
}

void set_after_write_checks_for_tests(AfterWriteChecks hook) { g_after_checks.store(hook); }

}  // namespace desktop
