// The clipboard commands on a private Xvfb, with xclip as the other client.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <unistd.h>
#include <xcb/xcb.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "clipboard/clipboard.hpp"
#include "support/xvfb.hpp"

namespace {

using namespace clipboard;

namespace fs = std::filesystem;

constexpr const char* kNoText = "Clipboard contains no text (may have image or other content)";
constexpr const char* kNotAvailable = "Clipboard has no text content (may contain an image or be empty)";

class Clipboard : public ::testing::Test {
protected:
    // A server of its own for each test: no owner left over from another.
    void SetUp() override {
        auto server = testsupport::Xvfb::start("640x480x24");
        ASSERT_TRUE(server) << server.error();
        server_.emplace(std::move(*server));
        const char* old = std::getenv("DISPLAY");
        saved_display_ = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("DISPLAY", server_->display().c_str(), 1);
        dir_ = fs::temp_directory_path() / fmt::format("clipboard-test-{}", getpid());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (saved_display_) setenv("DISPLAY", saved_display_->c_str(), 1);
        else unsetenv("DISPLAY");
        fs::remove_all(dir_);
    }

    // Puts `bytes` on the clipboard through xclip (which stays as its owner).
    void xclip_in(const std::string& bytes, const char* type = nullptr) {
        const fs::path file = dir_ / "in";
        std::ofstream(file, std::ios::binary) << bytes;
        std::vector<std::string> argv = {"xclip", "-selection", "clipboard", "-i", file.string()};
        if (type) argv.insert(argv.end(), {"-t", type});
        const uint32_t before = clipboard_owner();
        ASSERT_EQ(testsupport::run_program(argv), 0);
        // xclip may return before its background half has taken the
        // clipboard: wait for the owner to change.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (clipboard_owner() == before) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "xclip never took the clipboard";
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // The window that owns CLIPBOARD (0: none).
    uint32_t clipboard_owner() {
        xcb_connection_t* c = xcb_connect(server_->display().c_str(), nullptr);
        auto atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
        auto owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
        const uint32_t window = owner ? owner->owner : 0;
        free(owner);
        free(atom);
        xcb_disconnect(c);
        return window;
    }
    // What another client reads from the clipboard; nothing when it fails.
    std::optional<std::string> xclip_out() {
        FILE* p = popen("timeout 5 xclip -selection clipboard -o 2>/dev/null", "r");
        if (!p) return std::nullopt;
        std::string out;
        char buf[65536];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        return pclose(p) == 0 ? std::optional(out) : std::nullopt;
    }

    // This test's clipboard writer (gone before its server).
    ClipboardWriter& writer() { return writer_; }

private:
    std::optional<testsupport::Xvfb> server_;
    std::optional<std::string> saved_display_;
    fs::path dir_;
    ClipboardWriter writer_;
};

TEST_F(Clipboard, ReadsTextExactlyAsStored) {
    const std::string texts[] = {
        "  two sides of spaces \n",
        "def f(x):\n\treturn x  # ünïcödé, 世界, 🙂\n",
        std::string(3 * 1024 * 1024, 'x') + "end",  // more than xclip sends in one piece: an incremental transfer
    };
    for (const auto& text : texts) {
        xclip_in(text);
        auto got = read_clipboard();
        ASSERT_TRUE(got) << got.error().substr(0, 200);
        EXPECT_EQ(got->size(), text.size());
        EXPECT_TRUE(*got == text) << got->substr(0, 200);
    }
}

TEST_F(Clipboard, EmptyAndNonTextContent) {
    // Nobody owns the clipboard yet on this server.
    EXPECT_EQ(read_clipboard().error(), kNotAvailable);

    xclip_in(" \n\t\n \xe3\x80\x80");  // ending in an ideographic space
    EXPECT_EQ(read_clipboard().error(), kNoText);
    xclip_in("");
    EXPECT_EQ(read_clipboard().error(), kNoText);

    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    xclip_in(png, "image/png");
    EXPECT_EQ(read_clipboard().error(), kNotAvailable);
}

TEST_F(Clipboard, NoDisplay) {
    unsetenv("DISPLAY");
    auto r = read_clipboard();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed to access clipboard: ")) << r.error();
    auto w = write_clipboard(writer(), "x");
    ASSERT_FALSE(w);
    EXPECT_TRUE(w.error().starts_with("Failed to access clipboard: ")) << w.error();

    setenv("DISPLAY", ":4093", 1);  // no server there
    EXPECT_EQ(read_clipboard().error(),
              "Failed to access clipboard: cannot open X display \":4093\": connection refused or broken");
}

TEST_F(Clipboard, WrittenTextOutlivesTheCommand) {
    const std::string text = "  héllo → 世界\nsecond line  ";
    ASSERT_TRUE(write_clipboard(writer(), text));
    // The command has answered; another program still gets the text.
    EXPECT_EQ(xclip_out(), text);
    EXPECT_EQ(xclip_out(), text);
    EXPECT_EQ(read_clipboard(), text);

    ASSERT_TRUE(write_clipboard(writer(), "replaced"));
    EXPECT_EQ(xclip_out(), "replaced");

    const std::string big(2 * 1024 * 1024, 'b');
    ASSERT_TRUE(write_clipboard(writer(), big));
    auto got = xclip_out();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), big.size());
    EXPECT_TRUE(*got == big);
}

TEST_F(Clipboard, AnotherOwnerTakesOver) {
    ASSERT_TRUE(write_clipboard(writer(), "ours"));
    xclip_in("theirs");
    EXPECT_EQ(read_clipboard(), "theirs");
    ASSERT_TRUE(write_clipboard(writer(), "ours again"));
    EXPECT_EQ(xclip_out(), "ours again");
}

TEST_F(Clipboard, OtherFormatsOfTheWrittenText) {
    ASSERT_TRUE(write_clipboard(writer(), "caf\xc3\xa9 \xe2\x82\xac"));  // "café €"
    auto targets = [&](const char* target) {
        FILE* p = popen(fmt::format("timeout 5 xclip -selection clipboard -o -t '{}' 2>/dev/null", target).c_str(), "r");
        std::string out;
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
        return out;
    };
    const std::string list = targets("TARGETS");
    for (const char* t : {"TARGETS", "UTF8_STRING", "STRING", "text/plain;charset=utf-8"})
        EXPECT_NE(list.find(t), std::string::npos) << t << " in " << list;
    EXPECT_EQ(targets("STRING"), "caf\xe9 ?");  // Latin-1; the euro sign has no place there
    EXPECT_EQ(targets("text/plain;charset=utf-8"), "caf\xc3\xa9 \xe2\x82\xac");
    EXPECT_EQ(targets("image/png"), "");
}

}  // namespace
