#include "credentials/file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "codec/json.hpp"
#include "logging/log.hpp"
#include "paths/paths.hpp"
#include "util/account.hpp"
#include "util/atomic_write.hpp"
#include "util/base64.hpp"
#include "util/file.hpp"
#include "util/text.hpp"

namespace credentials {

void wipe_bytes(void* p, size_t n) { OPENSSL_cleanse(p, n); }

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kLog = "tallowmere::credentials";
constexpr std::string_view kDecryptFailed = "Failed to decrypt credentials (key may have changed)";

std::unexpected<std::string> fail(std::string s) { return std::unexpected(std::move(s)); }

// Plain text wiped when it goes out of scope.
struct SecretText {
    std::string text;
    ~SecretText() { OPENSSL_cleanse(text.data(), text.size()); }
};

std::string openssl_error() {
    unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0) return "unknown cipher error";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

void log_dir(const fs::path& dir) {
    logx::debug(kLog, "Credentials config directory: {}", codec::debug_quote(util::utf8_lossy(dir.string())));
}

std::expected<std::string, std::string> read_utf8(const fs::path& p) {
    auto text = util::read_file(p);
    if (!text) return fail(util::os_error(text.error()));
    if (!util::utf8_valid(*text)) return fail("stream did not contain valid UTF-8");
    return std::move(*text);
}

// Metadata then mode 0600, as two steps with their own error texts.
std::expected<void, std::string> set_owner_only(const fs::path& p, std::string_view meta_text,
                                                std::string_view mode_text) {
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0) return fail(fmt::format("{}: {}", meta_text, util::os_error(errno)));
    if (::chmod(p.c_str(), 0600) != 0) return fail(fmt::format("{}: {}", mode_text, util::os_error(errno)));
    return {};
}

std::expected<void, std::string> create_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(fmt::format("Failed to create config directory: {}", util::os_error(ec.value())));
    return {};
}

std::expected<Salt, std::string> decode_salt(std::string_view text) {
    auto bytes = util::base64_decode(util::trim_unicode(text));
    if (!bytes) return fail(fmt::format("Failed to decode salt: {}", bytes.error()));
    if (bytes->size() != kSaltLen) return fail("Invalid salt length");
    Salt salt;
    std::memcpy(salt.bytes.data(), bytes->data(), kSaltLen);
    return salt;
}

std::expected<Salt, std::string> read_salt(const fs::path& path) {
    auto text = read_utf8(path);
    if (!text) return fail(fmt::format("Failed to read salt file: {}", text.error()));
    return decode_salt(*text);
}

// Reads a record from JSON text as an object only (no array form); a key
// given twice is an error.
template <class T>
codec::Result<T> read_object(std::string_view text) {
    auto v = codec::parse_json(text);
    if (!v) return std::unexpected(v.error());
    codec::Ctx c;
    c.positional = false;
    return codec::read_value<T>(*v, std::move(c));
}

// The reader's message cut to its kind ("invalid type", "EOF while parsing a
// string", ...) and position: the full text may quote decrypted content.
std::string kind_and_position(const codec::Error& e) {
    codec::Error safe{e.message.substr(0, e.message.find(':')), e.pos, {}};
    return safe.display();
}

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

std::string utc_stamp() {
    auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

bool exists_no_follow(const fs::path& p) {
    struct stat st{};
    return ::lstat(p.c_str(), &st) == 0;
}

// A name beside `dir` starting with `prefix` + stamp that is not taken yet.
fs::path free_name(const fs::path& dir, std::string_view prefix, const std::string& stamp) {
    fs::path p = dir / fmt::format("{}{}", prefix, stamp);
    for (int n = 1; exists_no_follow(p); ++n) p = dir / fmt::format("{}{}-{}", prefix, stamp, n);
    return p;
}

}  // namespace

std::string key_text_for(std::string_view user, std::string_view host, const fs::path& dir) {
    return fmt::format("{}:{}:{}", user, host, util::utf8_lossy(dir.string()));
}

std::string login_name() {
    return util::with_account_entry(::geteuid(), [](const passwd* pw) -> std::string {
        if (!pw || !pw->pw_name || !util::utf8_valid(pw->pw_name)) return "unknown";
        return pw->pw_name;
    });
}

std::string host_name() {
    char buf[HOST_NAME_MAX + 2] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return "unknown";
    std::string name(buf);
    if (!util::utf8_valid(name)) return "unknown";
    return name;
}

