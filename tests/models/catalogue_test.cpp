#include <filesystem>

#include <gtest/gtest.h>

#include "models/catalogue.hpp"
#include "support/files.hpp"

namespace fs = std::filesystem;
using models::ModelsConfig;
using support::put;
using support::TempDir;

namespace {

const char* kMinimal = R"(schema_version: 1
defaults:
  coding_mode: {primary: a, fallback: claude-b}
  system_design_mode: {primary: a, fallback: claude-b}
models:
  - {id: a, provider: openai, display_name: A, description: d, fallback: claude-b}
  - {id: claude-b, provider: anthropic, display_name: B, description: d, notes: ignored}
)";

std::string validation_of(std::string_view yaml) {
    auto parsed = models::parse_models_yaml(yaml);
    if (!parsed) return "parse: " + parsed.error();
    return models::validate(*parsed);
}

}  // namespace

TEST(Catalogue, CompiledInCopyIsTheShippedCatalogue) {
    auto builtin = models::parse_models_yaml(models::builtin_catalogue_text());
    ASSERT_TRUE(builtin) << builtin.error();
    EXPECT_EQ(models::validate(*builtin), "");
    const ModelsConfig& c = *builtin;
    EXPECT_EQ(c.schema_version, 1u);
    EXPECT_EQ(c.defaults.coding_mode.primary, "gpt-5.4");
    EXPECT_EQ(c.defaults.coding_mode.fallback, "claude-sonnet-4-5");
    EXPECT_EQ(c.defaults.system_design_mode.fallback, "claude-opus-4-6");
    ASSERT_TRUE(c.defaults.coding_extraction);
    EXPECT_EQ(c.defaults.coding_extraction->primary, "claude-haiku-4-5");
    ASSERT_TRUE(c.defaults.design_extraction);
    EXPECT_EQ(c.defaults.design_extraction->primary, "gpt-5.2");
    EXPECT_FALSE(c.defaults.extraction);

    struct Row {
        const char* id;
        const char* provider;
        const char* fallback;
        uint32_t max_tokens;
        const char* display;
        const char* tags;
        std::vector<std::string> icons;
        bool vision, coding, design, fast;
        const char* tier;
    } rows[] = {
        {"gpt-5.4", "openai", "claude-opus-4-6", 32123, "GPT-5.4", "🎯9 · 🚀7", {"target", "code", "building"}, true, true, true, false, "premium"},
        {"gpt-5.2", "openai", "claude-sonnet-4-5", 32123, "GPT-5.2", "🎯7 · 🚀7", {"code", "building"}, true, true, true, false, "standard"},
        {"gpt-4.1-nano", "openai", "claude-haiku-4-5", 16000, "GPT-4.1 Nano", "🎯3 · 🚀9", {"rocket"}, true, false, false, true, "economy"},
        {"claude-opus-4-6", "anthropic", "gpt-5.4", 32123, "Opus 4.6", "🎯9 · 🚀4", {"target", "code", "building"}, true, true, true, false, "premium"},
        {"claude-sonnet-4-5", "anthropic", "gpt-5.4", 32123, "Sonnet 4.5", "🎯7 · 🚀5", {"target", "code", "building"}, true, true, true, false, "standard"},
        {"claude-haiku-4-5", "anthropic", "gpt-5.4", 16000, "Haiku 4.5", "🎯5 · 🚀8", {"rocket"}, true, false, false, true, "economy"},
    };
    ASSERT_EQ(c.models.size(), std::size(rows));
    for (size_t k = 0; k < std::size(rows); ++k) {
        const auto& m = c.models[k];
        const auto& r = rows[k];
        EXPECT_EQ(m.id, r.id);
        EXPECT_EQ(m.provider, r.provider);
        EXPECT_EQ(m.fallback, r.fallback);
        EXPECT_EQ(m.max_tokens, r.max_tokens);
        EXPECT_EQ(m.display_name, r.display);
        EXPECT_EQ(m.tags, r.tags);
        EXPECT_EQ(m.icons, r.icons);
        EXPECT_EQ(m.capabilities.vision, r.vision);
        EXPECT_EQ(m.capabilities.coding, r.coding);
        EXPECT_EQ(m.capabilities.system_design, r.design);
        EXPECT_EQ(m.capabilities.fast, r.fast);
        EXPECT_EQ(m.tier, r.tier);
    }
    EXPECT_EQ(c.models[3].description, "Highest intelligence for hardest problems");
}

