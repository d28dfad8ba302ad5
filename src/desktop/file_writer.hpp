// The guarded writer behind the `write_file` command: the web side picks
// both the path and the text, so the path is resolved to where it really
// leads and system folders, sensitive folders and shell start-up files of
// the home (those of the XDG base folders also where XDG_CONFIG_HOME and
// XDG_DATA_HOME put them), the app's credential files (moved-aside copies
// included), then anything in the home that is or lies in a hidden entry,
// before or after resolving links, and anything in the XDG base folders
// (config, data, state, cache) wherever their variables put them, are
// refused.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "codec/record.hpp"

namespace desktop {

// Creates or truncates the file at `path` and writes `contents`. Answers
// nothing, or the reason for a refusal or failure. Refuses when the home
// directory cannot be determined. The final component is opened without
// following a symbolic link, through folders opened one by one without
// following links either, so the write lands exactly where it was checked.
std::expected<void, std::string> write_file(std::string_view path, std::string_view contents);

// Test hook: called with the resolved target once every check has passed,
// just before the write (nullptr, the default, calls nothing).
using AfterWriteChecks = void (*)(const std::filesystem::path& target);
void set_after_write_checks_for_tests(AfterWriteChecks hook);

// Arguments of `write_file`.
struct WriteFileArgs {
    std::string path;
    std::string contents;
};

}  // namespace desktop

template <>
struct codec::Describe<desktop::WriteFileArgs> {
    using T = desktop::WriteFileArgs;
    static constexpr std::string_view name = "WriteFileArgs";
    static auto fields() {
        return std::tuple{req("path", &T::path), req("contents", &T::contents)};
    }
};
