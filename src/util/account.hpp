// The account database (passwd: local files, LDAP, ...) for the running user.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace util {

// Looks `uid` up, growing the buffer as the entry needs, and hands the entry
// to `use` while it is valid (nullptr when there is none or the lookup
// failed); answers what `use` answers.
template <class F>
auto with_account_entry(uid_t uid, F&& use) {
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 1024);
    for (;;) {
        passwd pw{};
        passwd* found = nullptr;
        int rc = ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found);
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        return use(rc == 0 ? static_cast<const passwd*>(found) : nullptr);
    }
}

}  // namespace util
