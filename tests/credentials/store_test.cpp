#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

#include "credentials/store.hpp"
#include "support/credential_store.hpp"
#include "support/log_capture.hpp"
#include "util/file.hpp"

namespace {

namespace fs = std::filesystem;
using namespace credentials;
using support::StoreTest;
using logx::Level;

// What a getter needs to know of one provider.
struct Side {
    const char* name;
    std::expected<std::string, std::string> (*get)();
    CredentialResult (*save)(const std::string&);
    CredentialResult (*del)();
    std::optional<std::string> StoredCredentials::*member;
    const char* env;
    const char* not_found;
    const char* deleted;
    const char* none_stored;
};

const Side kSides[] = {
    {"OpenAI", &get_openai_key, &save_openai_key, &delete_openai_key, &StoredCredentials::openai_api_key,
     "OPENAI_API_KEY", "No OpenAI API key found. Save one in Settings or set OPENAI_API_KEY environment variable.",
     "API key deleted from: encrypted_file", "No API key was stored"},
    {"Claude", &get_claude_key, &save_claude_key, &delete_claude_key, &StoredCredentials::claude_api_key,
     "ANTHROPIC_API_KEY",
     "No Claude API key found. Save one in Settings or set ANTHROPIC_API_KEY environment variable.",
     "Claude API key deleted from: encrypted_file", "No Claude API key was stored"},
};

TEST_F(StoreTest, LookUpOrderTable) {
    struct Case {
        std::optional<std::string> in_file;
        std::optional<std::string> in_env;
        std::optional<std::string> expect;  // nothing: not found
        bool env_line;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, false},
        {std::nullopt, "env-key", "env-key", true},
        {std::nullopt, "", std::nullopt, false},        // empty variable ignored
        {"file-key", "env-key", "file-key", false},     // file beats environment
        {"", "env-key", "", false},                     // a key stored as empty text
    };
    for (const Side& side : kSides) {
        for (const auto& c : cases) {
            fs::remove_all(temp_home.config_dir());
            if (c.in_file) {
                StoredCredentials r;
                r.*side.member = *c.in_file;
                store(r);
            }
            support::setenv_opt(side.env, c.in_env);
            support::LogCapture logs;
            auto key = side.get();
            if (c.expect) {
                ASSERT_TRUE(key) << side.name << ": " << key.error();
                EXPECT_EQ(*key, *c.expect);
            } else {
                ASSERT_FALSE(key);
                EXPECT_EQ(key.error(), side.not_found);
            }
            EXPECT_EQ(logs.count(Level::Info, fmt::format("Using {} from environment variable", side.env)),
                      c.env_line ? 1u : 0u)
                << side.name;
            EXPECT_EQ(logs.count(Level::Debug, "from encrypted file"), c.in_file ? 1u : 0u);
            ::unsetenv(side.env);
        }
    }
}

TEST_F(StoreTest, UnreadableFileFallsBackToTheEnvironment) {
    fs::create_directories(temp_home.config_dir());
    std::ofstream(temp_home.config_dir() / ".credentials.enc") << "{broken";
    ::setenv("ANTHROPIC_API_KEY", "env-claude", 1);
    EXPECT_EQ(get_claude_key(), "env-claude");
    EXPECT_FALSE(get_openai_key());
    // a getter never moves or rewrites the file
    EXPECT_EQ(*util::read_file(temp_home.config_dir() / ".credentials.enc"), "{broken");
}

// The main road looks up both providers' keys (and the session its token)
// one after the other: Argon2 ran once, when the file was written.
TEST_F(StoreTest, LookUpsInARowRunArgonNoMore) {
    StoredCredentials r;
    r.refresh_token = "rt-1";
    r.cached_user_email = "a@example.com";
    r.cached_last_verified = "2026-01-01T00:00:00Z";
    store(r);
    const size_t before = key_derivations();
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(get_claude_key());
        EXPECT_FALSE(get_openai_key());
        EXPECT_EQ(get_refresh_token(), "rt-1");
        EXPECT_TRUE(get_auth_cache());
    }
    EXPECT_EQ(key_derivations() - before, 0u);
}

