/*
 * Turns models.yaml into a checked ModelsConfig and keeps one copy for the whole process. The
 * Describe specialisations map YAML keys to struct members for the codec. Loading picks one file,
 * reads it, checks its encoding, parses it and validates it, stopping at the first stage that
 * fails with a message for that stage. get_models_config() runs this on first use and turns to the
 * compiled-in text if any stage fails.
 */
#include "models/catalogue.hpp"

#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "codec/yaml.hpp"
#include "logging/log.hpp"
#include "util/file.hpp"
#include "util/text.hpp"

namespace models::embedded {
extern const std::string_view builtin_catalogue;
}

// The language requires these specialisations to be declared before the first use that would
// instantiate codec::Describe for their types, so they stay above parse_models_yaml.
template <>
struct codec::Describe<models::ModelCapabilities> {
    using T = models::ModelCapabilities;
    static constexpr std::string_view name = "ModelCapabilities";
    static auto fields() {
        return std::tuple{def("vision", &T::vision), def("coding", &T::coding),
                          def("system_design", &T::system_design), def("fast", &T::fast)};
    }
};

template <>
struct codec::Describe<models::ModelDefinition> {
    using T = models::ModelDefinition;
    static constexpr std::string_view name = "ModelDefinition";
    // The fields under def are those whose members start with a usable value, such as max_tokens
    // at kDefaultMaxTokens, tier at "standard", or an empty optional or list.
    static auto fields() {
        return std::tuple{req("id", &T::id),
                          req("provider", &T::provider),
                          def("fallback", &T::fallback),
                          def("max_tokens", &T::max_tokens),
                          req("display_name", &T::display_name),
                          req("description", &T::description),
                          def("tags", &T::tags),
                          def("icons", &T::icons),
                          def("capabilities", &T::capabilities),
                          def("tier", &T::tier)};
    }
};

template <>
struct codec::Describe<models::DefaultPair> {
    using T = models::DefaultPair;
    static constexpr std::string_view name = "DefaultPair";
    static auto fields() { return std::tuple{req("primary", &T::primary), req("fallback", &T::fallback)}; }
};

template <>
struct codec::Describe<models::SmartDefaults> {
    using T = models::SmartDefaults;
    static constexpr std::string_view name = "SmartDefaults";
    static auto fields() {
        return std::tuple{req("coding_mode", &T::coding_mode), req("system_design_mode", &T::system_design_mode),
                          def("coding_extraction", &T::coding_extraction),
                          def("design_extraction", &T::design_extraction), def("extraction", &T::extraction)};
    }
};

template <>
struct codec::Describe<models::ModelsConfig> {
    using T = models::ModelsConfig;
    static constexpr std::string_view name = "ModelsConfig";
    static auto fields() {
        return std::tuple{req("schema_version", &T::schema_version), req("defaults", &T::defaults),
                          req("models", &T::models)};
    }
};

namespace models {
namespace {

constexpr std::string_view kLog = "tallowmere::models";

// Relies on Linux's /proc. If the link cannot be read, the loader gets no executable path and goes
// straight to the package directory.
std::optional<std::filesystem::path> current_exe() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return p;
}

// Whether the path's metadata can be read, following links.
bool metadata_ok(const std::filesystem::path& p) {
    std::error_code ec;
    // The error_code overload keeps a missing file or a denied lookup from throwing; both count as
    // not found here.
    auto st = std::filesystem::status(p, ec);
    return !ec && std::filesystem::exists(st);
}

}  // namespace

// The pointer refers to an element of this config's models vector, so it lasts only while that
// vector lives unchanged. An unknown id gives nullptr, and among duplicates the first wins.
const ModelDefinition* ModelsConfig::find(std::string_view id) const {
    for (const auto& m : models)
        if (m.id == id) return &m;
    return nullptr;
}

std::string_view builtin_catalogue_text() { return embedded::builtin_catalogue; }

std::expected<ModelsConfig, std::string> parse_models_yaml(std::string_view text) {
    auto r = codec::from_yaml<ModelsConfig>(text);
    if (!r) return std::unexpected(r.error().display());
    return std::move(*r);
}

