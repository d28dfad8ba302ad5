// Whole-file replacement that never leaves half a file: the bytes go to a
// temporary file in the target's folder, are flushed, and the temporary is
// renamed over the target. A reader (or a crash) sees the old file or the
// new one, never a mix. Callers that rewrite one file from several threads
// still serialise their read-modify-write themselves.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

namespace util {

struct AtomicWriteOptions {
    // Exact mode of the written file, set on the temporary before any byte
    // is written (e.g. 0600 for secrets). Nothing: an existing target keeps
    // its mode, a new one gets 0666 less the umask.
    std::optional<mode_t> mode;
};

// Writes all of `bytes` to `fd`, again after EINTR. False (errno set) on a
// failed write.
bool write_all(int fd, std::string_view bytes);

// Makes the entries of a folder (a rename or link just done in it) durable.
// A failure changes nothing visible and is ignored.
void sync_dir(const std::filesystem::path& dir);

// A temporary file beside its target, locked (flock) while this object
// lives: keep it until the file is renamed or linked into place, so that
// no other writer takes it for one left by a killed process.
class TempFile {
public:
    TempFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    TempFile(TempFile&& o) noexcept : path_(std::move(o.path_)), fd_(std::exchange(o.fd_, -1)) {}
    TempFile& operator=(TempFile&&) = delete;
    ~TempFile();  // closes it (the lock goes with it); the file stays
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    int fd_;
};

// A new file beside `target` with a hidden, unique name
// (".<name>.tmp-<12 hex digits>"), created exclusively and private (0600)
// until `mode` (exact) is set on it before any byte is written; without
// `mode` it gets 0666 less the umask. It holds `bytes`, flushed to disk, for
// the caller to rename or link into place. Temporaries of the same target
// that no live writer holds (left by a killed process) are removed first.
// Answers the file, or the errno of the failing step (nothing left behind).
std::expected<TempFile, int> write_temp_beside(const std::filesystem::path& target, std::string_view bytes,
                                               std::optional<mode_t> mode);

// Removes the temporaries of `target` that no live writer holds: regular
// files named exactly as write_temp_beside names them, nothing else.
void remove_stale_temps(const std::filesystem::path& target);
// The same for every target in the folder `dir`: a writer killed midway
// leaves a temporary that no later write of its target may come to remove.
void remove_stale_temps_in(const std::filesystem::path& dir);

// Where `path` really leads: symbolic links at its last component followed
// (relative ones against the link's folder), up to 40 of them; the target
// need not exist. Fails with ELOOP on a longer chain.
std::expected<std::filesystem::path, int> resolve_final_symlinks(const std::filesystem::path& path);

// Replaces the file at `path` (after resolve_final_symlinks, so a link
// stays a link and its target is replaced) with `bytes`. Fails with the
// errno of the failing step; the target is then unchanged and no temporary
// is left behind.
std::expected<void, int> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                           const AtomicWriteOptions& options = {});

}  // namespace util
