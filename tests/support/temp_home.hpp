// A private, empty home for one test: HOME points into a fresh temporary
// directory and the XDG base-directory variables (config, data, state,
// cache) are unset, so everything the app keeps per user (settings,
// credentials) lands there. The destructor restores the variables and
// removes the directory. Not for tests that run threads
// touching the environment at the same time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace support {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    // The temporary directory (HOME), canonical.
    const std::filesystem::path& home() const { return home_; }
    // The app's configuration directory under the current variables
    // (not created).
    std::filesystem::path config_dir() const;
    // Sets XDG_CONFIG_HOME (nothing: unsets it).
    void set_xdg_config_home(const std::optional<std::string>& value);
    // Makes the home undeterminable: HOME unset and no passwd fallback.
    void remove_home();

private:
    std::filesystem::path home_;
    std::optional<std::string> saved_home_;
    std::optional<std::string> saved_xdg_[4];
};

// Fixture form: each test of the suite gets its own TempHome.
class TempHomeTest : public ::testing::Test {
protected:
    TempHome temp_home;
};

}  // namespace support
