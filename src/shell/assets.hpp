// The built UI, compiled into the program as brotli streams and looked up by
// exact path in a table sorted at build time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct AssetEntry {
    std::string_view path;  // absolute, with a leading "/"
    std::string_view data;  // brotli stream
};

struct PageHashes {
    std::string_view path;
    std::span<const std::string_view> sources;  // "'sha256-…'" of each inline script
};

struct AssetTable {
    std::span<const AssetEntry> entries;           // sorted by path
    std::span<const std::string_view> script_hashes;  // one per script file under /assets/
    std::span<const PageHashes> page_hashes;       // sorted by path
};

// The table generated from ui/dist at build time.
const AssetTable& embedded_assets();

// The 32 x 32 RGBA default window icon (4,096 bytes).
std::span<const std::uint8_t> default_icon_rgba();
inline constexpr int kDefaultIconSize = 32;

// The stored (compressed) bytes of a path, or nothing.
const AssetEntry* find_asset(const AssetTable& table, std::string_view path);

// The file's bytes after decompression; nothing when the path is absent or
// its stream does not decode.
std::optional<std::string> load_asset(const AssetTable& table, std::string_view path);

// The script hash list followed by the page's own entry (empty for paths
// without inline scripts).
std::vector<std::string_view> csp_hashes(const AssetTable& table, std::string_view path);

// Content type from the path's extension.
std::string_view mime_type(std::string_view path);

// Brotli decoding with small working buffers; nothing on a corrupt stream.
std::optional<std::string> brotli_decode(std::string_view stream);

}  // namespace shell
