#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "credentials/file.hpp"
#include "support/files.hpp"
#include "support/missing_tool.hpp"
#include "support/temp_home.hpp"
#include "util/base64.hpp"

namespace {

namespace fs = std::filesystem;
using support::slurp;
using support::put;
using namespace credentials;

const fs::path kFixtures = fs::path(TALLOWMERE_SOURCE_DIR) / "tests/credentials/fixtures";
const fs::path kFixtureTool = fs::path(TALLOWMERE_SOURCE_DIR) / "tests/credentials/credentials_fixture.py";
constexpr const char* kDecryptError = "Failed to decrypt credentials (key may have changed)";

unsigned mode_of(const fs::path& p) {
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

std::string hex(const uint8_t* p, size_t n) {
    std::string out;
    for (size_t k = 0; k < n; ++k) out += fmt::format("{:02x}", p[k]);
    return out;
}

StoredCredentials sample() {
    return {"sk-openai-1", "sk-ant-2", "rt-3", "a@example.com", "2026-01-01T00:00:00Z"};
}

// Runs the independent Python reader; nothing when it is not available.
std::optional<std::pair<int, std::string>> python_decrypt(const fs::path& dir, const std::string& key_text) {
    if (::access("/usr/bin/python3", X_OK) != 0) return std::nullopt;
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl("/usr/bin/python3", "python3", kFixtureTool.c_str(), "decrypt", dir.c_str(), key_text.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return std::pair{WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class CredentialFileTest : public support::TempHomeTest {
protected:
    void SetUp() override {
        auto c = current_context();
        ASSERT_TRUE(c) << c.error();
        ctx = *c;
    }
    // The known-answer fixture copied into the configuration folder, read
    // under the fixture's own key text.
    FileContext install_fixture(std::string_view enc = "kat.enc") {
        put(ctx.dir / kSaltFileName, slurp(kFixtures / "kat.salt"));
        put(ctx.dir / kCredentialsFileName, slurp(kFixtures / enc));
        return FileContext{ctx.dir, slurp(kFixtures / "kat.keytext")};
    }
    FileContext ctx;
};

// ---------------------------------------------------------------- known answers

TEST_F(CredentialFileTest, ReadsTheIndependentlyMadeFixture) {
    FileContext kat = install_fixture();
    auto salt = get_or_create_salt_internal(kat);
    ASSERT_TRUE(salt) << salt.error();
    auto key = derive_encryption_key_internal(*salt, kat);
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(hex(key->bytes.data(), key->bytes.size()), slurp(kFixtures / "kat.key.hex"));

    auto record = read_encrypted_credentials_internal(kat);
    ASSERT_TRUE(record) << record.error();
    auto expected = codec::from_json<StoredCredentials>(slurp(kFixtures / "kat.plain.json"));
    ASSERT_TRUE(expected);
    EXPECT_EQ(*record, *expected);
    EXPECT_EQ(record->openai_api_key, "sk-fixture-openai-\u00e9");
    EXPECT_FALSE(record->claude_api_key);
}

TEST_F(CredentialFileTest, IndependentReaderDecryptsWhatWeWrite) {
    const std::pair<StoredCredentials, std::string> cases[] = {
        {sample(),
         R"({"openai_api_key":"sk-openai-1","claude_api_key":"sk-ant-2","refresh_token":"rt-3",)"
         R"("cached_user_email":"a@example.com","cached_last_verified":"2026-01-01T00:00:00Z"})"},
        {StoredCredentials{std::nullopt, "only-claude", std::nullopt, std::nullopt, std::nullopt},
         R"({"openai_api_key":null,"claude_api_key":"only-claude","refresh_token":null,)"
         R"("cached_user_email":null,"cached_last_verified":null})"},
    };
    for (const auto& [record, plain] : cases) {
        ASSERT_TRUE(write_encrypted_credentials_internal(record, ctx));
        auto out = python_decrypt(ctx.dir, ctx.key_text);
        if (!out) SKIP_WITHOUT_TOOL() << "no /usr/bin/python3";
        ASSERT_EQ(out->first, 0) << "independent reader failed (python3-argon2, python3-cryptography?)";
        EXPECT_EQ(out->second, plain);
    }
}

TEST_F(CredentialFileTest, EnvelopeLayoutIsPrettyJsonWithoutFinalLineEnd) {
    ASSERT_TRUE(write_encrypted_credentials_internal(sample(), ctx));
    std::string text = slurp(ctx.dir / kCredentialsFileName);
    ASSERT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"nonce\": \"")) << text;
    EXPECT_TRUE(text.ends_with("\"\n}"));
    auto env = codec::from_json<EncryptedFile>(text);
    ASSERT_TRUE(env);
    EXPECT_EQ(env->nonce.size(), 16u);
    // compact plaintext of 5 members + 16-byte tag
    EXPECT_EQ(util::base64_decode(env->ciphertext)->size(), codec::to_json(sample()).size() + kTagLen);
}

// ---------------------------------------------------------------- first use

TEST_F(CredentialFileTest, ReadCreatesNothingAndFirstWriteCreatesBothFilesOwnerOnly) {
    auto empty = read_encrypted_credentials_internal(ctx);
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(*empty, StoredCredentials{});
    EXPECT_FALSE(fs::exists(ctx.dir));

    mode_t old = ::umask(0);  // the files must not depend on the umask
    auto written = write_encrypted_credentials_internal(sample(), ctx);
    ::umask(old);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(names_in(ctx.dir), (std::set<std::string>{".credentials.enc", ".credentials.salt"}));
    EXPECT_EQ(slurp(ctx.dir / kSaltFileName).size(), 44u);
    EXPECT_EQ(mode_of(ctx.dir / kSaltFileName), 0600u);
    EXPECT_EQ(mode_of(ctx.dir / kCredentialsFileName), 0600u);
    EXPECT_EQ(read_encrypted_credentials_internal(ctx), sample());
}

TEST_F(CredentialFileTest, TwoWritesOfOneRecordDifferInNonceAndCiphertext) {
    ASSERT_TRUE(write_encrypted_credentials_internal(sample(), ctx));
    std::string salt = slurp(ctx.dir / kSaltFileName);
    auto first = codec::from_json<EncryptedFile>(slurp(ctx.dir / kCredentialsFileName));
    ASSERT_TRUE(write_encrypted_credentials_internal(sample(), ctx));
    auto second = codec::from_json<EncryptedFile>(slurp(ctx.dir / kCredentialsFileName));
    EXPECT_NE(first->nonce, second->nonce);
    EXPECT_NE(first->ciphertext, second->ciphertext);
    EXPECT_EQ(slurp(ctx.dir / kSaltFileName), salt);  // the salt is only read once made
}

// ---------------------------------------------------------------- salt file

TEST_F(CredentialFileTest, SaltFileTable) {
    std::string good = slurp(kFixtures / "kat.salt");
    const std::pair<std::string, std::string> cases[] = {
        {good, ""},
        {good + "\n", ""},
        {"  " + good + " \r\n", ""},
        {util::base64_encode(std::string(31, 'x')), "Invalid salt length"},
        {util::base64_encode(std::string(33, 'x')), "Invalid salt length"},
        {good.substr(0, 43), "Failed to decode salt: Invalid input length: 43"},
        {"not base64 at all!!!", "Failed to decode salt: Invalid symbol 32, offset 3."},
        {"\xff\xfe", "Failed to read salt file: stream did not contain valid UTF-8"},
    };
    for (const auto& [text, error] : cases) {
        put(ctx.dir / kSaltFileName, text);
        auto salt = get_or_create_salt_internal(ctx);
        if (error.empty()) {
            ASSERT_TRUE(salt) << salt.error();
            EXPECT_EQ(util::base64_encode(std::span<const uint8_t>(salt->bytes)), good);
        } else {
            ASSERT_FALSE(salt) << text;
            EXPECT_EQ(salt.error(), error);
        }
    }
}

TEST_F(CredentialFileTest, ConcurrentFirstWritesInSeveralProcessesShareOneSalt) {
    constexpr int kChildren = 6;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<std::pair<pid_t, int>> kids;
    for (int k = 0; k < kChildren; ++k) {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            char c;
            (void)::read(go[0], &c, 1);  // all start together when the pipe closes
            auto salt = get_or_create_salt_internal(ctx);
            std::string text = salt ? util::base64_encode(std::span<const uint8_t>(salt->bytes)) : "error";
            (void)::write(out[1], text.data(), text.size());
            ::_exit(0);
        }
        ::close(out[1]);
        kids.emplace_back(pid, out[0]);
    }
    ::close(go[0]);
    ::close(go[1]);
    std::set<std::string> salts;
    for (auto [pid, fd] : kids) {
        std::string text;
        char buf[128];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
        ::close(fd);
        ::waitpid(pid, nullptr, 0);
        salts.insert(text);
    }
    ASSERT_EQ(salts.size(), 1u);
    EXPECT_EQ(*salts.begin(), slurp(ctx.dir / kSaltFileName));
    EXPECT_EQ(names_in(ctx.dir), std::set<std::string>{".credentials.salt"});  // no temporary left
}

// A salt creation killed between linking its temporary into place and
// removing it leaves a second name of the salt: the next credential write
// removes it (a temporary some writer still holds stays).
TEST_F(CredentialFileTest, TheNextWriteRemovesASaltTemporaryLeftByAKilledCreation) {
    ASSERT_TRUE(get_or_create_salt_internal(ctx));
    const fs::path left = ctx.dir / "..credentials.salt.tmp-0123456789ab";
    const fs::path held = ctx.dir / "..credentials.salt.tmp-abcdefabcdef";
    ASSERT_EQ(::link((ctx.dir / kSaltFileName).c_str(), left.c_str()), 0);
    put(held, "in use");
    int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    ASSERT_TRUE(write_encrypted_credentials_internal(StoredCredentials{}, ctx));
    ::close(fd);
    EXPECT_EQ(names_in(ctx.dir),
              (std::set<std::string>{".credentials.enc", ".credentials.salt", "..credentials.salt.tmp-abcdefabcdef"}));
}

// ---------------------------------------------------------------- envelope checks

TEST_F(CredentialFileTest, EnvelopeVersionAndMemberTable) {
    std::string kat = slurp(kFixtures / "kat.enc");
    auto env = codec::from_json<EncryptedFile>(kat);
    ASSERT_TRUE(env);
    auto with = [&](std::string_view version_text, bool nonce = true, std::string_view extra = "") {
        std::string out = fmt::format(R"({{"version": {}, )", version_text);
        if (nonce) out += fmt::format(R"("nonce": "{}", )", env->nonce);
        return out + fmt::format(R"({}"ciphertext": "{}"}})", extra, env->ciphertext);
    };
    struct Case {
        std::string text;
        std::string error_prefix;  // empty: reads fine
        bool salt_created;
    };
    const Case cases[] = {
        {with("2"), "Unsupported credentials file version: 2", false},
        {with("-1"), "Failed to parse credentials file: invalid value: integer `-1`, expected u32", false},
        {with("1.5"), "Failed to parse credentials file: invalid type: floating point", false},
        {with("1", false), "Failed to parse credentials file: missing field `nonce`", false},
        {with("1", true, R"("nonce": "x", )"), "Failed to parse credentials file: duplicate field `nonce`", false},
        {"[1, \"a\", \"b\"]", "Failed to parse credentials file: invalid type: sequence", false},
        {"?", "Failed to parse credentials file: expected value at line 1 column 1", false},
        {with("1", true, R"("comment": [1, 2], )"), "", true},
    };
    FileContext kat_ctx{ctx.dir, slurp(kFixtures / "kat.keytext")};
    for (const auto& c : cases) {
        fs::remove_all(ctx.dir);
        put(ctx.dir / kCredentialsFileName, c.text);
        if (c.salt_created) put(ctx.dir / kSaltFileName, slurp(kFixtures / "kat.salt"));
        auto r = read_encrypted_credentials_internal(kat_ctx);
        if (c.error_prefix.empty()) {
            EXPECT_TRUE(r) << c.text << ": " << r.error();
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_TRUE(r.error().starts_with(c.error_prefix)) << r.error();
            EXPECT_EQ(fs::exists(ctx.dir / kSaltFileName), c.salt_created) << c.text;
        }
    }
}

TEST_F(CredentialFileTest, TamperedOrMalformedCiphertextAndNonceTable) {
    std::string kat = slurp(kFixtures / "kat.enc");
    auto env = *codec::from_json<EncryptedFile>(kat);
    std::string flipped = env.ciphertext;
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    auto b64 = [](std::string_view s) { return util::base64_encode(s); };
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {env.nonce, flipped, kDecryptError},
        {env.nonce, "", kDecryptError},
        {env.nonce, b64("short"), kDecryptError},                // below the tag length
        {env.nonce, b64(std::string(16, '\0')), kDecryptError},  // a tag and nothing else
        {b64(std::string(11, 'n')), env.ciphertext, "Invalid nonce length: 11 bytes, expected 12"},
        {b64(std::string(13, 'n')), env.ciphertext, "Invalid nonce length: 13 bytes, expected 12"},
        {"", env.ciphertext, "Invalid nonce length: 0 bytes, expected 12"},
        {"oKGio6Slpqeoqaqr\n", env.ciphertext, "Failed to decode nonce: Invalid symbol 10, offset 16."},
        {env.nonce, "ab@d" + env.ciphertext, "Failed to decode ciphertext: Invalid symbol 64, offset 2."},
    };
    for (const auto& [nonce, ciphertext, error] : cases) {
        EncryptedFile changed{1, nonce, ciphertext};
        FileContext kat = install_fixture();
        put(ctx.dir / kCredentialsFileName, codec::to_json(changed, codec::Style::Pretty));
        auto r = read_encrypted_credentials_internal(kat);
        ASSERT_FALSE(r) << nonce << " / " << ciphertext;
        EXPECT_EQ(r.error(), error);
    }
}

TEST_F(CredentialFileTest, AnotherUserHostOrFolderCannotDecrypt) {
    FileContext writer{ctx.dir, key_text_for("alice", "desk", ctx.dir)};
    ASSERT_TRUE(write_encrypted_credentials_internal(sample(), writer));
    EXPECT_TRUE(read_encrypted_credentials_internal(writer));
    const FileContext others[] = {
        {ctx.dir, key_text_for("bob", "desk", ctx.dir)},
        {ctx.dir, key_text_for("alice", "laptop", ctx.dir)},
        {ctx.dir, key_text_for("alice", "desk", ctx.dir / "moved")},
        {ctx.dir, key_text_for("unknown", "unknown", ctx.dir)},
    };
    for (const auto& other : others) {
        auto r = read_encrypted_credentials_internal(other);
        ASSERT_FALSE(r) << other.key_text;
        EXPECT_EQ(r.error(), kDecryptError);
    }
}

TEST(CredentialKeyText, IsUserHostAndFolderWithInvalidBytesReplaced) {
    EXPECT_EQ(key_text_for("alice", "desk", "/home/alice/.config/tallowmere-ai"),
              "alice:desk:/home/alice/.config/tallowmere-ai");
    EXPECT_EQ(key_text_for("unknown", "unknown", "/tmp/a\xff"), "unknown:unknown:/tmp/a\xEF\xBF\xBD");
    EXPECT_FALSE(login_name().empty());
    EXPECT_FALSE(host_name().empty());
}

TEST_F(CredentialFileTest, RemovedSaltMakesANewOneAndTheFileUnreadable) {
    ASSERT_TRUE(write_encrypted_credentials_internal(sample(), ctx));
    std::string old_salt = slurp(ctx.dir / kSaltFileName);
    fs::remove(ctx.dir / kSaltFileName);
    auto r = read_encrypted_credentials_internal(ctx);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kDecryptError);
    EXPECT_TRUE(fs::exists(ctx.dir / kSaltFileName));
    EXPECT_NE(slurp(ctx.dir / kSaltFileName), old_salt);
}

