/*
 * Decodes the YAML problem list into records and turns a decoding error into its display text.
 */
#include "bin/sampleloom/problems.hpp"

#include "codec/yaml.hpp"

namespace sampleloom {

std::expected<DemoManifest, std::string> parse_demo_manifest(std::string_view text) {
    auto manifest = codec::from_yaml<DemoManifest>(text);
    if (!manifest) return std::unexpected(manifest.error().display());
    return std::move(*manifest);
}

}  // namespace sampleloom