TEST_F(StoreTest, BuiltInStoreNeverKeepsAKeyAndTheFileDecides) {
    support::LogCapture logs;
    auto r = save_openai_key("sk-abc");
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.message, "API key saved securely");
    EXPECT_EQ(r.location, "encrypted_file");
    EXPECT_EQ(logs.count(Level::Debug, "Keychain save failed (not critical): Keychain verification failed: No "
                                       "matching entry found in secure storage"),
              1u);
    EXPECT_EQ(logs.count(Level::Debug, "save_openai_key called, key length: 6"), 1u);
    EXPECT_EQ(logs.count(Level::Debug, "Verified: key can be read back from encrypted file"), 1u);
    EXPECT_EQ(logs.count(Level::Error, ""), 0u);

    auto c = save_claude_key("sk-ant-xyz");
    EXPECT_TRUE(c.success);
    EXPECT_EQ(c.message, "Claude API key saved securely");
    EXPECT_EQ(get_claude_key(), "sk-ant-xyz");
    EXPECT_EQ(logs.count(Level::Debug, "Retrieved Claude API key from keychain"), 0u);
}

TEST_F(StoreTest, AWorkingStoreIsAskedFirstAndDeletedFromToo) {
    use_shared_store();
    support::LogCapture logs;
    ASSERT_TRUE(save_claude_key("sk-ant-both").success);
    EXPECT_EQ(logs.count(Level::Debug, "Claude API key also saved to OS keychain"), 1u);
    StoredCredentials r = stored();
    r.claude_api_key = "sk-ant-file-only";
    store(r);
    EXPECT_EQ(get_claude_key(), "sk-ant-both");
    EXPECT_EQ(logs.count(Level::Debug, "Retrieved Claude API key from keychain"), 1u);
    auto d = delete_claude_key();
    EXPECT_TRUE(d.success);
    EXPECT_EQ(d.message, "Claude API key deleted from: keychain, encrypted_file");
    EXPECT_EQ(d.location, "all");
    EXPECT_FALSE(get_claude_key());
}

TEST_F(StoreTest, SaversKeepTheOtherMembers) {
    ASSERT_TRUE(save_refresh_token("rt-1").success);
    ASSERT_TRUE(save_auth_cache("a@example.com", "2026-01-01T00:00:00Z"));
    ASSERT_TRUE(save_claude_key("sk-ant-1").success);
    ASSERT_TRUE(save_openai_key("sk-1").success);
    StoredCredentials want{"sk-1", "sk-ant-1", "rt-1", "a@example.com", "2026-01-01T00:00:00Z"};
    EXPECT_EQ(stored(), want);

    ASSERT_TRUE(save_openai_key("sk-2").success);
    want.openai_api_key = "sk-2";
    EXPECT_EQ(stored(), want);
    ASSERT_TRUE(delete_refresh_token().success);
    want.refresh_token.reset();
    EXPECT_EQ(stored(), want);
    ASSERT_TRUE(clear_auth_cache());
    want.cached_user_email.reset();
    want.cached_last_verified.reset();
    EXPECT_EQ(stored(), want);
}

TEST_F(StoreTest, SaveKeepsTheTextUnchanged) {
    ASSERT_TRUE(save_openai_key("  sk-with-spaces \n").success);
    EXPECT_EQ(get_openai_key(), "  sk-with-spaces \n");
}

TEST_F(StoreTest, DeletingTwiceTable) {
    for (const Side& side : kSides) {
        ASSERT_TRUE(side.save("k-" + std::string(side.name)).success);
        ASSERT_TRUE(save_refresh_token("rt").success);
        auto first = side.del();
        EXPECT_TRUE(first.success);
        EXPECT_EQ(first.message, side.deleted);
        EXPECT_EQ(first.location, "all");
        struct stat before{};
        ::stat((temp_home.config_dir() / ".credentials.enc").c_str(), &before);
        auto second = side.del();
        EXPECT_TRUE(second.success);
        EXPECT_EQ(second.message, side.none_stored);
        EXPECT_EQ(second.location, "none");
        struct stat after{};
        ::stat((temp_home.config_dir() / ".credentials.enc").c_str(), &after);
        EXPECT_EQ(before.st_ino, after.st_ino) << "nothing to delete: nothing written";
        EXPECT_EQ(stored().refresh_token, "rt");
    }
    // and with no file at all
    fs::remove_all(temp_home.config_dir());
    EXPECT_EQ(delete_openai_key().message, "No API key was stored");
    EXPECT_FALSE(fs::exists(temp_home.config_dir()));
}

