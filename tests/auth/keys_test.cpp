#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "auth/keys.hpp"
#include "auth/provider_keys.hpp"
#include "models/selection.hpp"
#include "support/credential_store.hpp"
#include "support/log_capture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace auth;
using logx::Level;

constexpr const char* kNoClaude = "No Claude API key found. Add your own key in Settings, or subscribe for API access.";
constexpr const char* kNoOpenAI = "No OpenAI API key found. Add your own key in Settings, or subscribe for API access.";
constexpr const char* kClaudeContention =
    "resolve_claude_key_sync: SUBSCRIPTION_KEYS read lock contention \u2014 subscription key unavailable this call";

class KeysTest : public support::StoreTest {
protected:
    void TearDown() override {
        SUBSCRIPTION_KEYS.reset_for_tests();
        StoreTest::TearDown();
    }
    static void set_session(std::optional<std::string> openai, std::optional<std::string> claude) {
        ProviderKeysLock& holder = SUBSCRIPTION_KEYS.create();
        std::unique_lock lock(holder.mutex);
        holder.keys = ProviderKeys{std::move(openai), std::move(claude)};
    }
};

// Holds the session keys' write lock on another thread until released.
class HeldWriteLock {
public:
    explicit HeldWriteLock(ProviderKeysLock& holder) : holder_(holder) {
        thread_ = std::thread([this] {
            std::unique_lock w(holder_.mutex);
            std::unique_lock l(m_);
            held_ = true;
            cv_.notify_all();
            cv_.wait(l, [this] { return release_; });
            if (replacement_) holder_.keys = *replacement_;
        });
        std::unique_lock l(m_);
        cv_.wait(l, [this] { return held_; });
    }
    // Releases, after putting `keys` in place (as a session refresh would).
    void release(std::optional<ProviderKeys> keys = std::nullopt) {
        {
            std::lock_guard l(m_);
            replacement_ = std::move(keys);
            release_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    ~HeldWriteLock() { release(); }

private:
    ProviderKeysLock& holder_;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false;
    bool release_ = false;
    std::optional<ProviderKeys> replacement_;
};

std::string status_json() {
    auto s = get_key_status();
    return s ? codec::to_json(*s) : "error";
}

TEST_F(KeysTest, ResolutionTable) {
    struct Case {
        std::optional<std::string> own;
        bool holder;
        std::optional<std::string> session;
        std::optional<std::string> expect;
        size_t session_lines;
    };
    const Case cases[] = {
        {std::nullopt, false, std::nullopt, std::nullopt, 0},  // before start-up made the holder
        {std::nullopt, true, std::nullopt, std::nullopt, 0},
        {std::nullopt, true, "sess-claude", "sess-claude", 1},
        {"own-claude", true, "sess-claude", "own-claude", 0},  // own key first
        {"", true, "sess-claude", "", 0},                      // an own key stored as empty text
    };
    for (const auto& c : cases) {
        fs::remove_all(temp_home.config_dir());
        SUBSCRIPTION_KEYS.reset_for_tests();
        if (c.own) {
            ASSERT_TRUE(save_claude_api_key(*c.own));
        }
        if (c.holder) set_session(std::nullopt, c.session);
        support::LogCapture logs;
        auto key = resolve_claude_key_sync();
        if (c.expect) {
            ASSERT_TRUE(key) << key.error();
            EXPECT_EQ(*key, *c.expect);
        } else {
            ASSERT_FALSE(key);
            EXPECT_EQ(key.error(), kNoClaude);
        }
        EXPECT_EQ(logs.count(Level::Debug, "Using subscription Claude key"), c.session_lines);
        EXPECT_EQ(logs.count(Level::Warn, ""), 0u);
        auto available = get_claude_api_key();
        EXPECT_EQ(available.has_value(), c.expect.has_value());
        if (available) EXPECT_TRUE(*available);
        else EXPECT_EQ(available.error(), kNoClaude);
    }
}

TEST_F(KeysTest, OpenAIResolutionUsesItsOwnSources) {
    EXPECT_EQ(resolve_openai_key_sync().error(), kNoOpenAI);
    EXPECT_EQ(get_api_key().error(), kNoOpenAI);
    ::setenv("OPENAI_API_KEY", "env-openai", 1);
    EXPECT_EQ(resolve_openai_key_sync(), "env-openai");
    EXPECT_EQ(status_json(), R"({"openai":{"source":"byok"},"claude":{"source":"none"}})");
    ::unsetenv("OPENAI_API_KEY");
    set_session("sess-openai", std::nullopt);
    support::LogCapture logs;
    EXPECT_EQ(resolve_openai_key_sync(), "sess-openai");
    EXPECT_EQ(logs.count(Level::Debug, "Using subscription OpenAI key"), 1u);
    EXPECT_EQ(get_api_key(), true);
}

TEST_F(KeysTest, HeldWriteLockGivesTheErrorAndOneWarningThenTheNewKey) {
    ProviderKeysLock& holder = SUBSCRIPTION_KEYS.create();
    support::LogCapture logs;
    {
        HeldWriteLock writer(holder);
        auto key = resolve_claude_key_sync();
        ASSERT_FALSE(key);
        EXPECT_EQ(key.error(), kNoClaude);
        EXPECT_EQ(logs.count(Level::Warn, kClaudeContention), 1u);
        EXPECT_EQ(logs.count(Level::Warn, ""), 1u);
        // the status answer treats the session keys as absent, without a line
        EXPECT_EQ(status_json(), R"({"openai":{"source":"none"},"claude":{"source":"none"}})");
        EXPECT_EQ(logs.count(Level::Warn, ""), 1u);
        writer.release(ProviderKeys{std::nullopt, "sess-new"});
    }
    EXPECT_EQ(resolve_claude_key_sync(), "sess-new");
    EXPECT_EQ(logs.count(Level::Warn, ""), 1u);
}

TEST_F(KeysTest, KeyStatusTable) {
    EXPECT_EQ(status_json(), R"({"openai":{"source":"none"},"claude":{"source":"none"}})");
    set_session("sess-openai", "sess-claude");
    EXPECT_EQ(status_json(), R"({"openai":{"source":"subscription"},"claude":{"source":"subscription"}})");
    ASSERT_TRUE(save_api_key(""));
    EXPECT_EQ(status_json(), R"({"openai":{"source":"byok"},"claude":{"source":"subscription"}})");
    ::setenv("ANTHROPIC_API_KEY", "env-claude", 1);
    EXPECT_EQ(status_json(), R"({"openai":{"source":"byok"},"claude":{"source":"byok"}})");
}

TEST_F(KeysTest, RemoveByokKey) {
    for (const char* wrong : {"Claude", "OpenAI", "", "anthropic", "openai "}) {
        auto r = remove_byok_key(wrong);
        ASSERT_FALSE(r) << wrong;
        EXPECT_EQ(r.error(), fmt::format("Unknown provider: {}. Expected 'openai' or 'claude'.", wrong));
    }
    // nothing stored: succeeds and answers the status
    auto none = remove_byok_key("claude");
    ASSERT_TRUE(none);
    EXPECT_EQ(codec::to_json(*none), R"({"openai":{"source":"none"},"claude":{"source":"none"}})");

    ASSERT_TRUE(save_api_key("own-openai"));
    ASSERT_TRUE(save_claude_api_key("own-claude"));
    set_session("sess-openai", std::nullopt);
    auto after = remove_byok_key("openai");
    ASSERT_TRUE(after);
    EXPECT_EQ(codec::to_json(*after), R"({"openai":{"source":"subscription"},"claude":{"source":"byok"}})");
    EXPECT_FALSE(credentials::get_openai_key());
    EXPECT_EQ(credentials::get_claude_key(), "own-claude");
}

TEST_F(KeysTest, SaveAndDeleteCommands) {
    ASSERT_TRUE(save_api_key(" sk-spaced "));
    EXPECT_EQ(credentials::get_openai_key(), " sk-spaced ");
    EXPECT_TRUE(delete_api_key());
    EXPECT_TRUE(delete_api_key());  // nothing stored: still null
    EXPECT_TRUE(delete_claude_api_key());

    temp_home.remove_home();
    auto failed = save_claude_api_key("k");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Failed to save Claude API key: Failed to determine config directory");
    EXPECT_EQ(save_api_key("k").error(), "Failed to save API key: Failed to determine config directory");
}

TEST_F(KeysTest, InstalledResolversServeTheModelCatalogue) {
    install_key_resolvers();
    ASSERT_TRUE(save_claude_api_key("own-claude"));
    EXPECT_EQ(models::resolve_key(models::Provider::Anthropic), "own-claude");
    EXPECT_EQ(models::get_api_key_for_model("claude-sonnet-4-5"), "own-claude");
    EXPECT_EQ(models::resolve_key(models::Provider::OpenAI).error(), kNoOpenAI);
    EXPECT_EQ(models::get_api_key_for_model("gpt-5.4"), std::nullopt);
}

// A recognisable fake key through every path: no log line and no error
// text may carry it.
TEST_F(KeysTest, AFakeKeyNeverReachesALogLineOrAnErrorText) {
    const std::string fake = "sk-ant-api03-LEAKCHECK-Zx9Qw7";
    support::LogCapture logs("debug");
    std::vector<std::string> texts;
    auto note = [&](const auto& r) {
        if constexpr (requires { r.message; }) texts.push_back(r.message);
        else if (!r) texts.push_back(r.error());
    };
    for (bool shared_store : {false, true}) {
        if (shared_store) use_shared_store();
        note(save_api_key(fake));
        note(save_claude_api_key(fake));
        note(credentials::save_openai_key(fake));
        note(credentials::get_openai_key());
        note(resolve_claude_key_sync());
        note(get_api_key());
        note(get_key_status());
        texts.push_back(credentials::get_storage_status());
        note(credentials::save_refresh_token(fake));
        note(credentials::get_refresh_token());
        note(credentials::save_auth_cache(fake, fake));
        note(credentials::get_auth_cache());
        note(remove_byok_key("openai"));
        note(remove_byok_key(fake.substr(0, 3)));
        note(delete_claude_api_key());
        note(credentials::delete_refresh_token());
        note(credentials::clear_auth_cache());
    }
    credentials::set_keyring_factory_for_tests(nullptr);

    // an unreadable file: moved aside, then the key saved
    std::ofstream(temp_home.config_dir() / ".credentials.enc") << "{\"broken\": \"" << fake << "\"";
    note(save_claude_api_key(fake));
    fs::remove(temp_home.config_dir() / ".credentials.salt");
    note(resolve_claude_key_sync());
    note(save_api_key(fake));

    // the environment and the session
    fs::remove_all(temp_home.config_dir());
    ::setenv("ANTHROPIC_API_KEY", fake.c_str(), 1);
    note(resolve_claude_key_sync());
    ::unsetenv("ANTHROPIC_API_KEY");
    set_session(fake, fake);
    note(resolve_claude_key_sync());
    note(resolve_openai_key_sync());
    note(get_key_status());
    {
        HeldWriteLock writer(*SUBSCRIPTION_KEYS.get());
        note(resolve_claude_key_sync());
    }

    ASSERT_GT(logs.lines().size(), 20u);  // the paths did log
    for (const auto& line : logs.lines()) EXPECT_EQ(line.message.find("LEAKCHECK"), std::string::npos) << line.message;
    for (const auto& t : texts) EXPECT_EQ(t.find("LEAKCHECK"), std::string::npos) << t;
}

}  // namespace
