// The fixed description of the application that the shell needs before it
// opens anything: identity, the one window, the page's security policy, the
// deep-link scheme, what the page may call, the icon and the embedded UI.
// Every value is compiled in; nothing is read from disk or the settings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.hpp"

namespace shell {

// The private scheme that serves the embedded UI, and the page's origin.
inline constexpr std::string_view kAppScheme = "tallowmere-app";
inline constexpr std::string_view kAppOrigin = "tallowmere-app://localhost";

struct PackageInfo {
    std::string product_name;
    std::string version;
    int major = 0, minor = 0, patch = 0;
    std::string identifier;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct WindowConfig {
    std::string label;
    bool create = true;
    std::string url;  // a path of the embedded UI
    int width = 800, height = 600;  // logical pixels
    bool decorations = true;
    std::optional<std::string> title;
    bool visible = true;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    bool focus = true, focusable = true;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool content_protected = false;
    bool fullscreen = false, maximized = false;
    bool shadow = true;
    bool drag_drop = true;
};

struct DeepLinkConfig {
    std::vector<std::string> schemes;
};

// What the page may call of the shell's own operations ("plugin:…").
struct Capability {
    std::string identifier;
    std::vector<std::string> windows;  // labels the operations are granted to
    bool local_only = true;            // only from the application's own pages
    std::vector<std::string> operations;  // sorted, each "plugin:<module>|<op>"
    std::vector<std::string> opener_allow;  // URL patterns; "*" matches any text
};

struct WindowIcon {
    int width = 0, height = 0;
    std::span<const std::uint8_t> rgba;
};

struct AppContext {
    PackageInfo package;
    std::vector<WindowConfig> windows;
    std::string csp;
    std::string dev_url;  // development server (not used by release builds)
    DeepLinkConfig deep_link;
    Capability capability;
    std::vector<std::string> bundle_icons;
    WindowIcon default_icon;
    const AssetTable* assets = nullptr;
};

// Builds the context of this application. Cannot fail.
AppContext build_app_context();

// Whether the page of window `label` may call shell operation `name`
// ("plugin:…"); `own_page` says whether the caller is the application's page.
bool is_allowed(const Capability& cap, std::string_view name, std::string_view label, bool own_page);

// Whether `url` matches one of the opener's allow patterns.
bool opener_allows(const Capability& cap, std::string_view url);

// Glob match where "*" stands for any text (also empty).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace shell
