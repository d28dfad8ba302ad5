/*
 * Fills in the application's fixed description and answers permission questions from it.
 * build_app_context flattens the grant table into sorted "plugin:" names, and is_allowed relies on
 * that order for its binary search. opener_allows tries a URL against the patterns through
 * glob_match. The checks keep no state and read only their arguments.
 */
#include "shell/context.hpp"

#include <algorithm>

namespace shell {
namespace {

// Granted shell operations by module.
struct Module {
    std::string_view name;
    // The list refers to an array it does not own. That array lasts here because kGranted is a
    // namespace-scope constant initialised in place; a Module filled from a temporary list would
    // be left dangling.
    std::initializer_list<std::string_view> ops;
};

// An entry here only grants a name; its handler is registered elsewhere under the same
// "plugin:<module>|<op>" text. Order does not matter, as the flattened list is sorted later.
const Module kGranted[] = {
    {"app", {"bundle_type", "identifier", "name", "version", "shell_version"}},
    {"deep-link", {"get_current"}},
    {"dialog", {"confirm"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
      "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
      "text"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"available_monitors", "close", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
      "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
      "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
      "is_resizable", "is_visible", "minimize", "monitor_from_point", "outer_position", "outer_size",
      "primary_monitor", "scale_factor", "set_always_on_top", "set_position", "show", "start_dragging", "theme",
      "title"}},
};

// A page's style nonce makes browsers ignore style-src's 'unsafe-inline', for
// style elements and style attributes alike: style elements must carry the
// nonce, and style-src-attr lets the attributes through, which the diagram
// library writes all over its pictures. Kept one run of literals: the browser
// tests read it from here.
constexpr std::string_view kCsp =
    "default-src 'self'; "
    "connect-src 'self' ipc: http://ipc.localhost; "
    "script-src 'self' 'wasm-unsafe-eval'; "
    "style-src 'self' 'unsafe-inline'; "
    "style-src-attr 'unsafe-inline'; "
    "img-src 'self' data: blob:; "
    "font-src 'self' data:; "
    "worker-src 'self' blob:; "
    "frame-src 'none'; "
    "object-src 'none'; "
    "base-uri 'self'; "
    "form-action 'none'";

}  // namespace

AppContext build_app_context() {
    AppContext ctx;
    ctx.package = PackageInfo{
        .product_name = "Tallowmere",
        .version = "1.3.3",
        .major = 1,
        .minor = 3,
        .patch = 3,
        .identifier = "com.tallowmere.tallowmere-ai",
        .authors = "Tallowmere",
        .description = "AI-powered coding and system design assistant",
        .package_name = "tallowmere-app",
    };

    // Fields not set here keep the defaults of WindowConfig, so the window is created, visible and
    // resizable.
    WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.width = 800;
    main.height = 600;
    main.decorations = false;
    ctx.windows.push_back(std::move(main));

    ctx.csp = std::string(kCsp);
    ctx.dev_url = "http://localhost:1420";
    ctx.deep_link.schemes = {"tallowmere"};

    ctx.capability.identifier = "main-capability";
    // Labels are compared exactly, so a window with another label is refused all of these
    // operations.
    ctx.capability.windows = {"main", "main-screenshot"};
    ctx.capability.local_only = true;
    for (const auto& m : kGranted)
        for (auto op : m.ops) ctx.capability.operations.push_back("plugin:" + std::string(m.name) + "|" + std::string(op));
    // is_allowed searches by halves; without this sort, granted names could be reported as
    // refused.
    std::sort(ctx.capability.operations.begin(), ctx.capability.operations.end());
    ctx.capability.opener_allow = {"mailto:*", "tel:*", "http://*", "https://*"};

    ctx.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                        "icons/icon.ico"};
    // The icon and the asset table are referred to, not copied, so copies of the context share the
    // same data.
    ctx.default_icon = WindowIcon{kDefaultIconSize, kDefaultIconSize, default_icon_rgba()};
    ctx.assets = &embedded_assets();
    return ctx;
}

// Three conditions must all hold: an own page if the capability is local, a granted operation, and
// a listed window. An empty list of operations or windows refuses everything.
bool is_allowed(const Capability& cap, std::string_view name, std::string_view label, bool own_page) {
    if (cap.local_only && !own_page) return false;
    if (!std::binary_search(cap.operations.begin(), cap.operations.end(), name,
                            [](const auto& a, const auto& b) { return std::string_view(a) < std::string_view(b); }))
        return false;
    return std::find(cap.windows.begin(), cap.windows.end(), label) != cap.windows.end();
}

// star is the place of the latest "*" and mark is where the text after its run is tried. With
// "a*c" and "abcc", "b" fails against "c", so the star takes "b"; the first "c" then matches but
// text remains, so the star takes that too and the last "c" completes the match.
bool glob_match(std::string_view p, std::string_view t) {
    // Iterative matcher with one backtrack point: linear for our patterns.
    size_t pi = 0, ti = 0, star = std::string_view::npos, mark = 0;
    while (ti < t.size()) {
        // The star is tested before the plain comparison, so a "*" in the text cannot use up the
        // pattern's star as an ordinary character.
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = ti;
        } else if (pi < p.size() && p[pi] == t[ti]) {
            ++pi;
            ++ti;
        } else if (star != std::string_view::npos) {
            // Only the latest star is widened, by one character each time. Earlier stars need no
            // second try, since the latest one can take up whatever they would have.
            pi = star + 1;
            ti = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    // Pattern left over means the text was too short: "tel:*" matches "tel:" but not "tel".
    return pi == p.size();
}

bool opener_allows(const Capability& cap, std::string_view url) {
    // One matching pattern is enough, and an empty list allows nothing.
    return std::any_of(cap.opener_allow.begin(), cap.opener_allow.end(),
                       [&](const std::string& pat) { return glob_match(pat, url); });
}

}  // namespace shell
