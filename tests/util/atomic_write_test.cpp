#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_home.hpp"
#include "util/atomic_write.hpp"
#include "util/file.hpp"

namespace {

namespace fs = std::filesystem;
using support::TempHomeTest;

mode_t mode_of(const fs::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

size_t entries(const fs::path& dir) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST_F(TempHomeTest, AtomicWriteModes) {
    const fs::path dir = temp_home.home();
    mode_t old = ::umask(022);

    ASSERT_TRUE(util::write_file_atomic(dir / "plain", "one"));
    EXPECT_EQ(mode_of(dir / "plain"), 0644u);

    ::chmod((dir / "plain").c_str(), 0604);
    ASSERT_TRUE(util::write_file_atomic(dir / "plain", "two"));
    EXPECT_EQ(mode_of(dir / "plain"), 0604u);  // kept
    EXPECT_EQ(util::read_file(dir / "plain"), "two");

    ::umask(0);
    ASSERT_TRUE(util::write_file_atomic(dir / "secret", "key", {.mode = 0600}));
    EXPECT_EQ(mode_of(dir / "secret"), 0600u);
    ::chmod((dir / "secret").c_str(), 0644);
    ASSERT_TRUE(util::write_file_atomic(dir / "secret", "key2", {.mode = 0600}));
    EXPECT_EQ(mode_of(dir / "secret"), 0600u);  // set again
    ::umask(old);
    EXPECT_EQ(entries(dir), 2u);  // no temporary left
}

TEST_F(TempHomeTest, TempBesideIsHiddenPrivateAndLeavesTheTargetAlone) {
    const fs::path dir = temp_home.home();
    std::ofstream(dir / "target") << "old";
    mode_t old = ::umask(0);
    auto temp = util::write_temp_beside(dir / "target", "new", 0600);
    ::umask(old);
    ASSERT_TRUE(temp) << temp.error();
    const fs::path& path = temp->path();
    EXPECT_EQ(path.parent_path(), dir);
    EXPECT_TRUE(path.filename().string().starts_with(".target.tmp-")) << path;
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(util::read_file(path), "new");
    EXPECT_EQ(util::read_file(dir / "target"), "old");

    // a folder that is not there: the errno, and nothing made
    auto missing = util::write_temp_beside(dir / "no-such" / "target", "x", std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ENOENT);
    EXPECT_EQ(entries(dir), 2u);
}

// A process killed between creating its temporary and renaming it leaves a
// complete copy (a key since replaced, say) beside the file for good: the
// next write of that file removes it, and nothing else.
TEST_F(TempHomeTest, StaleTemporariesOfTheTargetGoBeforeItIsWritten) {
    const fs::path dir = temp_home.home();
    const std::vector<std::string> stale = {".target.tmp-0123456789ab", ".target.tmp-ffffffffffff"};
    const std::vector<std::string> kept = {
        ".target.tmp-0123456789a",   // not the writer's length
        ".target.tmp-0123456789abc",
        ".target.tmp-0123456789AB",  // not its digits
        ".other.tmp-0123456789ab",   // another file's
        "target.tmp-0123456789ab",
        ".target.tmp-aaaaaaaaaaaa",  // a folder
        ".target.tmp-bbbbbbbbbbbb",  // a link
        ".target.tmp-cccccccccccc",  // held by a writer that is still at work
    };
    for (const auto& name : stale) std::ofstream(dir / name) << "old secret";
    for (const auto& name : kept) std::ofstream(dir / name) << "kept";
    fs::remove(dir / ".target.tmp-aaaaaaaaaaaa");
    fs::create_directory(dir / ".target.tmp-aaaaaaaaaaaa");
    fs::remove(dir / ".target.tmp-bbbbbbbbbbbb");
    fs::create_symlink(dir / "target.tmp-0123456789ab", dir / ".target.tmp-bbbbbbbbbbbb");
    int held = ::open((dir / ".target.tmp-cccccccccccc").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    ASSERT_TRUE(util::write_file_atomic(dir / "target", "new"));
    ::close(held);
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(dir / name))) << name;
    EXPECT_EQ(util::read_file(dir / "target"), "new");
    EXPECT_EQ(entries(dir), kept.size() + 1);

    // the temporary of a write in progress is locked until it is renamed
    auto temp = util::write_temp_beside(dir / "target", "next", std::nullopt);
    ASSERT_TRUE(temp);
    util::remove_stale_temps(dir / "target");
    EXPECT_TRUE(fs::exists(temp->path()));
}

// A folder swept as a whole: the temporaries of every target that no
// writer holds go, whatever their target; nothing else does.
TEST_F(TempHomeTest, StaleTemporariesOfEveryTargetInAFolderGo) {
    const fs::path dir = temp_home.home();
    const std::vector<std::string> stale = {".a.json.tmp-0123456789ab", ".manifest.json.tmp-ffffffffffff",
                                            "..tmp-0123456789ab.tmp-0123456789ab"};
    const std::vector<std::string> kept = {
        ".tmp-0123456789ab",  // no target's name
        "..tmp-0123456789ab",
        ".a.json.tmp-0123456789a",   // not the writer's length
        ".a.json.tmp-0123456789AB",  // not its digits
        "a.json.tmp-0123456789ab",   // not hidden
        ".a.json.tmpx0123456789ab",
        ".b.json.tmp-cccccccccccc",  // held by a writer that is still at work
        "a.json",
    };
    for (const auto& name : stale) std::ofstream(dir / name) << "half";
    for (const auto& name : kept) std::ofstream(dir / name) << "kept";
    int held = ::open((dir / ".b.json.tmp-cccccccccccc").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    util::remove_stale_temps_in(dir);
    ::close(held);
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
}

TEST_F(TempHomeTest, AtomicWriteFollowsLinkChains) {
    const fs::path dir = temp_home.home();
    fs::create_directories(dir / "a" / "b");
    fs::create_symlink("b/target", dir / "a" / "hop");  // relative to the link's folder
    fs::create_symlink(dir / "a" / "hop", dir / "link");
    ASSERT_TRUE(util::write_file_atomic(dir / "link", "via two links"));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_TRUE(fs::is_symlink(dir / "a" / "hop"));
    EXPECT_EQ(util::read_file(dir / "a" / "b" / "target"), "via two links");

    fs::create_symlink("loop2", dir / "loop1");
    fs::create_symlink("loop1", dir / "loop2");
    auto r = util::write_file_atomic(dir / "loop1", "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ELOOP);
}

TEST_F(TempHomeTest, AtomicWriteFailureLeavesTargetAndNoTemporary) {
    const fs::path dir = temp_home.home();
    auto r = util::write_file_atomic(dir / "missing" / "file", "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ENOENT);

    fs::create_directory(dir / "target-is-a-folder");
    std::ofstream(dir / "target-is-a-folder" / "inside") << "x";
    r = util::write_file_atomic(dir / "target-is-a-folder", "x");
    ASSERT_FALSE(r);
    EXPECT_TRUE(fs::is_directory(dir / "target-is-a-folder"));
    EXPECT_EQ(entries(dir), 1u);  // only the folder: "missing" was never made, no temporary
}

}  // namespace
