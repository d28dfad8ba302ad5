// `read_clipboard` through the dispatcher while this program's own window
// owns the clipboard (the page copied something): the owner answers from
// the main loop, so the command must not hold the main thread while it
// waits. Runs on the X server of the test run.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "app/commands.hpp"
#include "shell/main_thread.hpp"
#include "support/missing_tool.hpp"

namespace {

using namespace app;

using namespace std::chrono_literals;

TEST(ClipboardDispatch, ReadsTextThatTheMainThreadOwns) {
    if (!std::getenv("DISPLAY")) SKIP_WITHOUT_TOOL() << "needs an X server (run under xvfb-run)";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    shell::set_main_thread();
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "copied in the app", -1);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }

    shell::Dispatcher dispatch = make_dispatcher(std::make_shared<AppState>());
    std::optional<shell::Answer> answer;
    shell::Invocation inv;
    inv.command = "read_clipboard";
    inv.reply = shell::Reply("read_clipboard", [&answer](shell::Answer a) {
        shell::post_to_main([&answer, a = std::move(a)] { answer = a; });
    });
    ASSERT_TRUE(dispatch(inv));
    inv.reply = shell::Reply();

    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!answer && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    ASSERT_TRUE(answer) << "no answer";
    EXPECT_TRUE(answer->ok) << answer->body;
    EXPECT_EQ(answer->body, "\"copied in the app\"");
}

}  // namespace