std::expected<FileContext, std::string> current_context() {
    auto dir = paths::get_config_dir();
    if (!dir) return fail(dir.error());
    log_dir(*dir);
    return FileContext{*dir, key_text_for(login_name(), host_name(), *dir)};
}

std::recursive_mutex& file_lock() {
    static std::recursive_mutex m;
    return m;
}

bool is_moved_aside_name(std::string_view name) {
    return name.starts_with(kMovedAsidePrefix) || name.starts_with(kSaltMovedAsidePrefix);
}

std::expected<Salt, std::string> get_or_create_salt_internal(const FileContext& ctx) {
    std::lock_guard guard(file_lock());
    log_dir(ctx.dir);
    fs::path path = ctx.dir / kSaltFileName;
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) return read_salt(path);

    Salt salt;
    if (RAND_bytes(salt.bytes.data(), static_cast<int>(salt.bytes.size())) != 1)
        return fail(fmt::format("Failed to generate salt: {}", openssl_error()));
    if (auto made = create_dir(ctx.dir); !made) return std::unexpected(made.error());
    std::string text = util::base64_encode(std::span<const uint8_t>(salt.bytes));

    // Written whole beside it, then linked into place: link() refuses an
    // existing name, so two first writes can never make two salts, and a
    // crash leaves no half-written salt.
    auto tmp = util::write_temp_beside(path, text, 0600);
    if (!tmp) return fail(fmt::format("Failed to write salt file: {}", util::os_error(tmp.error())));
    int rc = ::link(tmp->path().c_str(), path.c_str());
    int link_err = errno;
    ::unlink(tmp->path().c_str());
    if (rc != 0 && link_err == EEXIST) return read_salt(path);  // another process was first
    if (rc != 0) {
        // No hard links on this file system: exclusive create in place.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) return read_salt(path);
            return fail(fmt::format("Failed to write salt file: {}", util::os_error(errno)));
        }
        bool ok = util::write_all(fd, text) && ::fsync(fd) == 0;
        int err = errno;
        ::close(fd);
        if (!ok) return fail(fmt::format("Failed to write salt file: {}", util::os_error(err)));
    }
    util::sync_dir(ctx.dir);
    if (auto mode = set_owner_only(path, "Failed to get salt file metadata", "Failed to set salt file permissions");
        !mode)
        return std::unexpected(mode.error());
    return salt;
}

namespace {

// Argon2's 19 MB working block straight from the kernel and back: from
// malloc, glibc would raise its mapping threshold once the first block is
// freed, and every thread that ever derived would keep one in its arena.
int map_block(uint8_t** memory, size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return ARGON2_MEMORY_ALLOCATION_ERROR;
    *memory = static_cast<uint8_t*>(p);
    return ARGON2_OK;
}

void unmap_block(uint8_t* memory, size_t bytes) { ::munmap(memory, bytes); }

std::expected<Key, std::string> run_argon2(const Salt& salt, const std::string& key_text) {
    Key key;
    argon2_context a{};
    a.out = key.bytes.data();
    a.outlen = static_cast<uint32_t>(key.bytes.size());
    a.pwd = reinterpret_cast<uint8_t*>(const_cast<char*>(key_text.data()));
    a.pwdlen = static_cast<uint32_t>(key_text.size());
    a.salt = const_cast<uint8_t*>(salt.bytes.data());
    a.saltlen = static_cast<uint32_t>(salt.bytes.size());
    a.t_cost = kArgonPasses;
    a.m_cost = kArgonMemoryKiB;
    a.lanes = kArgonLanes;
    a.threads = kArgonLanes;
    a.version = ARGON2_VERSION_13;
    a.allocate_cbk = &map_block;
    a.free_cbk = &unmap_block;
    a.flags = ARGON2_DEFAULT_FLAGS;  // the password is ours to keep: not wiped
    int rc = argon2_ctx(&a, Argon2_id);
    if (rc != ARGON2_OK) return fail(fmt::format("Failed to derive key: {}", argon2_error_message(rc)));
    return key;
}

// The key derived last and what it was derived from. The key is a function
// of the salt and the key text alone, so it stands as long as both are the
// same: a new salt or another key text derives again, and the files are
// still read and checked at every operation, so a changed or broken file
// fails exactly as before. Never destroyed (a worker may derive while the
// process exits); the key is wiped at exit.
struct KeyMemo {
    std::mutex mutex;
    std::optional<Salt> salt;
    std::string key_text;
    Key key;
    std::atomic<size_t> derivations{0};

