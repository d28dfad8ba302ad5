/*
 * Finds embedded files by exact path, unpacks them, and works out the script hashes and content
 * type that go with a path. load_asset chains find_asset and brotli_decode and keeps no copy, so
 * each call decompresses again. The hash and type functions look only at the path and the tables,
 * not at whether such a file exists. Both searches are binary, so the tables must be sorted by
 * path in plain byte order or entries will be missed.
 */
#include "shell/assets.hpp"

#include <algorithm>
#include <array>

#include <brotli/decode.h>

namespace shell {

const AssetEntry* find_asset(const AssetTable& table, std::string_view path) {
    auto it = std::lower_bound(table.entries.begin(), table.entries.end(), path,
                               [](const AssetEntry& e, std::string_view p) { return e.path < p; });
    // The search stops at the first path not below the wanted one, so equality must still be
    // checked: "/b" among "/a" and "/c" lands on "/c".
    if (it == table.entries.end() || it->path != path) return nullptr;
    return &*it;
}

std::optional<std::string> brotli_decode(std::string_view stream) {
    BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (st == nullptr) return std::nullopt;
    std::string out;
    std::array<std::uint8_t, 4096> buf{};
    size_t avail_in = stream.size();
    auto next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
    // Starting with this value lets the loop run once. As the whole stream is handed over at the
    // start, a call for more input ends the loop and counts as a cut-off stream.
    BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        size_t avail_out = buf.size();
        std::uint8_t* next_out = buf.data();
        r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        // avail_out is the space left unused, so with 96 left only 4,000 of the 4,096 bytes are
        // appended.
        out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - avail_out);
    }
    BrotliDecoderDestroyInstance(st);
    // Trailing bytes after the stream's end count as corruption too.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
    return out;
}

std::optional<std::string> load_asset(const AssetTable& table, std::string_view path) {
    const AssetEntry* e = find_asset(table, path);
    if (e == nullptr) return std::nullopt;
    return brotli_decode(e->data);
}

std::vector<std::string_view> csp_hashes(const AssetTable& table, std::string_view path) {
    // These are views into the table's text, so the table must outlive the answer.
    std::vector<std::string_view> out(table.script_hashes.begin(), table.script_hashes.end());
    auto it = std::lower_bound(table.page_hashes.begin(), table.page_hashes.end(), path,
                               [](const PageHashes& p, std::string_view k) { return p.path < k; });
    if (it != table.page_hashes.end() && it->path == path) out.insert(out.end(), it->sources.begin(), it->sources.end());
    return out;
}

std::string_view mime_type(std::string_view path) {
    struct Kind {
        std::string_view ext, mime;
    };
    static constexpr Kind kinds[] = {
        {".html", "text/html"},        {".htm", "text/html"},         {".js", "text/javascript"},
        {".mjs", "text/javascript"},   {".css", "text/css"},          {".json", "application/json"},
        {".png", "image/png"},         {".svg", "image/svg+xml"},     {".ico", "image/x-icon"},
        {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},       {".webp", "image/webp"},
        {".gif", "image/gif"},         {".woff2", "font/woff2"},      {".woff", "font/woff"},
        {".ttf", "font/ttf"},          {".wasm", "application/wasm"}, {".txt", "text/plain"},
        {".map", "application/json"},
    };
    auto slash = path.rfind('/');
    // Only the last path segment counts: "/v1.2/readme" has no extension.
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    auto ext = name.substr(dot);
    for (const auto& k : kinds) {
        if (k.ext.size() == ext.size() &&
            std::equal(ext.begin(), ext.end(), k.ext.begin(), [](char a, char b) {
                // Only the path's letters are lowered, so extensions in the table must be written
                // in lower case.
                return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b;
            }))
            return k.mime;
    }
    return "application/octet-stream";
}

}  // namespace shell
