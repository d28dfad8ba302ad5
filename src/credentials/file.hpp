// The encrypted credential file: `.credentials.salt` (32 random bytes in
// base64) and `.credentials.enc` (a JSON envelope around an AES-256-GCM
// ciphertext of the StoredCredentials record) in the configuration folder.
// The key is derived with Argon2id from the salt and "user:host:folder";
// none of those three is secret, so the files' 0600 mode is what protects
// them.
//
// The file layer of the credentials module: the store (credentials.hpp) is
// the only caller outside tests. Every operation takes the process-wide file
// lock itself; a read-change-write holds file_lock() across the whole
// sequence (the mutex is recursive).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "codec/record.hpp"

namespace credentials {

inline constexpr std::string_view kSaltFileName = ".credentials.salt";
inline constexpr std::string_view kCredentialsFileName = ".credentials.enc";
// Unreadable credential files (and an undecodable salt) are renamed to
// these prefixes plus a UTC time stamp (and "-N" when that name is taken).
inline constexpr std::string_view kMovedAsidePrefix = ".credentials.enc.unreadable-";
inline constexpr std::string_view kSaltMovedAsidePrefix = ".credentials.salt.unreadable-";

inline constexpr size_t kSaltLen = 32;
inline constexpr size_t kKeyLen = 32;
inline constexpr size_t kNonceLen = 12;
inline constexpr size_t kTagLen = 16;
// Argon2id 1.3 cost: 19456 KiB, 2 passes, 1 lane.
inline constexpr uint32_t kArgonMemoryKiB = 19456;
inline constexpr uint32_t kArgonPasses = 2;
inline constexpr uint32_t kArgonLanes = 1;

struct EncryptedFile {
    uint32_t version = 1;
    std::string nonce;       // base64 of 12 bytes
    std::string ciphertext;  // base64 of ciphertext + 16-byte tag
};

struct StoredCredentials {
    std::optional<std::string> openai_api_key;
    std::optional<std::string> claude_api_key;
    std::optional<std::string> refresh_token;
    std::optional<std::string> cached_user_email;
    std::optional<std::string> cached_last_verified;

    bool operator==(const StoredCredentials&) const = default;
};

// Overwrites memory in a way the compiler cannot drop.
void wipe_bytes(void* p, size_t n);

// Bytes wiped when they go out of scope.
template <size_t N>
struct SecretBytes {
    std::array<uint8_t, N> bytes{};
    SecretBytes() = default;
    SecretBytes(const SecretBytes& o) : bytes(o.bytes) {}
    SecretBytes& operator=(const SecretBytes& o) {
        bytes = o.bytes;
        return *this;
    }
    ~SecretBytes() { wipe_bytes(bytes.data(), bytes.size()); }
};
using Salt = SecretBytes<kSaltLen>;
using Key = SecretBytes<kKeyLen>;

// Where the files are and the text the key is derived from.
struct FileContext {
    std::filesystem::path dir;
    std::string key_text;  // "user:host:dir"
};

// "user:host:dir", the folder written as UTF-8 with invalid bytes replaced.
std::string key_text_for(std::string_view user, std::string_view host, const std::filesystem::path& dir);
// Login name of the effective user, or "unknown".
std::string login_name();
// The machine's host name, or "unknown".
std::string host_name();
// The configuration folder with the current user's key text, or
// "Failed to determine config directory".
std::expected<FileContext, std::string> current_context();

// The process-wide lock around every change of the two files.
std::recursive_mutex& file_lock();

std::expected<Salt, std::string> get_or_create_salt_internal(const FileContext& ctx);
// The key for `salt` and the context's key text. Argon2 runs once for each
// salt and key text in turn: the last key is kept in memory (wiped at exit)
// and handed out again while both are the same.
std::expected<Key, std::string> derive_encryption_key_internal(const Salt& salt, const FileContext& ctx);
// How many times this process has run Argon2 for the credential key.
size_t key_derivations();
// The stored record; the empty record when there is no credential file.
std::expected<StoredCredentials, std::string> read_encrypted_credentials_internal(const FileContext& ctx);
// Replaces the credential file (temporary file, then rename) with `record`
// under a new nonce.
std::expected<void, std::string> write_encrypted_credentials_internal(const StoredCredentials& record,
                                                                      const FileContext& ctx);
// Renames an unreadable `.credentials.enc` aside (mode 0600) so a new one
// can be written without losing it; a salt file that cannot be decoded goes
// aside with it under the same stamp. Answers the new name of the
// credential file, or nothing when there was no file to move.
std::expected<std::optional<std::filesystem::path>, std::string> move_aside_unreadable_internal(
    const FileContext& ctx);
// Writes `record` in place of an unreadable `.credentials.enc`, which is
// moved aside first (with an undecodable salt). When the write fails, both
// are put back where they were: a failed save changes nothing. Answers the
// name the old file is kept under, or nothing when there was none.
std::expected<std::optional<std::filesystem::path>, std::string> replace_unreadable_internal(
    const StoredCredentials& record, const FileContext& ctx);

// The same operations for the configuration folder of this user.
std::expected<StoredCredentials, std::string> read_encrypted_credentials_internal();
std::expected<void, std::string> write_encrypted_credentials_internal(const StoredCredentials& record);

// Whether `name` is the name of a moved-aside credential or salt file. The
// guarded file writer refuses these in the configuration folder, like the
// credential files themselves.
bool is_moved_aside_name(std::string_view name);

}  // namespace credentials

template <>
struct codec::Describe<credentials::EncryptedFile> {
    using T = credentials::EncryptedFile;
    static constexpr std::string_view name = "EncryptedFile";
    static auto fields() {
        return std::tuple{req("version", &T::version), req("nonce", &T::nonce), req("ciphertext", &T::ciphertext)};
    }
};

template <>
struct codec::Describe<credentials::StoredCredentials> {
    using T = credentials::StoredCredentials;
    static constexpr std::string_view name = "StoredCredentials";
    static auto fields() {
        return std::tuple{opt("openai_api_key", &T::openai_api_key), opt("claude_api_key", &T::claude_api_key),
                          opt("refresh_token", &T::refresh_token), opt("cached_user_email", &T::cached_user_email),
                          opt("cached_last_verified", &T::cached_last_verified)};
    }
};
