#include "support/files.hpp"

#include <fstream>

#include "util/file.hpp"

namespace support {

std::string slurp(const std::filesystem::path& p) {
    auto text = util::read_file(p);
    return text ? *text : std::string("<unreadable>");
}

void put(const std::filesystem::path& p, std::string_view text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

}  // namespace support
