// The credential store: the user's own provider keys, the session's refresh
// token and the cached sign-in, kept in the encrypted credential file.
//
// A key is looked up in the credential-store entry first, then in the
// encrypted file, then in the environment (OPENAI_API_KEY,
// ANTHROPIC_API_KEY; an empty value does not count). It is saved to the
// credential store as a best effort and always to the file. The built-in
// credential store keeps a secret only inside the entry object it was set
// through, so in practice the file is where values last.
//
// Every change is one read-change-write of the whole record under the
// process-wide file lock; the other members are written back unchanged.
// A file that exists but cannot be read or decrypted is moved aside before a
// saver writes a new one, and put back when that write fails. No key, token or their text reaches a log line.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace credentials {

// Outcome of saving or deleting a provider key or the refresh token.
struct CredentialResult {
    bool success = false;
    std::string message;   // on failure: the error text the commands answer
    std::string location;  // "encrypted_file", "all" or "none"
};

std::expected<std::string, std::string> get_openai_key();
std::expected<std::string, std::string> get_claude_key();
CredentialResult save_openai_key(const std::string& key);
CredentialResult save_claude_key(const std::string& key);
CredentialResult delete_openai_key();
CredentialResult delete_claude_key();

// The token, or "No refresh token found".
std::expected<std::string, std::string> get_refresh_token();
CredentialResult save_refresh_token(const std::string& token);
CredentialResult delete_refresh_token();

// (e-mail, last-verified time as stored), or "No auth cache found" / the
// file's read error.
std::expected<std::pair<std::string, std::string>, std::string> get_auth_cache();
std::expected<void, std::string> save_auth_cache(const std::string& email, const std::string& last_verified);
std::expected<void, std::string> clear_auth_cache();

// Four lines: "Keychain: …", "Config dir: …", "OpenAI key: …", "Claude key: …".
std::string get_storage_status();

// Body of the command `get_credential_storage_status`: the report text (the
// command table answers it as a JSON string).
std::expected<std::string, std::string> get_credential_storage_status();

// ---------------------------------------------------------------- credential store

// One entry of a credential store (service + account name).
class KeyringEntry {
public:
    virtual ~KeyringEntry() = default;
    virtual std::expected<std::string, std::string> get_password() = 0;
    virtual std::expected<void, std::string> set_password(std::string_view secret) = 0;
    virtual std::expected<void, std::string> delete_credential() = 0;
};

using KeyringFactory = std::expected<std::unique_ptr<KeyringEntry>, std::string> (*)(std::string_view service,
                                                                                     std::string_view account);

// The built-in store: each entry object holds only what was set through it.
std::expected<std::unique_ptr<KeyringEntry>, std::string> make_memory_entry(std::string_view service,
                                                                            std::string_view account);

// Tests: use another credential store (nullptr: the built-in one).
void set_keyring_factory_for_tests(KeyringFactory factory);

inline constexpr std::string_view kKeyringService = "tallowmere-ai";

std::expected<std::string, std::string> try_keychain_get(std::string_view account);
std::expected<void, std::string> try_keychain_save(std::string_view account, std::string_view secret);
std::expected<void, std::string> try_keychain_delete(std::string_view account);

}  // namespace credentials
