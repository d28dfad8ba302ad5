#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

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
    EXPECT_EQ(temp->parent_path(), dir);
    EXPECT_TRUE(temp->filename().string().starts_with(".target.tmp-")) << *temp;
    EXPECT_EQ(mode_of(*temp), 0600u);
    EXPECT_EQ(util::read_file(*temp), "new");
    EXPECT_EQ(util::read_file(dir / "target"), "old");

    // a folder that is not there: the errno, and nothing made
    auto missing = util::write_temp_beside(dir / "no-such" / "target", "x", std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ENOENT);
    EXPECT_EQ(entries(dir), 2u);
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
