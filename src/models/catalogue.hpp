// The model catalogue: which models exist, the default model per kind of
// work, and each model's cross-provider fallback. Read once from
// models.yaml (or the compiled-in copy) and immutable afterwards.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace models {

struct ModelCapabilities {
    bool vision = false;
    bool coding = false;
    bool system_design = false;
    bool fast = false;
};

inline constexpr uint32_t kDefaultMaxTokens = 32123;

struct ModelDefinition {
    std::string id;
    std::string provider;
    std::optional<std::string> fallback;
    uint32_t max_tokens = kDefaultMaxTokens;
    std::string display_name;
    std::string description;
    std::optional<std::string> tags;
    std::vector<std::string> icons;
    ModelCapabilities capabilities;
    std::string tier = "standard";
};

struct DefaultPair {
    std::string primary;
    std::string fallback;
};

struct SmartDefaults {
    DefaultPair coding_mode;
    DefaultPair system_design_mode;
    std::optional<DefaultPair> coding_extraction;
    std::optional<DefaultPair> design_extraction;
    std::optional<DefaultPair> extraction;
};

struct ModelsConfig {
    uint32_t schema_version = 0;
    SmartDefaults defaults;
    std::vector<ModelDefinition> models;

    const ModelDefinition* find(std::string_view id) const;
};

// Finds, reads, parses and validates models.yaml: beside the executable,
// then ../Resources/, then the package directory fixed at build time.
std::expected<ModelsConfig, std::string> load_models_config();

// The same with the executable's path and the package directory given
// (no executable path: straight to the package directory).
std::expected<ModelsConfig, std::string> load_models_config_from(
    const std::optional<std::filesystem::path>& exe, const std::filesystem::path& package_dir);

// Parses catalogue text with the file's rules (no validation).
std::expected<ModelsConfig, std::string> parse_models_yaml(std::string_view text);

// Every validation message, joined with "; "; empty when valid.
std::string validate(const ModelsConfig& config);

// The process-wide catalogue, built on first use; the compiled-in copy
// when the file is missing or invalid.
const ModelsConfig& get_models_config();

// The compiled-in catalogue text.
std::string_view builtin_catalogue_text();

}  // namespace models