TEST_F(StoreTest, RefreshTokenAndAuthCache) {
    EXPECT_EQ(get_refresh_token().error(), "No refresh token found");
    EXPECT_EQ(delete_refresh_token().message, "No refresh token was stored");
    EXPECT_FALSE(fs::exists(temp_home.config_dir()));

    auto saved = save_refresh_token("rt-secret");
    EXPECT_TRUE(saved.success);
    EXPECT_EQ(saved.message, "Refresh token saved securely");
    EXPECT_EQ(saved.location, "encrypted_file");
    EXPECT_EQ(get_refresh_token(), "rt-secret");
    auto gone = delete_refresh_token();
    EXPECT_EQ(gone.message, "Refresh token deleted");
    EXPECT_EQ(gone.location, "encrypted_file");
    EXPECT_EQ(delete_refresh_token().message, "No refresh token was stored");

    EXPECT_EQ(get_auth_cache().error(), "No auth cache found");
    StoredCredentials half;
    half.cached_user_email = "a@example.com";
    store(half);
    EXPECT_EQ(get_auth_cache().error(), "No auth cache found");
    ASSERT_TRUE(save_auth_cache("b@example.com", "2026-02-03T04:05:06+00:00"));
    EXPECT_EQ(get_auth_cache(), (std::pair<std::string, std::string>{"b@example.com", "2026-02-03T04:05:06+00:00"}));
    ASSERT_TRUE(clear_auth_cache());
    EXPECT_EQ(get_auth_cache().error(), "No auth cache found");
}

TEST_F(StoreTest, UnreadableFileFailsTheCacheReadAndClearSucceedsWithoutWriting) {
    fs::create_directories(temp_home.config_dir());
    std::ofstream(temp_home.config_dir() / ".credentials.enc") << R"({"version": 7, "nonce": "", "ciphertext": ""})";
    EXPECT_EQ(get_auth_cache().error(), "Unsupported credentials file version: 7");
    EXPECT_TRUE(clear_auth_cache());
    EXPECT_TRUE(delete_refresh_token().success);
    EXPECT_EQ(delete_claude_key().message, "No Claude API key was stored");
    EXPECT_EQ(*util::read_file(temp_home.config_dir() / ".credentials.enc"),
              R"({"version": 7, "nonce": "", "ciphertext": ""})");
}

TEST_F(StoreTest, SaverMovesAnUnreadableFileAsideAndStillStoresItsMember) {
    // Ways a file becomes unreadable: damaged, another version, a lost salt.
    const std::string damaged = "{not json";
    const std::string other_version = R"({"version": 2, "nonce": "", "ciphertext": ""})";
    for (int which = 0; which < 3; ++which) {
        fs::remove_all(temp_home.config_dir());
        fs::path dir = temp_home.config_dir();
        std::string old;
        if (which == 0 || which == 1) {
            fs::create_directories(dir);
            old = which == 0 ? damaged : other_version;
            std::ofstream(dir / ".credentials.enc") << old;
        } else {
            ASSERT_TRUE(save_openai_key("sk-old").success);
            old = *util::read_file(dir / ".credentials.enc");
            fs::remove(dir / ".credentials.salt");
        }
        support::LogCapture logs;
        auto r = save_claude_key("sk-ant-new");
        ASSERT_TRUE(r.success) << which << ": " << r.message;
        EXPECT_EQ(stored(), (StoredCredentials{std::nullopt, "sk-ant-new", std::nullopt, std::nullopt, std::nullopt}));
        EXPECT_EQ(logs.count(Level::Debug, "No existing credentials file ("), 1u);
        EXPECT_EQ(logs.count(Level::Warn, "Unreadable credentials file kept as"), 1u);

        int aside = 0;
        for (const auto& e : fs::directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            if (!name.starts_with(".credentials.enc.unreadable-")) continue;
            ++aside;
            EXPECT_EQ(*util::read_file(e.path()), old);
            struct stat st{};
            ::stat(e.path().c_str(), &st);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
        EXPECT_EQ(aside, 1) << which;
    }
}

// The salt replaced by a folder fails the read and then the write: the file
// that went aside for the write comes back, and every stored member with it.
TEST_F(StoreTest, AFailedSaveOverAnUnreadableFileChangesNothing) {
    const StoredCredentials all{"sk-1", "sk-ant-1", "rt-1", "a@example.com", "2026-01-01T00:00:00Z"};
    store(all);
    const fs::path dir = temp_home.config_dir();
    const std::string file = *util::read_file(dir / ".credentials.enc");
    const std::string salt = *util::read_file(dir / ".credentials.salt");
    fs::remove(dir / ".credentials.salt");
    fs::create_directory(dir / ".credentials.salt");

    struct Saver {
        const char* name;
        std::function<std::optional<std::string>()> save;  // the error, if any
    };
    const Saver savers[] = {
        {"key", [] { auto r = save_openai_key("sk-2"); return r.success ? std::nullopt : std::optional(r.message); }},
        {"token", [] { auto r = save_refresh_token("rt-2"); return r.success ? std::nullopt : std::optional(r.message); }},
        {"cache", [] { auto r = save_auth_cache("b@example.com", "t"); return r ? std::nullopt : std::optional(r.error()); }},
    };
    for (const auto& saver : savers) {
        auto error = saver.save();
        ASSERT_TRUE(error) << saver.name;
        EXPECT_NE(error->find("Failed to read salt file"), std::string::npos) << *error;
        EXPECT_EQ(*util::read_file(dir / ".credentials.enc"), file) << saver.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2) << saver.name;
    }
    fs::remove(dir / ".credentials.salt");
    std::ofstream(dir / ".credentials.salt") << salt;
    EXPECT_EQ(stored(), all);
}

