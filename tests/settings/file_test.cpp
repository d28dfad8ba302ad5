/*
 * Checks how the settings file is found, read, repaired, saved and reset, on a real file system
 * under a temporary home. A typical test plants a file, calls the settings functions, and then
 * compares the returned record, the bytes on disk, the captured log lines and any temporary files
 * left behind. Later tests make writing hard with a size limit, a symlink, competing threads and a
 * killed process. Some of them change state of the whole process, such as HOME, the umask or the
 * file size limit, so they depend on no other test running in the same process at that time.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "paths/paths.hpp"
#include "settings/file.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace settings;

namespace fs = std::filesystem;
using support::slurp;
using support::put;
using support::TempHomeTest;

fs::path settings_file(const support::TempHome& h) { return h.config_dir() / "settings.json"; }

// The default settings as stored, with some hotkeys changed.
std::string stored_with(std::initializer_list<std::pair<const char*, const char*>> hotkeys) {
    Settings s = Settings::defaults();
    // The pointer from field() is dereferenced unchecked, so every action passed in must be a key
    // the record knows.
    for (auto [action, value] : hotkeys) *s.hotkeys.field(action) = value;
    return s.to_pretty_json();
}

std::vector<std::string> messages(const support::LogCapture& log) {
    std::vector<std::string> out;
    // Lines logged under other targets are dropped, so the tests can compare the whole list
    // exactly.
    for (const auto& l : log.lines())
        if (l.target == "tallowmere::settings") out.push_back(l.message);
    return out;
}

std::vector<fs::path> temp_files(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error code overload, a folder that can't be opened gives an empty list instead of
    // an exception.
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().starts_with(".settings.json.tmp-")) out.push_back(e.path());
    return out;
}

TEST_F(TempHomeTest, ReadWithoutFileAnswersDefaultsAndCreatesNoFile) {
    auto s = read_settings();
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(*s, Settings::defaults());
    EXPECT_FALSE(fs::exists(settings_file(temp_home)));
    EXPECT_TRUE(fs::is_directory(temp_home.config_dir()));  // the path lookup makes the folder

    // A dangling link counts as no file.
    fs::create_symlink(temp_home.home() / "nowhere.json", settings_file(temp_home));
    s = read_settings();
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(*s, Settings::defaults());
}

TEST_F(TempHomeTest, FileLivesUnderXdgConfigHome) {
    temp_home.set_xdg_config_home((temp_home.home() / "xdg").string());
    Settings s = Settings::defaults();
    s.ui.mode = "system-design";
    ASSERT_TRUE(persist_settings(s));
    EXPECT_EQ(slurp(temp_home.home() / "xdg" / "tallowmere-ai" / "settings.json"), s.to_pretty_json());
    // Comparing the whole result with a plain record also fails when the read itself failed, so no
    // separate check is needed.
    EXPECT_EQ(read_settings(), s);
}

TEST_F(TempHomeTest, ReadFailures) {
    const fs::path file = settings_file(temp_home);
    struct Case {
        std::string content;
        std::string error;
    };
    // Columns show where parsing gave up: the first text ends after its 11th character, and the
    // second lacks a key when its closing brace, the 31st, is reached. The third contains the byte
    // 0xFF, which never occurs in UTF-8, so it counts as a failure to read and not to parse.
    const Case cases[] = {
        {"{\"hotkeys\":", "Failed to parse settings: EOF while parsing a value at line 1 column 11"},
        {R"({"ui":{},"llm":{},"privacy":{}})", "Failed to parse settings: missing field `hotkeys` at line 1 column 31"},
        {"{\"a\":\"\xff\"}", "Failed to read settings file: stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        put(file, c.content);
        auto s = read_settings();
        ASSERT_FALSE(s) << c.content;
        EXPECT_EQ(s.error(), c.error);
        EXPECT_EQ(slurp(file), c.content);  // left as it was
    }
    fs::remove(file);
    // A folder in the file's place can be found but not read as a file, which gives EISDIR (21).
    fs::create_directory(file);
    auto s = read_settings();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "Failed to read settings file: Is a directory (os error 21)");
}

TEST_F(TempHomeTest, NoHomeOrNoFolder) {
    temp_home.remove_home();
    // All four calls need a path and must fail with the same text, while the defaults below need
    // none and still succeed.
    for (const auto& error : {read_settings().error(), persist_settings(Settings::defaults()).error(),
                              reset_to_defaults().error(), get_settings_path().error()})
        EXPECT_EQ(error, "Failed to determine config directory");
    EXPECT_TRUE(get_default_settings());

    // `blocker` becomes a plain file, so the folder `sub` can't be made beneath it and the system
    // answers ENOTDIR (20).
    temp_home.set_xdg_config_home((temp_home.home() / "blocker" / "sub").string());
    ::setenv("HOME", temp_home.home().c_str(), 1);
    paths::reset_for_tests();
    put(temp_home.home() / "blocker", "a file where a folder should be");
    auto s = read_settings();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "Failed to create config directory: Not a directory (os error 20)");
}

// One planted file and what a single read must make of it. An empty `expected` means that all
// hotkeys end up at their defaults. An empty `logs` means more than silence: the test then also
// requires that the file was not rewritten. The initializer lists don't own their elements, so a
// case must not be copied out to outlive the array it was written in.
struct RepairCase {
    const char* name;
    std::initializer_list<std::pair<const char*, const char*>> stored;
    std::initializer_list<std::pair<const char*, const char*>> expected;  // changed from the defaults
    std::vector<std::string> logs;                                       // repair lines, in order
};

TEST_F(TempHomeTest, Repairs) {
    // When actions share a text, those not at their default are moved back to it. In the first
    // case `debug` owns Ctrl+Alt+D by default, so only `captureFull` moves; in the second neither
    // action owns the text, so both move. Texts are compared exactly, so a trailing space or
    // another case makes them different. Where `transparencyDown` collides with the default of
    // `moveWindowDown`, fixing the conflict already gives it Ctrl+Alt+], which leaves nothing for
    // the transparency step to change or log.
    const RepairCase cases[] = {
        {"shared default of another action",
         {{"captureFull", "Ctrl+Alt+D"}},
         {},
         {R"(Hotkey conflict detected: 'Ctrl+Alt+D' is bound to multiple actions: ["captureFull", "debug"])",
          "Migrating hotkey 'captureFull' from 'Ctrl+Alt+D' to default 'Ctrl+Alt+F'",
          "Migrated settings saved to disk"}},
        {"shared non-default",
         {{"scrollUp", "Ctrl+Shift+U"}, {"quit", "Ctrl+Shift+U"}},
         {},
         {R"(Hotkey conflict detected: 'Ctrl+Shift+U' is bound to multiple actions: ["scrollUp", "quit"])",
          "Migrating hotkey 'scrollUp' from 'Ctrl+Shift+U' to default 'Ctrl+Alt+K'",
          "Migrating hotkey 'quit' from 'Ctrl+Shift+U' to default 'Ctrl+Alt+Q'", "Migrated settings saved to disk"}},
        {"two empty texts are equal",
         {{"debug", ""}, {"enhance", ""}},
         {},
         {R"(Hotkey conflict detected: '' is bound to multiple actions: ["debug", "enhance"])",
          "Migrating hotkey 'debug' from '' to default 'Ctrl+Alt+D'",
          "Migrating hotkey 'enhance' from '' to default 'Ctrl+Alt+E'", "Migrated settings saved to disk"}},
        {"case and spacing make different texts",
         {{"debug", "ctrl+alt+x"}, {"enhance", "Ctrl+Alt+X"}, {"reset", "Ctrl+Alt+X "}},
         {{"debug", "ctrl+alt+x"}, {"enhance", "Ctrl+Alt+X"}, {"reset", "Ctrl+Alt+X "}},
         {}},
        {"old transparency keys",
         {{"transparencyUp", "Ctrl+Alt+Up"}, {"transparencyDown", "Ctrl+Alt+Down"},
          {"moveWindowUp", "Ctrl+Shift+Up"}, {"moveWindowDown", "Ctrl+Shift+Down"}},
         {{"moveWindowUp", "Ctrl+Shift+Up"}, {"moveWindowDown", "Ctrl+Shift+Down"}},
         {"Migrating transparencyUp from Ctrl+Alt+Up to Ctrl+Alt+[",
          "Migrating transparencyDown from Ctrl+Alt+Down to Ctrl+Alt+]",
          "Transparency hotkey migration saved to disk"}},
        {"old transparency key in lower case stays",
         {{"transparencyUp", "ctrl+alt+up"}},
         {{"transparencyUp", "ctrl+alt+up"}},
         {}},
        {"both repairs, two writes; the shared key is repaired first",
         {{"transparencyDown", "Ctrl+Alt+Down"}},
         {},
         {R"(Hotkey conflict detected: 'Ctrl+Alt+Down' is bound to multiple actions: ["transparencyDown", "moveWindowDown"])",
          "Migrating hotkey 'transparencyDown' from 'Ctrl+Alt+Down' to default 'Ctrl+Alt+]'",
          "Migrated settings saved to disk"}},
        {"old transparency key without a conflict",
         {{"transparencyUp", "Ctrl+Alt+Up"}, {"moveWindowUp", "Ctrl+Alt+PageUp"}},
         {{"moveWindowUp", "Ctrl+Alt+PageUp"}},
         {"Migrating transparencyUp from Ctrl+Alt+Up to Ctrl+Alt+[", "Transparency hotkey migration saved to disk"}},
    };
    const fs::path file = settings_file(temp_home);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stored = stored_with(c.stored);
        put(file, stored);
        Settings expected = Settings::defaults();
        for (auto [action, value] : c.expected) *expected.hotkeys.field(action) = value;

        // Replacing a file by renaming another over it changes the inode, so the number taken here
        // can later show that an intact file was not replaced by an identical copy.
        struct stat before{};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        // Created anew for each case and before the read, so that it holds the lines of this one
        // read.
        support::LogCapture log;
        auto s = read_settings();
        ASSERT_TRUE(s) << s.error();
        EXPECT_EQ(s->hotkeys, expected.hotkeys);
        EXPECT_EQ(messages(log), c.logs);

        struct stat after{};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        // Without repairs the stored bytes must survive exactly; with repairs the file must hold
        // the full expected record in pretty form.
        if (c.logs.empty()) {
            EXPECT_EQ(slurp(file), stored);
            EXPECT_EQ(after.st_ino, before.st_ino);  // not rewritten
        } else {
            EXPECT_EQ(slurp(file), expected.to_pretty_json());
        }
        EXPECT_TRUE(temp_files(temp_home.config_dir()).empty());
    }
}

TEST_F(TempHomeTest, RepairWarningAndLevels) {
    // Plants two independent faults: a shared hotkey and an old transparency key. `moveWindowUp`
    // gets another key so that Ctrl+Alt+Up is not shared and is left to the transparency step.
    put(settings_file(temp_home), stored_with({{"captureFull", "Ctrl+Alt+D"},
                                               {"transparencyUp", "Ctrl+Alt+Up"},
                                               {"moveWindowUp", "Ctrl+Alt+PageUp"}}));
    support::LogCapture log("info");
    ASSERT_TRUE(read_settings());
    std::vector<support::LogLine> lines;
    for (const auto& l : log.lines())
        if (l.target == "tallowmere::settings") lines.push_back(l);
    // Without a level filter these two repairs log five lines, as the cases in `Repairs` show. At
    // info level only the conflict warning and the transparency move remain.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, logx::Level::Warn);
    EXPECT_EQ(lines[1].level, logx::Level::Info);
    EXPECT_EQ(lines[1].message, "Migrating transparencyUp from Ctrl+Alt+Up to Ctrl+Alt+[");
}

// Writes beyond `bytes` fail with EFBIG while it lives (for root too).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Going over the limit raises SIGXFSZ, which by default ends the process. Ignoring it
        // first lets the write return EFBIG instead.
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = saved_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without special rights.
        lim.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    // Lifts the limit before bringing back the old handler, so no write can meet the limit while
    // the signal is deadly again.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit saved_{};
    sighandler_t old_handler_;
};

TEST_F(TempHomeTest, UnwritableFileStillAnswersTheRepair) {
    const fs::path file = settings_file(temp_home);
    const std::string stored = stored_with({{"captureFull", "Ctrl+Alt+D"}, {"transparencyUp", "Ctrl+Alt+Up"}});
    put(file, stored);
    Settings repaired = Settings::defaults();
    {
        // 64 bytes are fewer than any full settings record needs, so each save breaks off partway,
        // while reading is not affected by the limit.
        FileSizeLimit limit(64);
        auto s = read_settings();
        ASSERT_TRUE(s) << s.error();
        // A repair that can't be saved is still a successful read; the caller gets the repaired
        // record and the old file stays on disk.
        EXPECT_EQ(*s, repaired);
        auto w = persist_settings(repaired);
        ASSERT_FALSE(w);
        // Saving and resetting fail for the same reason but with different texts, so a message
        // tells which of them went wrong.
        EXPECT_EQ(w.error(), "Failed to write settings file: File too large (os error 27)");
        auto r = reset_to_defaults();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Failed to write default settings file: File too large (os error 27)");
    }
    EXPECT_EQ(slurp(file), stored);  // untouched, whole
    EXPECT_TRUE(temp_files(temp_home.config_dir()).empty());
    // The next read repairs again, and this time it sticks.
    EXPECT_EQ(read_settings(), repaired);
    EXPECT_EQ(slurp(file), repaired.to_pretty_json());
}

TEST_F(TempHomeTest, PersistValidatesAndWritesWhole) {
    const fs::path file = settings_file(temp_home);
    const std::string original = R"({"hotkeys":{"modeToggle":"Ctrl+Alt+M","info":"Ctrl+Alt+I"},"ui":{"old":1},"llm":{},"privacy":{}})";
    put(file, original);

    // Two fields are wrong at once, to show that validation collects every problem, one per line,
    // and doesn't stop at the first. 32124 is just one above the upper bound.
    Settings bad = Settings::defaults();
    bad.ui.mode = "foo";
    bad.llm.max_tokens = 32124;
    auto r = persist_settings(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "Settings validation failed:\n"
              R"(Invalid mode: 'foo'. Must be one of: ["coding", "system-design"])"
              "\nInvalid maxTokens: 32124. Must be between 100 and 32123");
    // Validation must come before the file is touched, so a rejected record leaves the old bytes
    // in place.
    EXPECT_EQ(slurp(file), original);

    // The planted file has an unknown key `old` under `ui`. The record has no field for it, so
    // saving what was read drops it, as checked below.
    Settings good = *read_settings();
    good.ui.font_scale = 1.5f;
    good.ui.window_x = -50;
    ASSERT_TRUE(persist_settings(good));
    const std::string written = slurp(file);
    EXPECT_EQ(written, good.to_pretty_json());
    // The text ends with the closing brace, with no newline after it.
    EXPECT_EQ(written.back(), '}');
    EXPECT_EQ(written.find("\"old\""), std::string::npos);
    EXPECT_EQ(read_settings(), good);
}

TEST_F(TempHomeTest, ResetAndDefaults) {
    const fs::path file = settings_file(temp_home);
    Settings changed = Settings::defaults();
    // A value other than the default has to be on disk first; otherwise a stray write of the
    // defaults would go unnoticed.
    changed.ui.coding_theme = "Nord";
    ASSERT_TRUE(persist_settings(changed));

    auto d = get_default_settings();
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, Settings::defaults());
    EXPECT_EQ(slurp(file), changed.to_pretty_json());  // untouched

    auto r = reset_to_defaults();
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, Settings::defaults());
    EXPECT_EQ(slurp(file), Settings::defaults().to_pretty_json());
}

TEST_F(TempHomeTest, ResetWritesWithoutValidating) {
    // Defaults always pass today; what matters is that a file is created.
    ASSERT_FALSE(fs::exists(settings_file(temp_home)));
    ASSERT_TRUE(reset_to_defaults());
    EXPECT_TRUE(fs::is_regular_file(settings_file(temp_home)));
}

TEST(MigrateModel, PassesTheCatalogueAnswerThrough) {
    const std::string current = Settings::defaults().llm.model;
    // An empty answer doesn't tell a current model from an unknown name, as the last line shows;
    // text comes back only where there is a replacement.
    EXPECT_EQ(migrate_model(current).value(), std::nullopt);
    EXPECT_EQ(migrate_model("gpt-4o").value(), "gpt-5.4");
    EXPECT_EQ(migrate_model("no-such-model").value(), std::nullopt);
}

TEST_F(TempHomeTest, SymlinkedFileKeepsLinkAndMode) {
    const fs::path real = temp_home.home() / "dotfiles" / "tm-settings.json";
    put(real, Settings::defaults().to_pretty_json());
    ::chmod(real.c_str(), 0640);
    fs::create_directories(temp_home.config_dir());
    // A relative link is resolved from the folder it lies in, so this one reaches the home folder
    // only if the config folder is two levels below it.
    fs::create_symlink("../../dotfiles/tm-settings.json", settings_file(temp_home));

    Settings s = Settings::defaults();
    s.ui.code_language = "rust";
    ASSERT_TRUE(persist_settings(s));
    // Renaming a new file over the link's own path would turn it into a plain file. The save has
    // to go to the link's target instead and keep that file's 0640 mode.
    EXPECT_TRUE(fs::is_symlink(settings_file(temp_home)));
    EXPECT_EQ(slurp(real), s.to_pretty_json());
    struct stat st{};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Looks beside the real file, not beside the link, since the target is what gets replaced.
    EXPECT_TRUE(temp_files(real.parent_path()).empty());
    EXPECT_EQ(read_settings(), s);
}

TEST_F(TempHomeTest, NewFileGetsUmaskMode) {
    // Fixes the mask so that the result doesn't depend on who runs the test: 0666 without the bits
    // of 022 is 0644. A temporary file left at a private mode such as 0600 would show up here.
    mode_t old = ::umask(022);
    ASSERT_TRUE(persist_settings(Settings::defaults()));
    ::umask(old);
    struct stat st{};
    ASSERT_EQ(::stat(settings_file(temp_home).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(TempHomeTest, UpdateHoldsTheLockAcrossReadAndWrite) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int k = 0; k < 5; ++k)
                ASSERT_TRUE(update_settings([](Settings& s) { s.ui.window_x = s.ui.window_x.value_or(0) + 1; }));
        });
    for (auto& t : threads) t.join();
    // Eight threads add one five times each, starting from an unset value that counts as 0, hence
    // 40. If the lock were let go between reading and writing, two threads could both read 7 and
    // both store 8, and the sum would fall short.
    EXPECT_EQ(read_settings()->ui.window_x, 40);  // no lost update

    auto bad = update_settings([](Settings& s) { s.ui.mode = "foo"; });
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("Settings validation failed:\nInvalid mode: 'foo'"));
    // The rejected change must not reach the file, which still has the default mode.
    EXPECT_EQ(read_settings()->ui.mode, "coding");
}

// Two large records, so a write takes long enough to be caught halfway.
std::pair<Settings, Settings> big_pair() {
    // Each language text is 4 << 20 = 4194304 bytes of one letter. The mode differs too, so the
    // two files also differ in length, and a mix of them equals neither.
    Settings a = Settings::defaults(), b = Settings::defaults();
    a.ui.code_language = std::string(4 << 20, 'a');
    b.ui.code_language = std::string(4 << 20, 'b');
    b.ui.mode = "system-design";
    return {a, b};
}

TEST_F(TempHomeTest, ConcurrentWritersNeverMix) {
    auto [a, b] = big_pair();
    const std::string text_a = a.to_pretty_json(), text_b = b.to_pretty_json();
    const fs::path file = settings_file(temp_home);
    // The file has to exist before the threads start, because the reader accepts nothing but one
    // of the two full texts.
    ASSERT_TRUE(persist_settings(a));
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    // `s` is captured by value because the loop variable changes and ends while the threads run;
    // the records it points to outlive the joins below.
    for (const Settings* s : {&a, &b})
        writers.emplace_back([&stop, s] {
            for (int k = 0; k < 6 && !stop; ++k) ASSERT_TRUE(persist_settings(*s));
        });
    int reads = 0;
    std::thread reader([&] {
        while (!stop) {
            std::string now = slurp(file);  // no lock: a plain reader sees whole files too
            EXPECT_TRUE(now == text_a || now == text_b) << "mixed or partial file of " << now.size() << " bytes";
            ++reads;
        }
    });
    for (auto& w : writers) w.join();
    // Set only after both writers are done, so the reader keeps looking for the whole time that
    // files are being replaced.
    stop = true;
    reader.join();
    // Guards against an empty success in which the reader never got to look at the file.
    EXPECT_GT(reads, 0);
    auto back = read_settings();
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == a || *back == b);
}

TEST_F(TempHomeTest, WriterKilledMidWriteLeavesOldOrNewFile) {
    auto [a, b] = big_pair();
    const fs::path file = settings_file(temp_home);
    const fs::path dir = temp_home.config_dir();
    ASSERT_TRUE(persist_settings(a));

    int caught_midway = 0;
    for (int round = 0; round < 3; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child writes `b` and `a` in turn until it is killed. It leaves through _exit so that
        // it never returns into the test framework or runs cleanup meant for the parent, such as
        // that of the shared temporary home.
        if (child == 0) {
            ::alarm(20);  // never outlive a failed parent
            for (int k = 0;; ++k)
                if (!persist_settings(k % 2 ? a : b)) ::_exit(3);
        }
        // Kill it as soon as a temporary file shows that a write is under way.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polls every 200 microseconds, since the temporary file exists only briefly; after ten
        // seconds the round goes on without having seen one.
        while (temp_files(dir).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // Looks again because the write may have finished since the loop ended.
        bool midway = !temp_files(dir).empty();
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Ending by a signal is expected; a normal exit with status 3 would mean that a save
        // failed in the child.
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped by itself, status " << status;
        caught_midway += midway;

        auto back = read_settings();
        ASSERT_TRUE(back) << back.error();
        EXPECT_TRUE(*back == a || *back == b) << "round " << round;
        // These must go before the next round, or its waiting loop would end at once on an old
        // file instead of a new write.
        for (const auto& t : temp_files(dir)) fs::remove(t);  // the killed writer's leftovers
    }
    // At least one of the three kills must have met a write under way, or the rounds above would
    // say little about interrupted writes.
    EXPECT_GT(caught_midway, 0);
}

}  // namespace
