/*
 * Loads, repairs, checks and stores the settings record. The entry points that read or write the
 * stored file take one mutex and then handle the record whole: a read parses it and repairs its
 * hotkeys, a save validates and rewrites it. The mutex is not recursive, so the helpers ending in
 * _locked expect it held and must not call those entry points. Reading does not validate: a value
 * outside the rules is handed out as stored and refused only at the next save.
 */
#include "settings/file.hpp"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "codec/json.hpp"
#include "logging/log.hpp"
#include "models/selection.hpp"
#include "paths/paths.hpp"
#include "util/atomic_write.hpp"
#include "util/file.hpp"
#include "util/text.hpp"

namespace settings {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLog = "tallowmere::settings";

std::mutex& settings_mutex() {
    // Built on first use, which the language makes thread-safe, so it does not depend on the order
    // in which static objects are initialised.
    static std::mutex m;
    return m;
}

std::expected<void, std::string> write_settings_bytes(const fs::path& path, const std::string& bytes) {
    auto r = util::write_file_atomic(path, bytes);
    if (!r) return std::unexpected(util::os_error(r.error()));
    return {};
}

std::string quoted_names(const std::vector<std::string_view>& names) {
    std::string out = "[";
    for (auto n : names) {
        if (out.size() > 1) out += ", ";
        out += codec::debug_quote(n);
    }
    return out + "]";
}

// Two actions on one accelerator: each that is not at its default goes back
// to it, so the action that was at its default keeps the key.
bool reset_shared_accelerators(Hotkeys& hotkeys) {
    // The vector keeps the groups in the order their accelerators are first met; the map only
    // finds a group's position. Accelerators are compared as exact text.
    std::vector<std::pair<std::string, std::vector<std::string_view>>> by_accelerator;
    std::map<std::string, size_t, std::less<>> index;
    for (auto action : Hotkeys::action_names()) {
        // Names from action_names() are known actions, so get_value() has a value here and field()
        // below does not give nullptr.
        std::string value = *hotkeys.get_value(action);
        auto [it, fresh] = index.try_emplace(value, by_accelerator.size());
        if (fresh) by_accelerator.push_back({value, {}});
        by_accelerator[it->second].second.push_back(action);
    }
    const Hotkeys defaults{};  // the hotkeys of the default settings
    bool changed = false;
    for (const auto& [accelerator, actions] : by_accelerator) {
        if (actions.size() < 2) continue;
        logx::warn(kLog, "Hotkey conflict detected: '{}' is bound to multiple actions: {}", accelerator,
                   quoted_names(actions));
        // With captureFull set to "Ctrl+Alt+W", captureWindow is at its default and stays, while
        // captureFull goes back to "Ctrl+Alt+F". If no action of the group is at its default, all
        // of them move. The groups hold copies of the texts, so a reset does not alter them during
        // the loop.
        for (auto action : actions) {
            std::string* current = hotkeys.field(action);
            std::string fallback = *defaults.get_value(action);
            if (*current != fallback) {
                logx::debug(kLog, "Migrating hotkey '{}' from '{}' to default '{}'", action, *current, fallback);
                *current = fallback;
                changed = true;
            }
        }
    }
    return changed;
}

// The replaced texts are the defaults of moveWindowUp and moveWindowDown. While those are at their
// defaults, the shared-accelerator pass has already moved the transparency hotkeys; this step
// catches files where the window-move hotkeys use other keys.
bool migrate_transparency_hotkeys(Hotkeys& hotkeys) {
    bool changed = false;
    if (hotkeys.transparency_up == "Ctrl+Alt+Up") {
        logx::info(kLog, "Migrating transparencyUp from Ctrl+Alt+Up to Ctrl+Alt+[");
        hotkeys.transparency_up = "Ctrl+Alt+[";
        changed = true;
    }
    if (hotkeys.transparency_down == "Ctrl+Alt+Down") {
        logx::info(kLog, "Migrating transparencyDown from Ctrl+Alt+Down to Ctrl+Alt+]");
        hotkeys.transparency_down = "Ctrl+Alt+]";
        changed = true;
    }
    return changed;
}

// Callers hold the settings lock.
std::expected<Settings, std::string> read_settings_locked() {
    auto path = get_settings_path();
    if (!path) return std::unexpected(path.error());

    struct stat st{};
    // A file that is found but cannot be read or parsed gives an error further down instead of the
    // defaults, and its content is left as it is.
    if (::stat(path->c_str(), &st) != 0) return Settings::defaults();

    auto text = util::read_file(*path);
    if (!text) return std::unexpected(fmt::format("Failed to read settings file: {}", util::os_error(text.error())));
    if (!util::utf8_valid(*text))
        return std::unexpected(std::string("Failed to read settings file: stream did not contain valid UTF-8"));

    auto settings = Settings::from_json(*text);
    if (!settings) return std::unexpected(fmt::format("Failed to parse settings: {}", settings.error()));

    // Repairs are saved as they are, unvalidated; a failed save is retried
    // by the next read, which repairs again.
    if (reset_shared_accelerators(settings->hotkeys)) {
        (void)write_settings_bytes(*path, settings->to_pretty_json());
        logx::debug(kLog, "Migrated settings saved to disk");
    }
    // Works on the record as already repaired above, so when both repairs apply the second write
    // holds both.
    if (migrate_transparency_hotkeys(settings->hotkeys)) {
        (void)write_settings_bytes(*path, settings->to_pretty_json());
        logx::debug(kLog, "Transparency hotkey migration saved to disk");
    }
    return settings;
}

std::expected<void, std::string> persist_settings_locked(const Settings& settings) {
    // Validation comes first, so a refused record neither creates the directory nor touches the
    // file.
    if (auto errors = settings.validate(); !errors.empty()) {
        std::string joined;
        for (const auto& e : errors) {
            if (!joined.empty()) joined += '\n';
            joined += e;
        }
        return std::unexpected(fmt::format("Settings validation failed:\n{}", joined));
    }
    auto path = get_settings_path();
    if (!path) return std::unexpected(path.error());
    if (auto w = write_settings_bytes(*path, settings.to_pretty_json()); !w)
        return std::unexpected(fmt::format("Failed to write settings file: {}", w.error()));
    return {};
}

}  // namespace

