/*
 * Follows a page's call from its JSON message through the router to the dispatcher or a registered
 * plug-in operation, and back through a Reply into a sink. The fixture's dispatcher answers one
 * command at once, leaves another open and declines the rest, so immediate, late and refused
 * answers can each be observed. The Reply tests pin down the rule that a call gets exactly one
 * answer, whichever copy or thread gives it. The last test covers handing work from another thread
 * to the main one.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <mutex>
#include <thread>
#include <vector>

#include "codec/json.hpp"
#include "shell/context.hpp"
#include "shell/invoke.hpp"
#include "shell/main_thread.hpp"

namespace {

using shell::Answer;
using shell::Caller;
using shell::Invocation;
using shell::Reply;
using shell::Router;

// Built once, because GoogleTest creates a new fixture, and with it a new router, for each test.
const shell::AppContext& ctx() {
    static const shell::AppContext c = shell::build_app_context();
    return c;
}

// Collects the answers a call produced.
struct Answers {
    // Answers may arrive from worker threads while the test thread reads the list.
    std::mutex m;
    std::vector<Answer> got;
    // The sink holds a pointer to this object, so the object has to outlive any Reply that may
    // still answer through it.
    Reply::Sink sink() {
        return [this](Answer a) {
            std::lock_guard lock(m);
            got.push_back(std::move(a));
        };
    }
    // Returns a copy made under the lock, so the caller can inspect it without holding the lock.
    std::vector<Answer> all() {
        std::lock_guard lock(m);
        return got;
    }
};

// Has both a window label the capability lists and the address of the app's own page, so calls
// from it pass the two checks that the refusal table breaks one at a time.
const Caller kOwn{"main", "tallowmere-app://localhost/index.html", nullptr};

struct RouterTest : ::testing::Test {
    Router router{ctx().capability};
    std::vector<Invocation> dispatched;
    RouterTest() {
        router.set_dispatcher([this](const Invocation& inv) {
            // Returning false tells the router that the command is unknown, and the router then
            // answers "not found".
            if (inv.command != "sync" && inv.command != "persist_settings") return false;
            // The stored copy also holds the Reply, which keeps "persist_settings" open until a
            // test answers it or clears the list.
            dispatched.push_back(inv);
            if (inv.command == "sync") inv.reply.ok("42");
            return true;
        });
        // The only operation with a handler. "plugin:window|close" is permitted but has none, so
        // it gives "not found", whereas "set_size" is already stopped by the permission check.
        router.add_operation("plugin:window|set_position", [](const Invocation& inv) { inv.reply.ok_null(); });
    }
    // For calls that are settled by the time route() returns; it checks that there was exactly one
    // answer.
    Answer call(const Caller& caller, std::string_view msg) {
        Answers a;
        router.route(caller, msg, a.sink());
        // Drops the stored Reply copies before the answers are counted, so a call left open is
        // closed with its error while the sink still exists.
        dispatched.clear();
        auto all = a.all();
        EXPECT_EQ(all.size(), 1u) << msg;
        // The check above does not stop the test, so an empty list has to be handled here.
        return all.empty() ? Answer{} : all[0];
    }
};

TEST_F(RouterTest, AppCommandsGoToTheDispatcherWithTheirArguments) {
    Answers a;
    router.route(kOwn, R"({"cmd":"persist_settings","args":{"settings":{"ui":{"x":1}}}})", a.sink());
    ASSERT_EQ(dispatched.size(), 1u);
    EXPECT_EQ(dispatched[0].command, "persist_settings");
    EXPECT_EQ(codec::to_text(dispatched[0].args), R"({"settings":{"ui":{"x":1}}})");
    EXPECT_EQ(dispatched[0].window_label, "main");
    EXPECT_TRUE(a.all().empty()) << "the dispatcher answers later";
    // Answers through the stored copy after route() has returned; the text reaches the same sink.
    dispatched[0].reply.ok(R"("done")");
    ASSERT_EQ(a.all().size(), 1u);
    EXPECT_TRUE(a.all()[0].ok);
    EXPECT_EQ(a.all()[0].body, R"("done")");
}

TEST_F(RouterTest, MissingOrNullArgumentsBecomeAnEmptyObject) {
    for (const char* msg : {R"({"cmd":"sync"})", R"({"cmd":"sync","args":null})"}) {
        Answers a;
        router.route(kOwn, msg, a.sink());
        ASSERT_EQ(dispatched.size(), 1u);
        EXPECT_EQ(codec::to_text(dispatched[0].args), "{}");
        // Without this the second message would find two entries and fail the size check.
        dispatched.clear();
    }
}

TEST_F(RouterTest, AppCommandsAreOpenToAnyWindowOfTheOwnPage) {
    // This label appears in no window grant tested here, yet the command runs: for app commands
    // the page's address decides, not the window.
    Caller other{"settings-window", "tallowmere-app://localhost/", nullptr};
    auto r = call(other, R"({"cmd":"sync"})");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.body, "42");
}

TEST_F(RouterTest, RefusalsAndTheirTexts) {
    struct Case {
        Caller caller;
        const char* msg;
        // The command name is repeated unchanged, so the trailing space of "Quit_App " leaves two
        // spaces in the expected text.
        const char* error;
    } cases[] = {
        {kOwn, R"({"cmd":"declined"})", "Command declined not found"},
        {kOwn, R"({"cmd":"Quit_App "})", "Command Quit_App  not found"},
        {kOwn, R"({"cmd":"plugin:window|set_size","args":{}})", "Command plugin:window|set_size not allowed by ACL"},
        {kOwn, R"({"cmd":"plugin:window|close"})", "Command plugin:window|close not found"},
        {{"other", "tallowmere-app://localhost/", nullptr}, R"({"cmd":"plugin:window|set_position"})",
         "Command plugin:window|set_position not allowed by ACL"},
        // Calls from anything but the application's own page.
        {{"main", "https://evil.example/", nullptr}, R"({"cmd":"sync"})", "Command sync not allowed by ACL"},
        {{"main", "tallowmere-app://localhost.evil/x", nullptr}, R"({"cmd":"sync"})", "Command sync not allowed by ACL"},
        {{"main", "tallowmere://localhost/", nullptr}, R"({"cmd":"sync"})", "Command sync not allowed by ACL"},
        {{"main", "", nullptr}, R"({"cmd":"plugin:window|set_position"})",
         "Command plugin:window|set_position not allowed by ACL"},
    };
    // The row with "localhost.evil" shows that the host has to match as a whole and not just at
    // its start.
    for (const auto& c : cases) {
        auto r = call(c.caller, c.msg);
        EXPECT_FALSE(r.ok) << c.msg;
        EXPECT_EQ(r.body, c.error) << c.msg << " from " << c.caller.page_uri;
    }
}

TEST_F(RouterTest, ForeignCallsNeverReachTheDispatcher) {
    Answers a;
    // Calls route() directly, because call() empties the dispatched list and the check below would
    // then prove nothing.
    router.route({"main", "http://127.0.0.1/", nullptr}, R"({"cmd":"sync"})", a.sink());
    EXPECT_TRUE(dispatched.empty());
}

TEST_F(RouterTest, AllowedShellOperationRuns) {
    auto r = call(kOwn, R"({"cmd":"plugin:window|set_position","args":{"x":1,"y":2}})");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.body, "null");
}

TEST_F(RouterTest, MalformedMessages) {
    // Arguments given as a list are malformed, while missing or null ones count as an empty
    // object. The command has to be present and a string.
    for (const char* msg : {"", "nope", "[]", R"({"args":{}})", R"({"cmd":5})", R"({"cmd":"x","args":[1]})"}) {
        auto r = call(kOwn, msg);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.body.starts_with("Malformed invoke message")) << msg << ": " << r.body;
    }
}

TEST_F(RouterTest, DeeplyNestedArgumentsAreRefusedNotRecursedInto) {
    // Puts the given number of nested lists inside the argument object, so the message as a whole
    // is a little deeper than that number.
    auto nested = [](int depth) {
        return R"({"cmd":"sync","args":{"a":)" + std::string(depth, '[') + std::string(depth, ']') + "}}";
    };
    // Deep enough to exhaust the stack of a parser that recursed without a limit.
    auto r = call(kOwn, nested(200'000));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "Malformed invoke message: nested deeper than 128 levels");

    Answers a;
    router.route(kOwn, nested(100), a.sink());
    ASSERT_EQ(dispatched.size(), 1u) << "ordinary nesting still reaches the dispatcher";
    // The 5 characters of {"a": plus 100 opening and 100 closing brackets plus the final brace
    // make 206.
    EXPECT_EQ(codec::to_text(dispatched[0].args).size(), 206u);
    dispatched.clear();
}

TEST_F(RouterTest, AThrowingHandlerStillAnswersOnce) {
    // Replaces the fixture's dispatcher. The exception must not leave route(); its text becomes
    // part of the answer.
    router.set_dispatcher([](const Invocation&) -> bool { throw std::runtime_error("boom"); });
    auto r = call(kOwn, R"({"cmd":"x"})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "Command x failed: boom");
}

TEST(ReplyTest, FirstAnswerWinsFromAnyThread) {
    Answers a;
    {
        Reply r("cmd", a.sink());
        std::vector<std::thread> ts;
        // Each thread answers through its own copy of the Reply. Which one wins is open, so the
        // test checks the count and the success flag but not the body.
        for (int i = 0; i < 8; ++i) ts.emplace_back([r, i] { r.ok(std::to_string(i)); });
        for (auto& t : ts) t.join();
        // Comes after all threads have finished, so it must be ignored: the single answer stays a
        // success.
        r.err("late");
        EXPECT_TRUE(r.answered());
    }
    ASSERT_EQ(a.all().size(), 1u);
    EXPECT_TRUE(a.all()[0].ok);
}

TEST(ReplyTest, ADroppedCallIsAnsweredWithAnError) {
    Answers a;
    {
        Reply r("generate_solution", a.sink());
        // Neither copy answers. The error is sent when the last of them goes at the end of the
        // block, and only once.
        Reply copy = r;
    }
    ASSERT_EQ(a.all().size(), 1u);
    EXPECT_FALSE(a.all()[0].ok);
    EXPECT_EQ(a.all()[0].body, "Command generate_solution returned no answer");

    Answers b;
    // Declared after its sink's owner and therefore destroyed before it, so the error sent at the
    // end of the test still finds a live object.
    Reply kept("x", b.sink());
    EXPECT_TRUE(b.all().empty()) << "no answer while a copy lives";
}

TEST(ReplyTest, AnsweredOnWorkerAfterTheRouterReturned) {
    Router router(ctx().capability);
    std::thread worker;
    router.set_dispatcher([&](const Invocation& inv) {
        // The thread takes a copy of the Reply, which keeps the call open after the dispatcher has
        // returned.
        worker = std::thread([r = inv.reply] { r.ok("\"later\""); });
        return true;
    });
    Answers a;
    router.route(kOwn, R"({"cmd":"slow"})", a.sink());
    // Once the thread has ended its answer is in the list, so the count below does not depend on
    // timing.
    worker.join();
    ASSERT_EQ(a.all().size(), 1u);
    EXPECT_EQ(a.all()[0].body, "\"later\"");
}

TEST(MainThread, PostedWorkRunsOnTheMainContextAndInlineThere) {
    // Marks this thread as the main one; the inline call below depends on it.
    shell::set_main_thread();
    std::vector<int> order;
    shell::post_to_main([&] { order.push_back(1); });
    EXPECT_EQ(order, std::vector<int>{1}) << "inline on the main thread";

    std::thread::id ran_on;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        EXPECT_FALSE(shell::on_main_thread());
        // Blocks the worker until the main loop further down has run the function, then returns
        // its result.
        int v = shell::run_on_main([&] {
            ran_on = std::this_thread::get_id();
            return 7;
        });
        EXPECT_EQ(v, 7);
        done = true;
        // The main thread may be asleep in a blocking iteration; without the wake-up it might not
        // notice that the flag has changed.
        g_main_context_wakeup(nullptr);
    });
    while (!done) g_main_context_iteration(nullptr, TRUE);
    worker.join();
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

}  // namespace
