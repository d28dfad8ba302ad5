/*
 * Builds the texts of the demo files and the manifest and puts them on disk. Both kinds go through
 * one helper that writes atomically and turns a failure into a message with the path. Folders are
 * not created here, so the target folder must exist before a write.
 */
#include "bin/sampleloom/output.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "util/atomic_write.hpp"
#include "util/text.hpp"

namespace sampleloom {

namespace {

std::expected<void, std::string> write_whole(const std::filesystem::path& path, std::string_view bytes) {
    if (auto written = util::write_file_atomic(path, bytes); !written)
        return std::unexpected(fmt::format("Failed to write {}: {}", path.string(), util::os_error(written.error())));
    return {};
}

}  // namespace

std::string description_line(std::string_view description) {
    std::string_view text = util::trim_unicode(description);
    if (size_t lf = text.find('\n'); lf != std::string_view::npos) {
        // "Two Sum\r\nGiven" gives "Two Sum". Without a line feed the whole trimmed text is kept.
        text = text.substr(0, lf);
        if (text.ends_with('\r')) text.remove_suffix(1);
    }
    return std::string(text);
}

// In byte order '-' comes before '.', so "two-sum.clean.json" sorts ahead of "two.clean.json".
void sort_entries(std::vector<DemoEntry>& entries) {
    // std::string compares as unsigned bytes
    std::ranges::stable_sort(entries, {}, &DemoEntry::file);
}

std::string demo_file_text(const generation::GeneratedSolution& solution) {
    return codec::to_json(solution, codec::Style::Pretty);
}

std::string manifest_text(const OutputManifest& manifest) { return codec::to_json(manifest, codec::Style::Pretty); }

std::expected<void, std::string> write_demo_file(const std::filesystem::path& dir, std::string_view file,
                                                 const generation::GeneratedSolution& solution) {
    return write_whole(dir / file, demo_file_text(solution));
}

std::expected<void, std::string> write_manifest(const std::filesystem::path& dir, const OutputManifest& manifest) {
    return write_whole(dir / kManifestFile, manifest_text(manifest));
}

}  // namespace sampleloom
