/*
 * Reads and writes whole files for tests and ties a uniquely named folder to an object's lifetime.
 */
#include "support/files.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "util/file.hpp"

namespace support {

std::string slurp(const std::filesystem::path& p) {
    auto text = util::read_file(p);
    return text ? *text : std::string("<unreadable>");
}

void put(const std::filesystem::path& p, std::string_view text) {
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the call returns.
    std::ofstream(p, std::ios::binary) << text;
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tallowmere-test-XXXXXX").string();
    // mkdtemp replaces the X's in place.
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + tmpl);
    path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path, ec);
}

}  // namespace support
