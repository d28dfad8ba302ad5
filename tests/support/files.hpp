// Files and folders in tests: whole contents read and written, and a fresh
// temporary folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace support {

// The file's whole contents, or "<unreadable>" (missing, a folder, ...).
std::string slurp(const std::filesystem::path& p);

// Writes `text` as the file's whole contents, making its folders first.
void put(const std::filesystem::path& p, std::string_view text);

// A new empty folder under the system's temporary folder, removed with all
// it holds when this goes.
struct TempDir {
    std::filesystem::path path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

}  // namespace support
