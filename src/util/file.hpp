#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace util {

// Whole file contents, or the errno of the failing step.
std::expected<std::string, int> read_file(const std::filesystem::path& path);

}  // namespace util
