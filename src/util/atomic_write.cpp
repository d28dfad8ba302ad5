#include "util/atomic_write.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <random>
#include <string>

#include <fmt/format.h>

namespace util {
namespace {

namespace fs = std::filesystem;

constexpr size_t kSuffixLen = 12;

std::string random_suffix() {
    static thread_local std::mt19937_64 rng{std::random_device{}() ^
                                             (static_cast<uint64_t>(::getpid()) << 32)};
    return fmt::format("{:012x}", rng() & 0xffffffffffffULL);
}

constexpr std::string_view kTempMark = ".tmp-";

std::string temp_prefix(const fs::path& target) { return fmt::format(".{}{}", target.filename().string(), kTempMark); }

bool is_suffix(std::string_view s) {
    return s.size() == kSuffixLen &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_temp_name(std::string_view name, std::string_view prefix) {
    return name.starts_with(prefix) && is_suffix(name.substr(prefix.size()));
}

// A temporary's name of any target: "." + a name + ".tmp-" + the suffix.
bool is_any_temp_name(std::string_view name) {
    const size_t stem = 1 + kTempMark.size() + kSuffixLen;
    return name.size() > stem && name.starts_with('.') &&
           name.substr(name.size() - kSuffixLen - kTempMark.size(), kTempMark.size()) == kTempMark &&
           is_suffix(name.substr(name.size() - kSuffixLen));
}

// Whether `fd` is still the file at `path` (not unlinked or replaced).
bool still_at(int fd, const fs::path& path) {
    struct stat open_st{}, path_st{};
    return ::fstat(fd, &open_st) == 0 && ::lstat(path.c_str(), &path_st) == 0 && open_st.st_dev == path_st.st_dev &&
           open_st.st_ino == path_st.st_ino;
}

}  // namespace

TempFile::~TempFile() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// Removes the files in `dir` whose name `is_temp` takes for a temporary
// and that no live writer holds.
template <class IsTemp>
void remove_unheld(fs::path dir, IsTemp is_temp) {
    if (dir.empty()) dir = ".";
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (!is_temp(p.filename().string())) continue;
        int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st{};
        // a writer holds its temporary locked until it is renamed: a free
        // lock means the writer is gone
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && still_at(fd, p))
            ::unlink(p.c_str());
        ::close(fd);
    }
}

}  // namespace

void remove_stale_temps(const fs::path& target) {
    const std::string prefix = temp_prefix(target);
    remove_unheld(target.parent_path(), [&](std::string_view name) { return is_temp_name(name, prefix); });
}

void remove_stale_temps_in(const fs::path& dir) { remove_unheld(dir, is_any_temp_name); }

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void sync_dir(const fs::path& dir) {
    if (int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::expected<TempFile, int> write_temp_beside(const fs::path& target, std::string_view bytes,
                                               std::optional<mode_t> mode) {
    remove_stale_temps(target);
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    // Secrets and kept modes start private; a new plain file gets the umask.
    mode_t create_mode = mode ? 0600 : 0666;
    const std::string prefix = temp_prefix(target);
    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = dir / (prefix + random_suffix());
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, create_mode);
        if (fd < 0 && errno != EEXIST) return std::unexpected(errno);
        if (fd < 0) continue;
        // Locked before anything is written; another writer that took it
        // for a stale one in the moment between has removed it: start anew.
        ::flock(fd, LOCK_EX);
        if (!still_at(fd, temp)) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return std::unexpected(EEXIST);

    TempFile file(temp, fd);
    auto fail = [&](int err) -> std::expected<TempFile, int> {
        ::unlink(temp.c_str());
        return std::unexpected(err);
    };
    if (mode && ::fchmod(fd, *mode) != 0) return fail(errno);
    if (!write_all(fd, bytes)) return fail(errno);
    if (::fsync(fd) != 0) return fail(errno);
    return file;
}

std::expected<fs::path, int> resolve_final_symlinks(const fs::path& path) {
    fs::path p = path;
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st{};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::string buf(PATH_MAX, '\0');
        ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
        if (n < 0) return std::unexpected(errno);
        buf.resize(static_cast<size_t>(n));
        fs::path link(buf);
        p = link.is_absolute() ? link : (p.parent_path() / link);
        p = p.lexically_normal();
    }
    return std::unexpected(ELOOP);
}

std::expected<void, int> write_file_atomic(const fs::path& path, std::string_view bytes,
                                           const AtomicWriteOptions& options) {
    auto resolved = resolve_final_symlinks(path);
    if (!resolved) return std::unexpected(resolved.error());
    const fs::path& target = *resolved;
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";

    std::optional<mode_t> final_mode = options.mode;
    if (struct stat st{}; !final_mode && ::stat(target.c_str(), &st) == 0) final_mode = st.st_mode & 07777;

    auto temp = write_temp_beside(target, bytes, final_mode);
    if (!temp) return std::unexpected(temp.error());
    if (::rename(temp->path().c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(temp->path().c_str());
        return std::unexpected(err);
    }
    sync_dir(dir);
    return {};
}

}  // namespace util