TEST_F(CredentialFileTest, UnknownPlaintextMemberIsReadAndDroppedOnTheNextWrite) {
    FileContext kat = install_fixture("kat-extra.enc");
    auto r = read_encrypted_credentials_internal(kat);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->refresh_token, "rt-fixture");
    ASSERT_TRUE(write_encrypted_credentials_internal(*r, kat));
    auto out = python_decrypt(ctx.dir, kat.key_text);
    if (out && out->first == 0) {
        EXPECT_EQ(out->second.find("future_member"), std::string::npos);
    }
    EXPECT_EQ(read_encrypted_credentials_internal(kat), *r);
}

TEST_F(CredentialFileTest, PlaintextParseErrorQuotesNothingFromTheContent) {
    FileContext kat = install_fixture("kat-bad.enc");
    auto r = read_encrypted_credentials_internal(kat);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to parse decrypted credentials: invalid type at line 1 column 69");
    EXPECT_EQ(r.error().find("424242"), std::string::npos);
    EXPECT_EQ(r.error().find("LEAKCHECK"), std::string::npos);
}

// ---------------------------------------------------------------- crash safety

TEST_F(CredentialFileTest, WriteReplacesTheFileWholeByRename) {
    ASSERT_TRUE(write_encrypted_credentials_internal(sample(), ctx));
    fs::path path = ctx.dir / kCredentialsFileName;
    std::string before = slurp(path);
    int old_fd = ::open(path.c_str(), O_RDONLY);  // a reader holding the old file
    ASSERT_GE(old_fd, 0);
    StoredCredentials changed = sample();
    changed.refresh_token = "rt-new";
    ASSERT_TRUE(write_encrypted_credentials_internal(changed, ctx));

    std::string seen;
    char buf[1024];
    for (ssize_t n; (n = ::read(old_fd, buf, sizeof buf)) > 0;) seen.append(buf, static_cast<size_t>(n));
    ::close(old_fd);
    EXPECT_EQ(seen, before);  // never truncated in place
    EXPECT_EQ(read_encrypted_credentials_internal(ctx)->refresh_token, "rt-new");
    EXPECT_EQ(names_in(ctx.dir), (std::set<std::string>{".credentials.enc", ".credentials.salt"}));
}