std::expected<fs::path, std::string> get_settings_path() {
    auto dir = paths::get_config_dir();
    if (!dir) return std::unexpected(dir.error());
    std::error_code ec;
    // A directory that already exists is not an error. This overload reports file-system failures
    // through ec instead of throwing.
    fs::create_directories(*dir, ec);
    if (ec) return std::unexpected(fmt::format("Failed to create config directory: {}", util::os_error(ec.value())));
    return *dir / "settings.json";
}

std::expected<Settings, std::string> read_settings() {
    std::lock_guard lock(settings_mutex());
    return read_settings_locked();
}

std::expected<void, std::string> persist_settings(const Settings& settings) {
    std::lock_guard lock(settings_mutex());
    return persist_settings_locked(settings);
}

std::expected<Settings, std::string> reset_to_defaults() {
    Settings defaults = Settings::defaults();
    std::lock_guard lock(settings_mutex());
    auto path = get_settings_path();
    if (!path) return std::unexpected(path.error());
    // The stored file is not read first, so a reset also works when its content no longer parses.
    if (auto w = write_settings_bytes(*path, defaults.to_pretty_json()); !w)
        return std::unexpected(fmt::format("Failed to write default settings file: {}", w.error()));
    return defaults;
}

std::expected<Settings, std::string> get_default_settings() { return Settings::defaults(); }

std::expected<std::optional<std::string>, std::string> migrate_model(std::string_view model_id) {
    return models::migrate_model(model_id);
}

std::expected<Settings, std::string> update_settings(const std::function<void(Settings&)>& change) {
    std::lock_guard lock(settings_mutex());
    auto settings = read_settings_locked();
    if (!settings) return settings;
    // The callback runs with the lock held, so it must not call read_settings, persist_settings,
    // reset_to_defaults or update_settings, which would lock the same mutex again. The whole
    // record is validated afterwards: a bad value already in the file makes the save fail unless
    // the callback corrects it.
    change(*settings);
    if (auto w = persist_settings_locked(*settings); !w) return std::unexpected(w.error());
    return settings;
}

}  // namespace settings
