// Entry of tallowmere-app: builds the application context and runs the shell.
// Start-up proper (display back end, shared state, dispatcher, start-up
// tasks) builds on this.
#include <string>
#include <vector>

#include "logging/log.hpp"
#include "shell/app.hpp"
#include "shell/context.hpp"
#include "shell/plugins.hpp"

namespace {

constexpr std::string_view kLog = "tallowmere::app";

// A later launch's deep link goes to the running copy's page.
void on_second_instance(shell::App& app, const std::vector<std::string>& args, const std::string&) {
    for (const auto& a : args) {
        if (a.starts_with("tallowmere://")) {
            app.emit("deep-link-received", "\"" + a + "\"");
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    logx::init();
    shell::AppOptions options;
    options.page_console = logx::enabled("tallowmere::shell::page", logx::Level::Debug);
    shell::App app(shell::build_app_context(), options);

    app.add_plugin(std::make_unique<shell::OpenerPlugin>());
    app.add_plugin(std::make_unique<shell::GlobalShortcutPlugin>());
    app.add_plugin(std::make_unique<shell::DialogPlugin>());
    app.add_plugin(std::make_unique<shell::SingleInstancePlugin>(on_second_instance));
    app.add_plugin(std::make_unique<shell::DeepLinkPlugin>());

    app.set_setup([](shell::App& a) {
        if (auto* dl = a.plugin<shell::DeepLinkPlugin>()) {
            if (auto r = dl->register_all(a); !r) logx::error(kLog, "Failed to register deep link protocol: {}", r.error());
        }
        if (auto w = a.window("main")) {
            if (auto r = w->set_background_transparent(); !r) logx::warn(kLog, "set_background_color failed: {}", r.error());
        }
    });
    return app.run(argc, argv);
}