TEST_F(CredentialFileTest, WriteThroughASymbolicLinkReplacesTheFileItPointsTo) {
    fs::path elsewhere = temp_home.home() / "vault" / "creds.enc";
    put(elsewhere, "old");
    fs::create_directories(ctx.dir);
    fs::create_symlink("../../vault/creds.enc", ctx.dir / kCredentialsFileName);
    ASSERT_TRUE(write_encrypted_credentials_internal(sample(), ctx));
    EXPECT_TRUE(fs::is_symlink(ctx.dir / kCredentialsFileName));
    EXPECT_EQ(mode_of(elsewhere), 0600u);
    EXPECT_EQ(read_encrypted_credentials_internal(ctx), sample());
    EXPECT_EQ(names_in(elsewhere.parent_path()), std::set<std::string>{"creds.enc"});
}

TEST_F(CredentialFileTest, UnreadableFileIsMovedAsideOwnerOnly) {
    put(ctx.dir / kCredentialsFileName, "garbage that is not an envelope");
    ::chmod((ctx.dir / kCredentialsFileName).c_str(), 0644);
    auto moved = move_aside_unreadable_internal(ctx);
    ASSERT_TRUE(moved) << moved.error();
    ASSERT_TRUE(*moved);
    std::string name = (*moved)->filename().string();
    EXPECT_TRUE(name.starts_with(".credentials.enc.unreadable-")) << name;
    EXPECT_TRUE(is_moved_aside_name(name));
    EXPECT_EQ(slurp(**moved), "garbage that is not an envelope");
    EXPECT_EQ(mode_of(**moved), 0600u);
    EXPECT_FALSE(fs::exists(ctx.dir / kCredentialsFileName));

    // a second one in the same second gets its own name
    put(ctx.dir / kCredentialsFileName, "more garbage");
    auto again = move_aside_unreadable_internal(ctx);
    ASSERT_TRUE(again && *again);
    EXPECT_NE(**again, **moved);
    EXPECT_EQ(slurp(**moved), "garbage that is not an envelope");

    auto none = move_aside_unreadable_internal(ctx);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

TEST_F(CredentialFileTest, UndecodableSaltGoesAsideWithTheFile) {
    put(ctx.dir / kCredentialsFileName, "{}");
    put(ctx.dir / kSaltFileName, "too short");
    auto moved = move_aside_unreadable_internal(ctx);
    ASSERT_TRUE(moved && *moved);
    EXPECT_FALSE(fs::exists(ctx.dir / kSaltFileName));
    EXPECT_EQ(names_in(ctx.dir).size(), 2u);
    ASSERT_TRUE(write_encrypted_credentials_internal(sample(), ctx));
    EXPECT_EQ(read_encrypted_credentials_internal(ctx), sample());
}

// ---------------------------------------------------------------- the kept key

// Writes `record` from a child process, as another instance of the app
// would; with `new_salt`, over a salt file it makes anew.
void write_from_another_process(const FileContext& ctx, const StoredCredentials& record, bool new_salt) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (new_salt) ::unlink((ctx.dir / kSaltFileName).c_str());
        ::_exit(write_encrypted_credentials_internal(record, ctx) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(CredentialFileTest, ArgonRunsOnceForAnyNumberOfReadsAndWritesUnderOneSalt) {
    const size_t before = key_derivations();
    ASSERT_TRUE(write_encrypted_credentials_internal(sample(), ctx));
    StoredCredentials changed = sample();
    for (int i = 0; i < 8; ++i) {
        changed.refresh_token = fmt::format("rt-{}", i);
        ASSERT_TRUE(write_encrypted_credentials_internal(changed, ctx));
        EXPECT_EQ(read_encrypted_credentials_internal(ctx), changed);
        EXPECT_EQ(read_encrypted_credentials_internal(ctx), changed);
    }
    EXPECT_EQ(key_derivations() - before, 1u);
}

TEST_F(CredentialFileTest, EveryReadSeesTheFileAsItIsNowWhoeverChangedIt) {
    const size_t before = key_derivations();
    ASSERT_TRUE(write_encrypted_credentials_internal(sample(), ctx));
    ASSERT_EQ(read_encrypted_credentials_internal(ctx), sample());

    // Another process rewrites the file under the same salt: the kept key
    // reads it.
    StoredCredentials theirs = sample();
    theirs.claude_api_key = "sk-ant-theirs";
    write_from_another_process(ctx, theirs, false);
    EXPECT_EQ(read_encrypted_credentials_internal(ctx), theirs);
    EXPECT_EQ(key_derivations() - before, 1u);

    // ... or under a salt it made anew: this process derives again.
    theirs.openai_api_key = "sk-openai-theirs";
    write_from_another_process(ctx, theirs, true);
    EXPECT_EQ(read_encrypted_credentials_internal(ctx), theirs);
    EXPECT_EQ(key_derivations() - before, 2u);

    // Files put in place by another program, read under their key text.
    FileContext kat = install_fixture();
    auto fixture = read_encrypted_credentials_internal(kat);
    ASSERT_TRUE(fixture) << fixture.error();
    EXPECT_EQ(fixture->openai_api_key, "sk-fixture-openai-\u00e9");
    EXPECT_EQ(key_derivations() - before, 3u);
}

TEST_F(CredentialFileTest, ABrokenFileFailsAsItWouldWithoutAKeptKey) {
    ASSERT_TRUE(write_encrypted_credentials_internal(sample(), ctx));
    const std::string good_file = slurp(ctx.dir / kCredentialsFileName);
    const std::string good_salt = slurp(ctx.dir / kSaltFileName);
    auto env = *codec::from_json<EncryptedFile>(good_file);
    EncryptedFile flipped = env;
    flipped.ciphertext[10] = flipped.ciphertext[10] == 'A' ? 'B' : 'A';
    struct Case {
        const char* what;
        std::function<void()> spoil;
        FileContext reader;
        std::string error;
    };
    const Case cases[] = {
        {"a changed byte", [&] { put(ctx.dir / kCredentialsFileName, codec::to_json(flipped, codec::Style::Pretty)); },
         ctx, kDecryptError},
        {"the salt removed", [&] { fs::remove(ctx.dir / kSaltFileName); }, ctx, kDecryptError},
        {"another salt", [&] { put(ctx.dir / kSaltFileName, slurp(kFixtures / "kat.salt")); }, ctx, kDecryptError},
        {"a salt that does not decode", [&] { put(ctx.dir / kSaltFileName, "abcdefghi"); }, ctx,
         "Failed to decode salt: Invalid input length: 9"},
        {"another host", [] {}, FileContext{ctx.dir, key_text_for(login_name(), "elsewhere", ctx.dir)}, kDecryptError},
        {"not an envelope", [&] { put(ctx.dir / kCredentialsFileName, "?"); }, ctx,
         "Failed to parse credentials file: expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(read_encrypted_credentials_internal(ctx), sample()) << c.what;  // the key is kept
        c.spoil();
        for (int twice = 0; twice < 2; ++twice) {
            auto r = read_encrypted_credentials_internal(c.reader);
            ASSERT_FALSE(r) << c.what;
            EXPECT_EQ(r.error(), c.error) << c.what;
        }
        put(ctx.dir / kCredentialsFileName, good_file);
        put(ctx.dir / kSaltFileName, good_salt);
    }
    EXPECT_EQ(read_encrypted_credentials_internal(ctx), sample());
}

TEST_F(CredentialFileTest, ArgonsWorkingMemoryGoesBackToTheSystem) {
    // Each derivation on a thread of its own, as pool threads do; with
    // malloc's blocks, every thread after the first kept its 19 MB.
    const size_t before = mallinfo2().arena;
    for (int i = 0; i < 3; ++i) {
        std::thread([&] {
            Salt salt;
            salt.bytes.fill(static_cast<uint8_t>(i + 1));
            ASSERT_TRUE(derive_encryption_key_internal(salt, ctx));
        }).join();
    }
    const size_t after = mallinfo2().arena;
    EXPECT_LT(after, before + 8 * 1024 * 1024) << before << " -> " << after;
}

}  // namespace