// Problems are collected rather than returned at the first one, so a single run reports them
// together.
std::string validate(const ModelsConfig& c) {
    std::vector<std::string> errors;
    if (c.schema_version != 1)
        errors.push_back(fmt::format("Unsupported schema version {}. Expected version 1.", c.schema_version));
    if (c.models.empty()) errors.push_back("No models defined in models.yaml");

    // Both tables are filled before any reference is checked, so a model may name a fallback that
    // is listed after it.
    std::unordered_set<std::string> ids;
    std::unordered_map<std::string, std::string> provider_of;
    for (const auto& m : c.models) {
        if (!ids.insert(m.id).second) errors.push_back(fmt::format("Duplicate model ID: {}", m.id));
        // emplace keeps the first entry, so with a duplicated ID the fallback checks compare
        // against the provider listed first.
        provider_of.emplace(m.id, m.provider);
    }
    if (!ids.contains(c.defaults.coding_mode.primary))
        errors.push_back(fmt::format("Default coding mode primary model '{}' not found in models list",
                                     c.defaults.coding_mode.primary));
    if (!ids.contains(c.defaults.system_design_mode.primary))
        errors.push_back(fmt::format("Default system design mode primary model '{}' not found in models list",
                                     c.defaults.system_design_mode.primary));
    for (const auto& m : c.models) {
        if (!m.fallback) continue;
        auto it = provider_of.find(*m.fallback);
        if (it == provider_of.end()) {
            errors.push_back(
                fmt::format("Model '{}' has fallback '{}' which is not in the models list", m.id, *m.fallback));
        } else if (it->second == m.provider) {
            errors.push_back(fmt::format("Model '{}' has fallback '{}' from the same provider '{}' (must be cross-provider)",
                                         m.id, *m.fallback, m.provider));
        }
    }
    std::string out;
    for (size_t k = 0; k < errors.size(); ++k) {
        if (k) out += "; ";
        out += errors[k];
    }
    return out;
}

std::expected<ModelsConfig, std::string> load_models_config_from(const std::optional<std::filesystem::path>& exe,
                                                                 const std::filesystem::path& package_dir) {
    // The first candidate that exists is final: if it turns out unreadable, malformed or invalid,
    // the error is returned and later places are not tried.
    std::optional<std::filesystem::path> chosen;
    if (exe && exe->has_parent_path()) {
        // For /opt/app/bin/tool this tries /opt/app/bin/models.yaml, then
        // /opt/app/bin/../Resources/models.yaml, which is /opt/app/Resources/models.yaml when bin
        // is a real directory.
        auto dir = exe->parent_path();
        if (auto c1 = dir / "models.yaml"; metadata_ok(c1)) chosen = c1;
        else if (auto c2 = std::filesystem::path(dir.string() + "/../Resources/models.yaml"); metadata_ok(c2))
            chosen = c2;
    }
    // The package path is taken without a check, so when nothing is found it is the one path the
    // error message names.
    if (!chosen) chosen = package_dir / "models.yaml";
    if (!metadata_ok(*chosen))
        return std::unexpected(fmt::format("models.yaml not found at {}. Please ensure the file exists.",
                                           codec::debug_quote(chosen->string())));

    auto text = util::read_file(*chosen);
    if (!text) return std::unexpected(fmt::format("Failed to read models.yaml: {}", util::os_error(text.error())));
    if (!util::utf8_valid(*text))
        return std::unexpected("Failed to read models.yaml: stream did not contain valid UTF-8");

    auto parsed = parse_models_yaml(*text);
    if (!parsed) return std::unexpected(fmt::format("Failed to parse models.yaml: {}", parsed.error()));
    if (std::string errors = validate(*parsed); !errors.empty()) return std::unexpected(errors);
    return std::move(*parsed);
}

std::expected<ModelsConfig, std::string> load_models_config() {
    return load_models_config_from(current_exe(), TALLOWMERE_PACKAGE_DIR);
}

const ModelsConfig& get_models_config() {
    // Initialising a function-local static is thread-safe and happens once, so concurrent first
    // callers wait for one load. Later edits to models.yaml have no effect until the process
    // restarts.
    static const ModelsConfig config = [] {
        auto loaded = load_models_config();
        if (loaded) return std::move(*loaded);
        logx::error(kLog, "Failed to load models.yaml: {}. Using fallback config.", loaded.error());
        auto builtin = parse_models_yaml(builtin_catalogue_text());
        // No catalogue remains to fall back on here, and callers are promised a reference, so the
        // process prints the parse error and aborts.
        if (!builtin) {
            fmt::print(stderr, "compiled-in models.yaml does not parse: {}\n", builtin.error());
            std::abort();
        }
        return std::move(*builtin);
    }();
    return config;
}

}  // namespace models
