// Destroying the application while other threads still hold its emitter and
// its global-shortcut registrar: the shortcut service stops first, and
// nothing reaches the application afterwards.
#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "hotkeys/commands.hpp"
#include "shell/app.hpp"
#include "shell/context.hpp"
#include "shell/plugins.hpp"

namespace {

using namespace std::chrono_literals;
using hotkeys::make_hotkey_handler;
using shell::Accelerator;
using shell::HotkeyHandler;
using shell::HotkeyState;
using shell::ShortcutRegistrar;

// Stands in for the X11 service: its own thread presses every registered
// combination over and over until the service is destroyed.
class PressingService final : public ShortcutRegistrar {
public:
    explicit PressingService(std::atomic<bool>& stopped) : stopped_(stopped) {
        thread_ = std::thread([this] {
            while (!stop_) {
                std::vector<HotkeyHandler> handlers;
                {
                    std::lock_guard lock(mutex_);
                    handlers = handlers_;
                }
                for (const auto& h : handlers) {
                    h(HotkeyState::Pressed);
                    ++presses;
                }
                std::this_thread::yield();
            }
        });
    }
    ~PressingService() override {
        stop_ = true;
        thread_.join();
        stopped_ = true;
    }
    std::expected<void, std::string> register_shortcut(const Accelerator&, HotkeyHandler handler) override {
        std::lock_guard lock(mutex_);
        handlers_.push_back(std::move(handler));
        return {};
    }
    std::expected<void, std::string> unregister_all() override {
        std::lock_guard lock(mutex_);
        handlers_.clear();
        return {};
    }

    std::atomic<int> presses{0};

private:
    std::atomic<bool>& stopped_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<HotkeyHandler> handlers_;
    std::thread thread_;
};

TEST(AppTeardown, StopsTheShortcutServiceAndLetsGoOfTheEmitter) {
    std::atomic<bool> stopped{false};
    auto app = std::make_unique<shell::App>(shell::build_app_context());
    app->add_plugin(std::make_unique<shell::GlobalShortcutPlugin>());
    auto* plugin = app->plugin<shell::GlobalShortcutPlugin>();
    auto service = std::make_shared<PressingService>(stopped);
    const std::atomic<int>& presses = service->presses;
    plugin->set_service(std::move(service));

    // What start-up hands to the hotkey code, and the code keeps.
    std::shared_ptr<ShortcutRegistrar> registrar = plugin->registrar();
    std::shared_ptr<util::Emitter> emitter = app->emitter();
    ASSERT_TRUE(registrar->register_shortcut(Accelerator{}, make_hotkey_handler(emitter, "scrollUp", "Ctrl+Alt+K")));

    // Destroyed while the key is being pressed.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (presses < 50) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the fake service never pressed";
        std::this_thread::yield();
    }
    app.reset();
    ASSERT_TRUE(stopped) << "the shortcut service still runs after the application is gone";

    // The shares kept elsewhere no longer reach the application.
    auto sent = emitter->emit("late", "null");
    EXPECT_FALSE(sent);
    EXPECT_FALSE(registrar->register_shortcut(Accelerator{}, [](HotkeyState) {}));

    // Events queued for the main loop before the end are dropped unseen.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

TEST(AppTeardown, EventsQueuedFromAnotherThreadAreDroppedOnceTheAppIsGone) {
    auto app = std::make_unique<shell::App>(shell::build_app_context());
    std::shared_ptr<util::Emitter> emitter = app->emitter();
    std::thread([&] {
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(emitter->emit("queued", "null"));
        app->exit(0);
    }).join();
    app.reset();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_FALSE(emitter->emit("late", "null"));
}

}  // namespace
