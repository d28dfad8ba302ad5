// Shared by the credential-store, key and account tests: a private home, no key
// variables in the environment, and a persistent fake credential store.
#pragma once

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "credentials/file.hpp"
#include "credentials/store.hpp"
#include "support/temp_home.hpp"

namespace support {

// Keeps an unset variable (nothing) apart from one set to an empty string, so setenv_opt can
// restore either state exactly.
inline std::optional<std::string> getenv_opt(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

inline void setenv_opt(const char* name, const std::optional<std::string>& v) {
    if (v) ::setenv(name, v->c_str(), 1);
    else ::unsetenv(name);
}

// A credential store that keeps secrets across entry objects (like a real
// one), for the paths the built-in store never takes.
struct SharedStore {
    // The statics live inside functions, so the header can be included in several sources and all
    // entries still share one lock and one map.
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    // Keyed by account alone: make ignores its first argument, so entries for the same account
    // share one secret whatever that argument is.
    static std::map<std::string, std::string>& secrets() {
        static std::map<std::string, std::string> s;
        return s;
    }
    class Entry final : public credentials::KeyringEntry {
    public:
        explicit Entry(std::string account) : account_(std::move(account)) {}
        std::expected<std::string, std::string> get_password() override {
            std::lock_guard l(mutex());
            auto it = secrets().find(account_);
            if (it == secrets().end()) return std::unexpected(std::string("no entry"));
            return it->second;
        }
        std::expected<void, std::string> set_password(std::string_view s) override {
            std::lock_guard l(mutex());
            // An existing secret is replaced without an error.
            secrets()[account_] = std::string(s);
            return {};
        }
        std::expected<void, std::string> delete_credential() override {
            std::lock_guard l(mutex());
            // erase returns how many keys it removed, so deleting an account a second time gives 0
            // and the error.
            if (!secrets().erase(account_)) return std::unexpected(std::string("no entry"));
            return {};
        }

    private:
        std::string account_;
    };
    static std::expected<std::unique_ptr<credentials::KeyringEntry>, std::string> make(std::string_view,
                                                                                       std::string_view account) {
        // Making an entry succeeds even when the account has no secret; the absence shows only in
        // get_password or delete_credential.
        return std::make_unique<Entry>(std::string(account));
    }
};

class StoreTest : public support::TempHomeTest {
protected:
    void SetUp() override {
        // Both values are saved before the variables are removed, since TearDown puts them back
        // for later tests in the process.
        saved_openai_ = getenv_opt("OPENAI_API_KEY");
        saved_claude_ = getenv_opt("ANTHROPIC_API_KEY");
        ::unsetenv("OPENAI_API_KEY");
        ::unsetenv("ANTHROPIC_API_KEY");
    }
    void TearDown() override {
        setenv_opt("OPENAI_API_KEY", saved_openai_);
        setenv_opt("ANTHROPIC_API_KEY", saved_claude_);
        credentials::set_keyring_factory_for_tests(nullptr);
        // The map is static and outlives the fixture, so without this the next test would find
        // these secrets.
        SharedStore::secrets().clear();
    }
    void use_shared_store() { credentials::set_keyring_factory_for_tests(&SharedStore::make); }

    static credentials::StoredCredentials stored() {
        auto r = credentials::read_encrypted_credentials_internal();
        // A failed read comes back as a default record, so a test cannot tell the two apart
        // through this helper.
        return r ? *r : credentials::StoredCredentials{};
    }
    static void store(const credentials::StoredCredentials& r) {
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_TRUE(credentials::write_encrypted_credentials_internal(r));
    }

private:
    std::optional<std::string> saved_openai_;
    std::optional<std::string> saved_claude_;
};

}  // namespace support