// A save killed before its rename left a complete copy of the old record
// (a key since replaced): the next save removes it.
TEST_F(StoreTest, ASaveRemovesTheCopyAKilledSaveLeft) {
    ASSERT_TRUE(save_openai_key("sk-replaced").success);
    const fs::path dir = temp_home.config_dir();
    fs::copy_file(dir / ".credentials.enc", dir / "..credentials.enc.tmp-0123456789ab");
    ASSERT_TRUE(save_openai_key("sk-new").success);
    EXPECT_FALSE(fs::exists(dir / "..credentials.enc.tmp-0123456789ab"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(StoreTest, ConcurrentReadChangeWritesLoseNothing) {
    std::thread a([] { EXPECT_TRUE(save_openai_key("sk-a").success); });
    std::thread b([] { EXPECT_TRUE(save_claude_key("sk-ant-b").success); });
    std::thread c([] { EXPECT_TRUE(save_refresh_token("rt-c").success); });
    std::thread d([] { EXPECT_TRUE(save_auth_cache("d@example.com", "t")); });
    a.join();
    b.join();
    c.join();
    d.join();
    EXPECT_EQ(stored(), (StoredCredentials{"sk-a", "sk-ant-b", "rt-c", "d@example.com", "t"}));
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(temp_home.config_dir())) ++files;
    EXPECT_EQ(files, 2);
}

TEST_F(StoreTest, NoConfigDirectory) {
    temp_home.remove_home();
    auto r = save_openai_key("sk-x");
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message, "Failed to save API key: Failed to determine config directory");
    EXPECT_EQ(r.location, "none");
    EXPECT_EQ(save_claude_key("sk-x").message, "Failed to save Claude API key: Failed to determine config directory");
    EXPECT_EQ(save_refresh_token("rt").message, "Failed to save refresh token: Failed to determine config directory");
    EXPECT_EQ(get_auth_cache().error(), "Failed to determine config directory");
    EXPECT_TRUE(delete_openai_key().success);

    ::setenv("ANTHROPIC_API_KEY", "env-claude", 1);
    EXPECT_EQ(get_storage_status(),
              "Keychain: unavailable\nConfig dir: error: Failed to determine config directory\n"
              "OpenAI key: not set\nClaude key: configured");
}

TEST_F(StoreTest, StorageReport) {
    EXPECT_EQ(get_storage_status(), fmt::format("Keychain: unavailable\nConfig dir: {}\nOpenAI key: not set\n"
                                                "Claude key: not set",
                                                temp_home.config_dir().string()));
    ASSERT_TRUE(save_openai_key("sk-1").success);
    EXPECT_EQ(get_credential_storage_status(),
              fmt::format("Keychain: unavailable\nConfig dir: {}\nOpenAI key: configured\nClaude key: not set",
                          temp_home.config_dir().string()));
    use_shared_store();
    EXPECT_TRUE(get_storage_status().starts_with("Keychain: available\n"));
    EXPECT_TRUE(support::SharedStore::secrets().empty());  // the probe cleans up
}

}  // namespace
