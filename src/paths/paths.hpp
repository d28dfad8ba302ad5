// Where the application keeps its per-user files.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace paths {

// The user's home directory: HOME when set and not empty, else the home of
// the account's passwd entry; nothing when neither gives one.
std::optional<std::filesystem::path> home_dir();

// The folder an XDG base-directory variable (XDG_CONFIG_HOME,
// XDG_DATA_HOME) names when it is set to an absolute path; a relative or
// empty value counts as unset.
std::optional<std::filesystem::path> xdg_dir(const char* variable);

// The per-user configuration directory, "tallowmere-ai" inside
// XDG_CONFIG_HOME (when that is an absolute path) or inside ~/.config.
// Worked out once per process and kept; neither created nor checked.
// Fails with "Failed to determine config directory" when there is no home.
std::expected<std::filesystem::path, std::string> get_config_dir();

// Test hooks. Forget the kept configuration directory, so the next call
// reads the environment again.
void reset_for_tests();
// Replace the passwd lookup that home_dir falls back on (nullptr restores it).
using AccountHomeLookup = std::optional<std::filesystem::path> (*)();
void set_account_home_lookup_for_tests(AccountHomeLookup lookup);

}  // namespace paths
