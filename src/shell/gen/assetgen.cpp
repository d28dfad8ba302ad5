// Build-time tool: compresses the built UI into one blob and writes the C++
// table that serves it (sorted paths, content-security hash lists, default
// window icon).
//
//   assetgen <dist-dir> <icon-png> <out.cpp> <out.bin>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <png.h>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "assetgen: %s\n", what.c_str());
    std::exit(1);
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) fail("cannot read " + p.string());
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_if_changed(const fs::path& p, const std::string& content) {
    std::error_code ec;
    if (fs::exists(p, ec) && read_all(p) == content) return;
    fs::path tmp = p;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) fail("cannot write " + tmp.string());
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out) fail("cannot write " + tmp.string());
    }
    fs::rename(tmp, p, ec);
    if (ec) fail("cannot rename " + tmp.string() + ": " + ec.message());
}

std::string sha256(std::string_view data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr) != 1) fail("sha256 failed");
    return {reinterpret_cast<const char*>(md), len};
}

std::string hex(std::string_view bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

std::string csp_source(std::string_view data) {
    std::string digest = sha256(data);
    std::string b64(4 * ((digest.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                            reinterpret_cast<const unsigned char*>(digest.data()), static_cast<int>(digest.size()));
    b64.resize(static_cast<size_t>(n));
    return "'sha256-" + b64 + "'";
}

std::string compress(const std::string& in) {
    size_t out_size = BrotliEncoderMaxCompressedSize(in.size());
    if (out_size == 0) out_size = in.size() + 1024;
    std::string out(out_size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                               reinterpret_cast<const uint8_t*>(in.data()), &out_size,
                               reinterpret_cast<uint8_t*>(out.data())))
        fail("brotli compression failed");
    out.resize(out_size);
    return out;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The inline text of every script element of a page, in document order.
std::vector<std::string> inline_scripts(const std::string& html) {
    std::vector<std::string> out;
    std::string low = lower(html);
    size_t pos = 0;
    while ((pos = low.find("<script", pos)) != std::string::npos) {
        char after = pos + 7 < low.size() ? low[pos + 7] : '>';
        if (!(after == '>' || after == ' ' || after == '\t' || after == '\n' || after == '\r' || after == '/')) {
            pos += 7;
            continue;
        }
        size_t open_end = low.find('>', pos);
        if (open_end == std::string::npos) break;
        size_t close = low.find("</script", open_end + 1);
        if (close == std::string::npos) break;
        out.push_back(html.substr(open_end + 1, close - open_end - 1));
        pos = close + 8;
    }
    return out;
}

std::string cpp_string(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f || c == '?') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string decode_icon(const fs::path& p) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, p.c_str())) fail("cannot read icon " + p.string() + ": " + img.message);
    if (img.width != 32 || img.height != 32) fail("icon " + p.string() + " is not 32 x 32");
    img.format = PNG_FORMAT_RGBA;
    std::string px(PNG_IMAGE_SIZE(img), '\0');
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) fail("cannot decode icon: " + std::string(img.message));
    return px;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) fail("usage: assetgen <dist-dir> <icon-png> <out.cpp> <out.bin>");
    fs::path dist = argv[1], icon = argv[2], out_cpp = argv[3], out_bin = argv[4];
    if (!fs::is_regular_file(dist / "index.html")) fail(dist.string() + " holds no index.html: build the UI first");

    std::map<std::string, fs::path> files;  // sorted by path
    for (const auto& e : fs::recursive_directory_iterator(dist)) {
        if (!e.is_regular_file()) continue;
        // the hidden temporary of a file being written (".name.tmp-XXXX")
        const std::string name = e.path().filename().string();
        if (name.starts_with('.') && name.find(".tmp-") != std::string::npos) continue;
        std::string rel = fs::relative(e.path(), dist).generic_string();
        files.emplace("/" + rel, e.path());
    }

    std::string blob;
    struct Entry {
        std::string path;
        size_t offset, size;
    };
    std::vector<Entry> entries;
    std::vector<std::string> script_hashes;
    std::map<std::string, std::vector<std::string>> page_hashes;
    for (const auto& [path, file] : files) {
        std::string data = read_all(file);
        std::string packed = compress(data);
        entries.push_back({path, blob.size(), packed.size()});
        blob += packed;
        if (path.starts_with("/assets/") && (path.ends_with(".js") || path.ends_with(".mjs")))
            script_hashes.push_back(csp_source(data));
        if (path.ends_with(".html")) {
            auto& list = page_hashes[path];
            for (const auto& s : inline_scripts(data)) list.push_back(csp_source(s));
            if (list.empty()) page_hashes.erase(path);
        }
    }
    if (blob.empty()) blob.push_back('\0');  // a symbol needs at least one byte
    std::string px = decode_icon(icon);

    std::ostringstream c;
    c << "// Generated at build time from the built UI; do not edit.\n"
      << "// Blob SHA-256: " << hex(sha256(blob)) << "\n"
      << "#include \"shell/assets.hpp\"\n\n"
      << "__asm__(\".section .rodata.tallowmere_assets,\\\"a\\\",@progbits\\n\"\n"
      << "        \".balign 16\\n\"\n"
      << "        \".globl tallowmere_assets_blob\\n\"\n"
      << "        \".type tallowmere_assets_blob, @object\\n\"\n"
      << "        \"tallowmere_assets_blob:\\n\"\n"
      << "        \".incbin \\\"" << fs::absolute(out_bin).generic_string() << "\\\"\\n\"\n"
      << "        \".size tallowmere_assets_blob, .-tallowmere_assets_blob\\n\"\n"
      << "        \".previous\\n\");\n\n"
      << "extern \"C\" const char tallowmere_assets_blob[" << blob.size() << "];\n\n"
      << "namespace shell {\nnamespace {\n\n"
      << "constexpr AssetEntry kEntries[] = {\n";
    for (const auto& e : entries)
        c << "    {" << cpp_string(e.path) << ", {tallowmere_assets_blob + " << e.offset << ", " << e.size << "}},\n";
    c << "};\n\nconstexpr std::string_view kScriptHashes[] = {\n";
    for (const auto& h : script_hashes) c << "    " << cpp_string(h) << ",\n";
    if (script_hashes.empty()) c << "    \"\",\n";
    c << "};\n\n";
    int n = 0;
    for (const auto& [path, list] : page_hashes) {
        c << "constexpr std::string_view kPage" << n++ << "[] = {\n";
        for (const auto& h : list) c << "    " << cpp_string(h) << ",\n";
        c << "};\n";
    }
    c << "\nconstexpr PageHashes kPages[] = {\n";
    n = 0;
    for (const auto& [path, list] : page_hashes) c << "    {" << cpp_string(path) << ", kPage" << n++ << "},\n";
    if (page_hashes.empty()) c << "    {\"\", {}},\n";
    c << "};\n\nalignas(16) constexpr std::uint8_t kIcon[] = {";
    for (size_t i = 0; i < px.size(); ++i) c << (i % 24 == 0 ? "\n    " : "") << unsigned(static_cast<unsigned char>(px[i])) << ",";
    c << "\n};\n\n}  // namespace\n\n"
      << "const AssetTable& embedded_assets() {\n"
      << "    static constexpr AssetTable table{std::span<const AssetEntry>(kEntries),\n"
      << "                                      std::span<const std::string_view>(kScriptHashes, "
      << script_hashes.size() << "),\n"
      << "                                      std::span<const PageHashes>(kPages, " << page_hashes.size() << ")};\n"
      << "    return table;\n}\n\n"
      << "std::span<const std::uint8_t> default_icon_rgba() { return kIcon; }\n\n"
      << "}  // namespace shell\n";

    write_if_changed(out_bin, blob);
    write_if_changed(out_cpp, c.str());
    std::printf("assetgen: %zu files, %zu bytes stored\n", entries.size(), blob.size());
    return 0;
}
