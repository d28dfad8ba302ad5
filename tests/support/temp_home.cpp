#include "support/temp_home.hpp"

#include <stdlib.h>

#include <cstdlib>
#include <system_error>

#include "paths/paths.hpp"

namespace support {
namespace {

std::optional<std::string> get(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

void put(const char* name, const std::optional<std::string>& v) {
    if (v) ::setenv(name, v->c_str(), 1);
    else ::unsetenv(name);
}

std::optional<std::filesystem::path> no_account_home() { return std::nullopt; }

constexpr const char* kXdgBases[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"};

}  // namespace

TempHome::TempHome() : saved_home_(get("HOME")) {
    for (size_t k = 0; k < std::size(kXdgBases); ++k) saved_xdg_[k] = get(kXdgBases[k]);
    std::string tmpl = (std::filesystem::temp_directory_path() / "tm-home-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    home_ = std::filesystem::canonical(tmpl);
    put("HOME", home_.string());
    for (const char* name : kXdgBases) put(name, std::nullopt);
    paths::set_account_home_lookup_for_tests(nullptr);
    paths::reset_for_tests();
}

TempHome::~TempHome() {
    put("HOME", saved_home_);
    for (size_t k = 0; k < std::size(kXdgBases); ++k) put(kXdgBases[k], saved_xdg_[k]);
    paths::set_account_home_lookup_for_tests(nullptr);
    paths::reset_for_tests();
    std::error_code ec;
    // Tests may leave read-only folders behind; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(home_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::permissions(home_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(home_, ec);
}

std::filesystem::path TempHome::config_dir() const {
    if (auto x = get("XDG_CONFIG_HOME"); x && !x->empty() && x->front() == '/')
        return std::filesystem::path(*x) / "tallowmere-ai";
    return home_ / ".config" / "tallowmere-ai";
}

void TempHome::set_xdg_config_home(const std::optional<std::string>& value) {
    put("XDG_CONFIG_HOME", value);
    paths::reset_for_tests();
}

void TempHome::remove_home() {
    put("HOME", std::nullopt);
    paths::set_account_home_lookup_for_tests(&no_account_home);
    paths::reset_for_tests();
}

}  // namespace support