TEST(Catalogue, ValidationCollectsEveryMessageInOrder) {
    struct Case {
        const char* name;
        std::string yaml;
        std::string expected;
    } cases[] = {
        {"valid minimal", kMinimal, ""},
        {"version and empty list",
         "schema_version: 2\ndefaults:\n  coding_mode: {primary: a, fallback: b}\n  system_design_mode: {primary: c, fallback: b}\nmodels: []\n",
         "Unsupported schema version 2. Expected version 1.; No models defined in models.yaml; "
         "Default coding mode primary model 'a' not found in models list; "
         "Default system design mode primary model 'c' not found in models list"},
        {"same provider",
         "schema_version: 1\ndefaults:\n  coding_mode: {primary: a, fallback: x}\n  system_design_mode: {primary: a, fallback: x}\n"
         "models:\n  - {id: a, provider: openai, display_name: A, description: d, fallback: b}\n"
         "  - {id: b, provider: openai, display_name: B, description: d}\n",
         "Model 'a' has fallback 'b' from the same provider 'openai' (must be cross-provider)"},
        {"self fallback and unknown fallback",
         "schema_version: 1\ndefaults:\n  coding_mode: {primary: a, fallback: x}\n  system_design_mode: {primary: a, fallback: x}\n"
         "models:\n  - {id: a, provider: openai, display_name: A, description: d, fallback: a}\n"
         "  - {id: b, provider: openai, display_name: B, description: d, fallback: nowhere}\n",
         "Model 'a' has fallback 'a' from the same provider 'openai' (must be cross-provider); "
         "Model 'b' has fallback 'nowhere' which is not in the models list"},
        {"an id three times",
         "schema_version: 1\ndefaults:\n  coding_mode: {primary: a, fallback: x}\n  system_design_mode: {primary: a, fallback: x}\n"
         "models:\n  - {id: a, provider: openai, display_name: A, description: d}\n"
         "  - {id: a, provider: openai, display_name: A, description: d}\n"
         "  - {id: a, provider: openai, display_name: A, description: d}\n",
         "Duplicate model ID: a; Duplicate model ID: a"},
        {"missing coding_mode",
         "schema_version: 1\ndefaults:\n  system_design_mode: {primary: a, fallback: x}\nmodels: []\n",
         "parse: defaults: missing field `coding_mode` at line 3 column 3"},
        {"negative max_tokens",
         "schema_version: 1\ndefaults:\n  coding_mode: {primary: a, fallback: x}\n  system_design_mode: {primary: a, fallback: x}\n"
         "models:\n  - {id: a, provider: openai, display_name: A, description: d, max_tokens: -1}\n",
         "parse: models[0].max_tokens: invalid value: integer `-1`, expected u32 at line 6 column 76"},
        {"duplicate key",
         "schema_version: 1\nschema_version: 1\ndefaults:\n  coding_mode: {primary: a, fallback: x}\n"
         "  system_design_mode: {primary: a, fallback: x}\nmodels: []\n",
         "parse: duplicate field `schema_version` at line 1 column 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(validation_of(c.yaml), c.expected) << c.name;
}

TEST(Catalogue, AbsentOptionalFieldsTakeDefaults) {
    auto c = models::parse_models_yaml(kMinimal);
    ASSERT_TRUE(c) << c.error();
    const auto& b = c->models[1];
    EXPECT_EQ(b.max_tokens, 32123u);
    EXPECT_TRUE(b.icons.empty());
    EXPECT_FALSE(b.capabilities.vision || b.capabilities.coding || b.capabilities.system_design || b.capabilities.fast);
    EXPECT_EQ(b.tier, "standard");
    EXPECT_FALSE(b.tags);
    EXPECT_FALSE(b.fallback);
    auto nulls = models::parse_models_yaml(std::string(kMinimal) + "  - {id: c, provider: x, display_name: C, description: d, fallback: ~, tags: null}\n");
    ASSERT_TRUE(nulls) << nulls.error();
    EXPECT_FALSE(nulls->models[2].fallback);
    EXPECT_FALSE(nulls->models[2].tags);
}

TEST(Catalogue, LookUpOrder) {
    TempDir t;
    fs::path exe = t.path / "app" / "bin" / "tallowmere-app";
    fs::path package = t.path / "package";
    std::string with_id_beside = std::string(kMinimal) + "  - {id: beside, provider: x, display_name: X, description: d}\n";
    std::string with_id_resources = std::string(kMinimal) + "  - {id: resources, provider: x, display_name: X, description: d}\n";
    std::string with_id_package = std::string(kMinimal) + "  - {id: package, provider: x, display_name: X, description: d}\n";

    // nothing anywhere: the message names the package directory's candidate
    auto missing = models::load_models_config_from(exe, package);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "models.yaml not found at \"" + (package / "models.yaml").string() +
                                   "\". Please ensure the file exists.");

    fs::create_directories(exe.parent_path());  // "bin/../Resources" needs bin to exist
    put(t.path / "package/models.yaml", with_id_package);
    EXPECT_EQ(models::load_models_config_from(exe, package)->models.back().id, "package");
    EXPECT_EQ(models::load_models_config_from(std::nullopt, package)->models.back().id, "package");
    put(t.path / "app/Resources/models.yaml", with_id_resources);
    EXPECT_EQ(models::load_models_config_from(exe, package)->models.back().id, "resources");
    put(t.path / "app/bin/models.yaml", with_id_beside);
    EXPECT_EQ(models::load_models_config_from(exe, package)->models.back().id, "beside");

    // a directory named models.yaml is chosen, then fails at the read step
    fs::remove(t.path / "app/bin/models.yaml");
    fs::create_directories(t.path / "app/bin/models.yaml");
    auto dir = models::load_models_config_from(exe, package);
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error(), "Failed to read models.yaml: Is a directory (os error 21)");

    // invalid beside the executable: its error, not a later candidate
    fs::remove(t.path / "app/bin/models.yaml");
    put(t.path / "app/bin/models.yaml", "schema_version: [\n");
    auto bad = models::load_models_config_from(exe, package);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().rfind("Failed to parse models.yaml: ", 0), 0u) << bad.error();
}

TEST(Catalogue, ProcessWideCatalogueIsTheShippedOne) {
    const ModelsConfig& c = models::get_models_config();
    EXPECT_EQ(&c, &models::get_models_config());
    EXPECT_EQ(c.models.size(), 6u);
    EXPECT_EQ(c.defaults.coding_mode.primary, "gpt-5.4");
}
