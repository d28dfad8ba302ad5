// settings.json and the commands around it. There is no cache: every
// reader reads the file and every writer rewrites it whole. Writes go
// through a temporary file renamed over the old one, and one process-wide
// lock covers each save and each read with its repair writes, so two
// writers never mix and a crash leaves the old file or the new one.
//
// The command bodies answer typed values; the command table writes the JSON:
// a Settings as Settings::to_compact_json(), nothing as null, an absent
// model id as null.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "settings/describe.hpp"
#include "settings/settings.hpp"

namespace settings {

// The path of settings.json; creates the configuration directory (with
// its parents) on every call.
std::expected<std::filesystem::path, std::string> get_settings_path();

// Command `read_settings`: the stored settings, or the defaults when there
// is no file (which is then not created). Shared accelerators are reset
// to their defaults and the old transparency accelerators migrated; those
// repairs are written back, and a failed write is ignored.
std::expected<Settings, std::string> read_settings();

// Command `persist_settings`: validates, then writes the whole record.
std::expected<void, std::string> persist_settings(const Settings& settings);

// Command `reset_to_defaults`: writes the defaults (unvalidated) and answers them.
std::expected<Settings, std::string> reset_to_defaults();

// Command `get_default_settings`: Settings::defaults(); touches no file.
std::expected<Settings, std::string> get_default_settings();

// Command `migrate_model`: the replacement of a retired model id, or
// nothing when the id is current or unknown.
std::expected<std::optional<std::string>, std::string> migrate_model(std::string_view model_id);

// Read, change and save as one step under the settings lock, so no other
// save lands in between (e.g. storing the window geometry). Validates like
// persist_settings; answers the saved record.
std::expected<Settings, std::string> update_settings(const std::function<void(Settings&)>& change);

// Arguments of `persist_settings`.
struct PersistSettingsArgs {
    Settings settings;
};

// Arguments of `migrate_model`.
struct MigrateModelArgs {
    std::string model_id;
};

}  // namespace settings

template <>
struct codec::Describe<settings::PersistSettingsArgs> {
    using T = settings::PersistSettingsArgs;
    static constexpr std::string_view name = "PersistSettingsArgs";
    static auto fields() {
        return std::tuple{req("settings", &T::settings)};
    }
};

template <>
struct codec::Describe<settings::MigrateModelArgs> {
    using T = settings::MigrateModelArgs;
    static constexpr std::string_view name = "MigrateModelArgs";
    static auto fields() {
        return std::tuple{req("modelId", &T::model_id)};
    }
};
