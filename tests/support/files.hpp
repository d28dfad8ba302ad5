// Reading and writing whole files in tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace support {

// The file's whole contents, or "<unreadable>" (missing, a folder, ...).
std::string slurp(const std::filesystem::path& p);

// Writes `text` as the file's whole contents, making its folders first.
void put(const std::filesystem::path& p, std::string_view text);

}  // namespace support
