/*
 * Keeps API keys, a refresh token and a cached sign-in, using two places: a keyring reached
 * through a replaceable factory, and the encrypted record file. Provider keys go to both on save
 * and are looked up in the keyring, then the file, then the environment; the token and the sign-in
 * cache live in the file alone. A keyring failure is logged and passed over, so the file write
 * decides whether a save succeeds. File updates read the whole record, change one part and write
 * it back under the recursive file_lock(), which keeps threads of this process from overwriting
 * each other's fields.
 */
#include "credentials/store.hpp"

#include <atomic>
#include <cstdlib>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <openssl/crypto.h>

#include "credentials/file.hpp"
#include "logging/log.hpp"
#include "paths/paths.hpp"
#include "util/text.hpp"

namespace credentials {
namespace {

constexpr std::string_view kLog = "tallowmere::credentials";

// Returning the std::unexpected itself, not a finished std::expected, lets one helper serve
// functions with different value types, since it converts to each of them.
std::unexpected<std::string> fail(std::string s) { return std::unexpected(std::move(s)); }

// ---------------------------------------------------------------- built-in store

class MemoryEntry final : public KeyringEntry {
public:
    // Wipes the bytes before the string frees its buffer, since freeing alone leaves the secret in
    // the heap.
    ~MemoryEntry() override {
        if (secret_) OPENSSL_cleanse(secret_->data(), secret_->size());
    }
    std::expected<std::string, std::string> get_password() override {
        if (!secret_) return fail("No matching entry found in secure storage");
        // Hands out a copy, which this entry does not wipe; whoever receives it has to do that, as
        // try_keychain_save does.
        return *secret_;
    }
    std::expected<void, std::string> set_password(std::string_view secret) override {
        // The old secret must be wiped before the assignment, which may release or only partly
        // overwrite its buffer.
        if (secret_) OPENSSL_cleanse(secret_->data(), secret_->size());
        secret_ = std::string(secret);
        return {};
    }
    // Deleting from an empty entry is an error with the same text as a failed read, so a second
    // delete in a row fails.
    std::expected<void, std::string> delete_credential() override {
        if (!secret_) return fail("No matching entry found in secure storage");
        OPENSSL_cleanse(secret_->data(), secret_->size());
        secret_.reset();
        return {};
    }

private:
    std::optional<std::string> secret_;
};

// Null selects the built-in memory entry. Atomic because it can be replaced while other threads
// are creating entries.
std::atomic<KeyringFactory> g_factory{nullptr};

std::expected<std::unique_ptr<KeyringEntry>, std::string> make_entry(std::string_view account) {
    // Loaded once, so the null test and the call use the same pointer even if the factory is
    // changed in between.
    KeyringFactory f = g_factory.load();
    return f ? f(kKeyringService, account) : make_memory_entry(kKeyringService, account);
}

// ---------------------------------------------------------------- record helpers

// What differs between the two providers' key operations.
struct Provider {
    std::string_view member_name;  // also the store's account name
    // A pointer to member lets get_key, delete_key and save_key_to_file work on either provider's
    // field with one body. It is applied as `record.*p.member`, and needs parentheses around it
    // before a further `.reset()`, because `.` binds tighter than `.*`.
    std::optional<std::string> StoredCredentials::*member;
    std::string_view label;  // "OpenAI" / "Claude"
    // A C string because std::getenv needs the terminating null, which a string_view does not
    // promise.
    const char* env;
    std::string_view not_found;
};

const Provider kOpenAI{"openai_api_key", &StoredCredentials::openai_api_key, "OpenAI", "OPENAI_API_KEY",
                       "No OpenAI API key found. Save one in Settings or set OPENAI_API_KEY environment variable."};
const Provider kClaude{"claude_api_key", &StoredCredentials::claude_api_key, "Claude", "ANTHROPIC_API_KEY",
                       "No Claude API key found. Save one in Settings or set ANTHROPIC_API_KEY environment variable."};

// Takes the context still wrapped in its expected, so a missing configuration folder comes back as
// an ordinary read error and callers test only one result.
std::expected<StoredCredentials, std::string> read_record(const std::expected<FileContext, std::string>& ctx) {
    if (!ctx) return std::unexpected(ctx.error());
    return read_encrypted_credentials_internal(*ctx);
}

std::expected<void, std::string> write_record(const StoredCredentials& r,
                                              const std::expected<FileContext, std::string>& ctx) {
    if (!ctx) return std::unexpected(ctx.error());
    return write_encrypted_credentials_internal(r, *ctx);
}

// A saver's read-change-write. A credential file that cannot be read is
// replaced: the change starts from the empty record, so the saver's own
// member is stored, and the old file is kept aside (put back when the
// write fails).
template <class Change>
std::expected<void, std::string> change_record(const std::expected<FileContext, std::string>& ctx, Change change) {
    std::lock_guard guard(file_lock());
    auto record = read_record(ctx);
    // A missing file also takes this path, since reading it yields the empty record. Only a real
    // read failure or a missing context goes on below.
    if (record) {
        change(*record);
        return write_record(*record, ctx);
    }
    logx::debug(kLog, "No existing credentials file ({}), creating new", record.error());
    // With no context there is no folder to write to, so the replacement below cannot be tried.
    // read_record has already folded this error into its own, which is why it is tested again
    // here.
    if (!ctx) return std::unexpected(ctx.error());
    StoredCredentials fresh;
    change(fresh);
    auto moved = replace_unreadable_internal(fresh, *ctx);
    // Two layers: the outer expected says whether the write worked, the inner optional whether an
    // old file was set aside. The warning is given only when there is such a file to name.
    if (!moved) return std::unexpected(moved.error());
    if (*moved)
        logx::warn(kLog, "Unreadable credentials file kept as {}",
                   codec::debug_quote(util::utf8_lossy((*moved)->filename().string())));
    return {};
}

// Tries the keyring, the file and the environment in that order and returns the first hit. Errors
// from the first two are not passed on: an unreadable file and a file without this key both lead
// to the next source, and the caller sees only the provider's not_found text.
std::expected<std::string, std::string> get_key(const Provider& p) {
    if (auto got = try_keychain_get(p.member_name)) {
        logx::debug(kLog, "Retrieved {} API key from keychain", p.label);
        return std::move(*got);
    }
    {
        // The inner block releases the lock before the environment is consulted, which needs no
        // file access.
        std::lock_guard guard(file_lock());
        auto record = read_record(current_context());
        if (record && ((*record).*p.member)) {
            logx::debug(kLog, "Retrieved {} API key from encrypted file", p.label);
            return std::move(*((*record).*p.member));
        }
    }
    const char* env = std::getenv(p.env);
    // A variable that is set but empty counts as not set, and one that is not valid UTF-8 is
    // skipped too.
    if (env && *env && util::utf8_valid(env)) {
        logx::info(kLog, "Using {} from environment variable", p.env);
        return std::string(env);
    }
    return fail(std::string(p.not_found));
}

// `key` is captured by reference, which is sound because change_record runs the lambda before it
// returns.
std::expected<void, std::string> save_key_to_file(const Provider& p, const std::string& key) {
    return change_record(current_context(), [&](StoredCredentials& r) { r.*p.member = key; });
}

// Removes the key from both places and reports where it was found. The keyring's failure is only
// logged, because an absent entry also arrives as an error; a failed file write is the one thing
// that makes the result unsuccessful.
CredentialResult delete_key(const Provider& p, std::string_view deleted_from, std::string_view none_stored) {
    std::vector<std::string> places;
    std::vector<std::string> errors;
    if (auto gone = try_keychain_delete(p.member_name)) places.emplace_back("keychain");
    else logx::debug(kLog, "Failed to delete from keychain (may not exist): {}", gone.error());
    {
        // Held from the read to the write, so a field saved by another thread in between is not
        // lost. The single `ctx` makes both steps use the same folder.
        std::lock_guard guard(file_lock());
        auto ctx = current_context();
        auto record = read_record(ctx);
        if (!record) {
            logx::debug(kLog, "Failed to read encrypted credentials: {}", record.error());
        } else if ((*record).*p.member) {
            ((*record).*p.member).reset();
            if (auto written = write_record(*record, ctx)) places.emplace_back("encrypted_file");
            else errors.push_back(fmt::format("encrypted file: {}", written.error()));
        }
    }
    // Errors are tested first: if the keyring entry went but the file write failed, the answer is
    // still a failure. With both removed, the OpenAI message reads "API key deleted from:
    // keychain, encrypted_file".
    if (!errors.empty()) return {false, fmt::format("Failed to delete: {}", fmt::join(errors, ", ")), "none"};
    if (!places.empty()) return {true, fmt::format("{}{}", deleted_from, fmt::join(places, ", ")), "all"};
    return {true, std::string(none_stored), "none"};
}

}  // namespace

// ---------------------------------------------------------------- credential store

std::expected<std::unique_ptr<KeyringEntry>, std::string> make_memory_entry(std::string_view, std::string_view) {
    // Ignores service and account and returns a new, empty entry on each call. Nothing is shared
    // between entries, so a secret set through one cannot be read through the next.
    return std::make_unique<MemoryEntry>();
}

// Applies to the whole process until the next call; passing null goes back to the built-in entry.
void set_keyring_factory_for_tests(KeyringFactory factory) { g_factory.store(factory); }

std::expected<std::string, std::string> try_keychain_get(std::string_view account) {
    auto entry = make_entry(account);
    if (!entry) return fail(fmt::format("Failed to create keyring entry: {}", entry.error()));
    auto secret = (*entry)->get_password();
    if (!secret) return fail(fmt::format("Failed to get from keychain: {}", secret.error()));
    return std::move(*secret);
}

// Counts as saved only when the secret can be read back through a second, separately created
// entry. With the built-in store that entry is empty, so the save fails with "Keychain
// verification failed: No matching entry found in secure storage", and callers rely on the file.
std::expected<void, std::string> try_keychain_save(std::string_view account, std::string_view secret) {
    auto entry = make_entry(account);
    if (!entry) return fail(fmt::format("Failed to create keyring entry: {}", entry.error()));
    if (auto set = (*entry)->set_password(secret); !set)
        return fail(fmt::format("Failed to save to keychain: {}", set.error()));
    auto check = make_entry(account);
    if (!check) return fail(fmt::format("Failed to create verification entry: {}", check.error()));
    auto back = (*check)->get_password();
    if (!back) return fail(fmt::format("Keychain verification failed: {}", back.error()));
    // Compared first, then wiped, then branched on, so the copy is cleared whether or not it
    // matched.
    bool same = *back == secret;
    OPENSSL_cleanse(back->data(), back->size());
    if (!same) return fail("Keychain verification failed - saved key doesn't match");
    return {};
}

std::expected<void, std::string> try_keychain_delete(std::string_view account) {
    auto entry = make_entry(account);
    if (!entry) return fail(fmt::format("Failed to create keyring entry: {}", entry.error()));
    if (auto gone = (*entry)->delete_credential(); !gone)
        return fail(fmt::format("Failed to delete from keychain: {}", gone.error()));
    return {};
}

// ---------------------------------------------------------------- provider keys

std::expected<std::string, std::string> get_openai_key() { return get_key(kOpenAI); }
std::expected<std::string, std::string> get_claude_key() { return get_key(kClaude); }

CredentialResult save_openai_key(const std::string& key) {
    logx::debug(kLog, "save_openai_key called, key length: {}", key.size());
    if (auto saved = try_keychain_save(kOpenAI.member_name, key))
        logx::debug(kLog, "OpenAI API key also saved to OS keychain");
    else
        logx::debug(kLog, "Keychain save failed (not critical): {}", saved.error());
    logx::debug(kLog, "Saving to encrypted file...");

    // Held over the write and the read-back, so another thread cannot change the record between
    // them and cause a false mismatch. change_record locks again inside, which works only because
    // the mutex is recursive.
    std::lock_guard guard(file_lock());
    if (auto written = save_key_to_file(kOpenAI, key); !written) {
        logx::error(kLog, "Failed to write encrypted credentials: {}", written.error());
        return {false, fmt::format("Failed to save API key: {}", written.error()), "none"};
    }
    logx::debug(kLog, "OpenAI API key saved to encrypted file successfully");
    // The read-back is for the log only; the result returned depends on the write above.
    auto back = read_record(current_context());
    if (!back)
        logx::error(kLog, "Verification failed: couldn't read back credentials: {}", back.error());
    else if (back->openai_api_key != key)
        logx::error(kLog, "Verification failed: key read back doesn't match!");
    else
        logx::debug(kLog, "Verified: key can be read back from encrypted file");
    return {true, "API key saved securely", "encrypted_file"};
}

CredentialResult save_claude_key(const std::string& key) {
    if (auto saved = try_keychain_save(kClaude.member_name, key))
        logx::debug(kLog, "Claude API key also saved to OS keychain");
    else
        logx::debug(kLog, "Keychain save failed (not critical): {}", saved.error());
    logx::debug(kLog, "Saving Claude key to encrypted file...");
    // No lock is taken here, as change_record holds it for its own read and write and nothing is
    // read back afterwards.
    if (auto written = save_key_to_file(kClaude, key); !written)
        return {false, fmt::format("Failed to save Claude API key: {}", written.error()), "none"};
    logx::debug(kLog, "Claude API key saved to encrypted file");
    return {true, "Claude API key saved securely", "encrypted_file"};
}

CredentialResult delete_openai_key() { return delete_key(kOpenAI, "API key deleted from: ", "No API key was stored"); }

CredentialResult delete_claude_key() {
    return delete_key(kClaude, "Claude API key deleted from: ", "No Claude API key was stored");
}

// ---------------------------------------------------------------- refresh token

std::expected<std::string, std::string> get_refresh_token() {
    std::lock_guard guard(file_lock());
    auto record = read_record(current_context());
    // A failed read and a record without a token give the same error, so callers cannot tell them
    // apart.
    if (record && record->refresh_token) {
        logx::debug(kLog, "Retrieved refresh token from encrypted file");
        return std::move(*record->refresh_token);
    }
    return fail("No refresh token found");
}

CredentialResult save_refresh_token(const std::string& token) {
    logx::debug(kLog, "save_refresh_token called");
    // Goes through change_record, so the API keys and the sign-in cache in a readable record are
    // kept.
    auto written = change_record(current_context(), [&](StoredCredentials& r) { r.refresh_token = token; });
    if (!written) {
        logx::error(kLog, "Failed to write refresh token: {}", written.error());
        return {false, fmt::format("Failed to save refresh token: {}", written.error()), "none"};
    }
    logx::debug(kLog, "Refresh token saved to encrypted file");
    return {true, "Refresh token saved securely", "encrypted_file"};
}

CredentialResult delete_refresh_token() {
    std::lock_guard guard(file_lock());
    auto ctx = current_context();
    auto record = read_record(ctx);
    // An unreadable file is treated like one with no token: the call succeeds and writes nothing,
    // whereas saving a token would replace that file.
    if (!record) {
        logx::debug(kLog, "Failed to read encrypted credentials: {}", record.error());
        return {true, "No refresh token was stored", "none"};
    }
    if (!record->refresh_token) return {true, "No refresh token was stored", "none"};
    record->refresh_token.reset();
    if (auto written = write_record(*record, ctx); !written)
        return {false, fmt::format("Failed to delete refresh token: {}", written.error()), "none"};
    return {true, "Refresh token deleted", "encrypted_file"};
}

// ---------------------------------------------------------------- auth cache

std::expected<std::pair<std::string, std::string>, std::string> get_auth_cache() {
    std::lock_guard guard(file_lock());
    auto record = read_record(current_context());
    // Unlike get_refresh_token, passes the read error on, so an unreadable file can be told from
    // an empty cache.
    if (!record) return std::unexpected(record.error());
    // The two values are useful only as a pair; if one is missing, the other is not returned.
    if (!record->cached_user_email || !record->cached_last_verified) return fail("No auth cache found");
    return std::pair{std::move(*record->cached_user_email), std::move(*record->cached_last_verified)};
}

std::expected<void, std::string> save_auth_cache(const std::string& email, const std::string& last_verified) {
    // Both fields are set in one change, so a single write stores the email together with its own
    // verification time.
    return change_record(current_context(), [&](StoredCredentials& r) {
        r.cached_user_email = email;
        r.cached_last_verified = last_verified;
    });
}

std::expected<void, std::string> clear_auth_cache() {
    std::lock_guard guard(file_lock());
    auto ctx = current_context();
    auto record = read_record(ctx);
    // With no readable record there is nothing to clear, and that counts as success.
    if (!record) return {};
    record->cached_user_email.reset();
    record->cached_last_verified.reset();
    return write_record(*record, ctx);
}

// ---------------------------------------------------------------- report

std::string get_storage_status() {
    // Tests the keyring with a real save, read-back and delete under a separate account name,
    // leaving the provider entries alone. The delete runs only if the save was verified, and both
    // must succeed for "available".
    bool keychain = try_keychain_save("_test_key", "test") && try_keychain_delete("_test_key");
    std::string dir_text;
    if (auto dir = paths::get_config_dir()) {
        logx::debug(kLog, "Credentials config directory: {}", codec::debug_quote(util::utf8_lossy(dir->string())));
        dir_text = util::utf8_lossy(dir->string());
    } else {
        dir_text = fmt::format("error: {}", dir.error());
    }
    // The key lines use the full lookup, so a key found only in the environment also shows as
    // "configured". Only the presence of a key enters the text, not its value.
    return fmt::format("Keychain: {}\nConfig dir: {}\nOpenAI key: {}\nClaude key: {}",
                       keychain ? "available" : "unavailable", dir_text,
                       get_openai_key() ? "configured" : "not set", get_claude_key() ? "configured" : "not set");
}

// Holds a value on every call: get_storage_status writes a folder error into its text instead of
// returning it.
std::expected<std::string, std::string> get_credential_storage_status() { return get_storage_status(); }

}  // namespace credentials
