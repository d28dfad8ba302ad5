// The shell's plug-ins: opener, global shortcut, dialog, single instance and
// deep link. Install them with App::add_plugin in that order.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/global_shortcut.hpp"

namespace shell {

// ---- opener: URLs in the desktop's default handler ----
class OpenerPlugin : public Plugin {
public:
    std::string_view name() const override { return "opener"; }
    void install(App& app) override;

    // Opens `url` when the capability's opener scope allows it. Any thread;
    // the launch itself is asynchronous.
    static std::expected<void, std::string> open_url(const App& app, std::string_view url);
    // Checks a URL against the scope without opening it. A mailto URL with
    // a parameter other than to, cc, bcc, subject and body (any case) in any
    // way a mail client may read it (as written or percent-decoded, split at
    // every '?'), or one that cannot be decoded fully, is refused too: "Not
    // allowed to open url {}".
    static std::expected<void, std::string> check_url(const Capability& cap, std::string_view url);
    // Checks an absolute path (as it stands, or as its file URL) against the
    // scope: "Not allowed to open path {}".
    static std::expected<void, std::string> check_path(const Capability& cap, std::string_view path);
};

// ---- global shortcut: system-wide key combinations ----
// Hosts the service that grabs key combinations: the one `start_service`
// makes when the application starts, unless one was set before. The hotkey
// code registers through `registrar()`, which refuses while no service runs.
class GlobalShortcutPlugin : public Plugin {
public:
    using ServiceStarter = std::function<std::expected<std::shared_ptr<ShortcutRegistrar>, std::string>()>;
    explicit GlobalShortcutPlugin(ServiceStarter start_service = {});
    std::string_view name() const override { return "global-shortcut"; }
    void started(App& app, const std::vector<std::string>& args) override;
    // Stops the service: no handler runs once the application is destroyed.
    void stopping(App& app) override;

    void set_service(std::shared_ptr<ShortcutRegistrar> service);
    bool has_service() const;
    std::shared_ptr<ShortcutRegistrar> registrar() const { return registrar_; }

private:
    struct Forwarder;
    ServiceStarter start_service_;
    std::shared_ptr<Forwarder> forwarder_;
    std::shared_ptr<ShortcutRegistrar> registrar_;
};

// ---- dialog: native confirmation ----
struct ConfirmOptions {
    std::string message;
    std::string title;
    std::string ok_label = "Ok";
    std::string cancel_label = "Cancel";
    std::string kind = "info";  // "info", "warning" or "error"
};

class DialogPlugin : public Plugin {
public:
    std::string_view name() const override { return "dialog"; }
    void install(App& app) override;
    // Shows a modal question over `parent` (may be null); `done` gets true
    // when confirmed. Main thread; does not block.
    static void confirm(Window* parent, const ConfirmOptions& options, std::function<void(bool)> done);
};

// ---- single instance: a later launch hands its arguments over and ends ----
class SingleInstancePlugin : public Plugin {
public:
    using Callback = std::function<void(App&, const std::vector<std::string>& args, const std::string& cwd)>;
    explicit SingleInstancePlugin(Callback callback) : callback_(std::move(callback)) {}
    std::string_view name() const override { return "single-instance"; }
    void install(App& app) override { app.set_single_instance(true); }
    void second_launch(App& app, const std::vector<std::string>& args, const std::string& cwd) override {
        if (callback_) callback_(app, args, cwd);
    }
    bool second_launch_last() const override { return true; }

private:
    Callback callback_;
};

// ---- deep link: the application's URL schemes ----
class DeepLinkPlugin : public Plugin {
public:
    // Directories for the desktop entry and the default-handler list; empty:
    // the user's data and configuration directories.
    explicit DeepLinkPlugin(std::filesystem::path data_dir = {}, std::filesystem::path config_dir = {});
    std::string_view name() const override { return "deep-link"; }
    void install(App& app) override;
    void started(App& app, const std::vector<std::string>& args) override;
    void second_launch(App& app, const std::vector<std::string>& args, const std::string& cwd) override;

    // Registers the context's schemes with the desktop: a desktop entry that
    // runs `executable` with the URL, set as the schemes' default handler.
    std::expected<void, std::string> register_all(const App& app, const std::string& executable = {});

    // The links of the configured schemes among `args`.
    static std::vector<std::string> links_in(const std::vector<std::string>& schemes,
                                             const std::vector<std::string>& args);
    // The links this launch was started with (or the latest handed over).
    std::optional<std::vector<std::string>> current() const;

    static constexpr std::string_view kNewUrlEvent = "deep-link://new-url";

private:
    std::filesystem::path data_dir_, config_dir_;
    mutable std::mutex mutex_;
    std::optional<std::vector<std::string>> current_;
};

// The path of the running executable, or empty.
std::string current_executable();

}  // namespace shell