    void wipe() {
        std::lock_guard guard(mutex);
        salt.reset();
        wipe_bytes(key.bytes.data(), key.bytes.size());
    }
};

KeyMemo& key_memo() {
    static KeyMemo* memo = [] {
        auto* m = new KeyMemo;
        std::atexit([] { key_memo().wipe(); });
        return m;
    }();
    return *memo;
}

}  // namespace

std::expected<Key, std::string> derive_encryption_key_internal(const Salt& salt, const FileContext& ctx) {
    log_dir(ctx.dir);
    KeyMemo& memo = key_memo();
    // Held while deriving: look-ups at the same time wait for one derivation.
    std::lock_guard guard(memo.mutex);
    if (memo.salt && memo.salt->bytes == salt.bytes && memo.key_text == ctx.key_text) return memo.key;
    memo.salt.reset();
    ++memo.derivations;
    auto key = run_argon2(salt, ctx.key_text);
    if (!key) return key;
    memo.salt = salt;
    memo.key_text = ctx.key_text;
    memo.key = *key;
    return key;
}

size_t key_derivations() { return key_memo().derivations.load(); }

std::expected<StoredCredentials, std::string> read_encrypted_credentials_internal(const FileContext& ctx) {
    std::lock_guard guard(file_lock());
    fs::path path = ctx.dir / kCredentialsFileName;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return StoredCredentials{};

    auto text = read_utf8(path);
    if (!text) return fail(fmt::format("Failed to read credentials file: {}", text.error()));
    auto env = read_object<EncryptedFile>(*text);
    if (!env) return fail(fmt::format("Failed to parse credentials file: {}", env.error().display()));
    if (env->version != 1) return fail(fmt::format("Unsupported credentials file version: {}", env->version));

    auto salt = get_or_create_salt_internal(ctx);
    if (!salt) return std::unexpected(salt.error());
    auto key = derive_encryption_key_internal(*salt, ctx);
    if (!key) return std::unexpected(key.error());

    auto nonce = util::base64_decode(env->nonce);
    if (!nonce) return fail(fmt::format("Failed to decode nonce: {}", nonce.error()));
    auto sealed = util::base64_decode(env->ciphertext);
    if (!sealed) return fail(fmt::format("Failed to decode ciphertext: {}", sealed.error()));

    CipherCtx c;
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1)
        return fail(fmt::format("Failed to create cipher: {}", openssl_error()));
    if (nonce->size() != kNonceLen)
        return fail(fmt::format("Invalid nonce length: {} bytes, expected {}", nonce->size(), kNonceLen));
    if (sealed->size() < kTagLen) return fail(std::string(kDecryptFailed));

    size_t body = sealed->size() - kTagLen;
    SecretText plain;
    plain.text.resize(body);
    const uint8_t* in = sealed->data();
    auto* out = reinterpret_cast<uint8_t*>(plain.text.data());
    int len = 0;
    bool ok = EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key->bytes.data(), nonce->data()) == 1 &&
              (body == 0 || EVP_DecryptUpdate(c.ctx, out, &len, in, static_cast<int>(body)) == 1) &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagLen),
                                  sealed->data() + body) == 1;
    int tail = 0;
    ok = ok && EVP_DecryptFinal_ex(c.ctx, out + len, &tail) == 1;
    ERR_clear_error();
    if (!ok) return fail(std::string(kDecryptFailed));

    auto record = read_object<StoredCredentials>(plain.text);
    if (!record) return fail(fmt::format("Failed to parse decrypted credentials: {}", kind_and_position(record.error())));
    return std::move(*record);
}

std::expected<void, std::string> write_encrypted_credentials_internal(const StoredCredentials& record,
                                                                      const FileContext& ctx) {
    std::lock_guard guard(file_lock());
    fs::path path = ctx.dir / kCredentialsFileName;
    if (auto made = create_dir(ctx.dir); !made) return std::unexpected(made.error());
    auto salt = get_or_create_salt_internal(ctx);
    if (!salt) return std::unexpected(salt.error());
    // a salt creation killed between its link and its unlink left its temporary
    util::remove_stale_temps(ctx.dir / kSaltFileName);
    auto key = derive_encryption_key_internal(*salt, ctx);
    if (!key) return std::unexpected(key.error());

    SecretText plain{codec::to_json(record)};
    std::array<uint8_t, kNonceLen> nonce{};
    if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1)
        return fail(fmt::format("Failed to encrypt credentials: {}", openssl_error()));

    CipherCtx c;
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1)
        return fail(fmt::format("Failed to create cipher: {}", openssl_error()));
    std::string sealed(plain.text.size() + kTagLen, '\0');
    auto* out = reinterpret_cast<uint8_t*>(sealed.data());
    int len = 0;
    int tail = 0;
    bool ok = EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key->bytes.data(), nonce.data()) == 1 &&
              (plain.text.empty() ||
               EVP_EncryptUpdate(c.ctx, out, &len, reinterpret_cast<const uint8_t*>(plain.text.data()),
                                 static_cast<int>(plain.text.size())) == 1) &&
              EVP_EncryptFinal_ex(c.ctx, out + len, &tail) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagLen),
                                  out + plain.text.size()) == 1;
    if (!ok) return fail(fmt::format("Failed to encrypt credentials: {}", openssl_error()));

    EncryptedFile env{1, util::base64_encode(std::span<const uint8_t>(nonce)), util::base64_encode(sealed)};
    std::string bytes = codec::to_json(env, codec::Style::Pretty);

    // Replaced whole (the file a link points to, when it is a link): a
    // 0600 temporary beside it, flushed, renamed over it.
    if (auto w = util::write_file_atomic(path, bytes, {.mode = 0600}); !w)
        return fail(fmt::format("Failed to write credentials file: {}", util::os_error(w.error())));
    return set_owner_only(path, "Failed to get credentials file metadata",
                          "Failed to set credentials file permissions");
}

namespace {

// Where move_aside put the credential file and the salt.
struct MovedAside {
    std::optional<fs::path> file;
    std::optional<fs::path> salt;
};

std::expected<MovedAside, std::string> move_aside(const FileContext& ctx) {
    fs::path path = ctx.dir / kCredentialsFileName;
    if (!exists_no_follow(path)) return MovedAside{};
    std::string stamp = utc_stamp();
    MovedAside moved{free_name(ctx.dir, kMovedAsidePrefix, stamp), std::nullopt};
    if (::rename(path.c_str(), moved.file->c_str()) != 0)
        return fail(fmt::format("Failed to move unreadable credentials file aside: {}", util::os_error(errno)));
    ::chmod(moved.file->c_str(), 0600);

    // A salt that cannot be decoded would fail every later write: keep it
    // beside the file it belongs to and let the next write make a new one.
    fs::path salt = ctx.dir / kSaltFileName;
    if (auto text = util::read_file(salt); text && !decode_salt(*text)) {
        fs::path salt_aside = free_name(ctx.dir, kSaltMovedAsidePrefix, stamp);
        if (::rename(salt.c_str(), salt_aside.c_str()) == 0) {
            ::chmod(salt_aside.c_str(), 0600);
            moved.salt = std::move(salt_aside);
        }
    }
    util::sync_dir(ctx.dir);
    return moved;
}

// Undoes move_aside, over whatever a failed write left in their places.
void put_back(const FileContext& ctx, const MovedAside& moved) {
    if (moved.salt) ::rename(moved.salt->c_str(), (ctx.dir / kSaltFileName).c_str());
    if (moved.file) ::rename(moved.file->c_str(), (ctx.dir / kCredentialsFileName).c_str());
    util::sync_dir(ctx.dir);
}

}  // namespace

std::expected<std::optional<fs::path>, std::string> move_aside_unreadable_internal(const FileContext& ctx) {
    std::lock_guard guard(file_lock());
    auto moved = move_aside(ctx);
    if (!moved) return std::unexpected(moved.error());
    return moved->file;
}

std::expected<std::optional<fs::path>, std::string> replace_unreadable_internal(const StoredCredentials& record,
                                                                                const FileContext& ctx) {
    std::lock_guard guard(file_lock());
    auto moved = move_aside(ctx);
    if (!moved) return std::unexpected(moved.error());
    if (auto written = write_encrypted_credentials_internal(record, ctx); !written) {
        put_back(ctx, *moved);
        return std::unexpected(written.error());
    }
    return moved->file;
}

std::expected<StoredCredentials, std::string> read_encrypted_credentials_internal() {
    auto ctx = current_context();
    if (!ctx) return std::unexpected(ctx.error());
    return read_encrypted_credentials_internal(*ctx);
}

std::expected<void, std::string> write_encrypted_credentials_internal(const StoredCredentials& record) {
    auto ctx = current_context();
    if (!ctx) return std::unexpected(ctx.error());
    return write_encrypted_credentials_internal(record, *ctx);
}

}  // namespace credentials
