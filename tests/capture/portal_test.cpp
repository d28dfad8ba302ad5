// The screenshot portal client against a fake portal on a private bus.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "capture/image.hpp"
#include "capture/portal.hpp"
#include "support/missing_tool.hpp"

namespace fs = std::filesystem;

namespace {

// A session bus of our own, for this process only.
class PrivateBus {
public:
    // Starts the daemon as a child and reads its address from a pipe. If anything fails, address_
    // stays empty, which the test takes as a reason to skip.
    PrivateBus() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Ends the daemon even when the test process dies without running the destructor.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            // Standard output becomes the pipe, matching --print-address=1 below.
            dup2(fds[1], 1);
            int null_fd = open("/dev/null", O_WRONLY);
            if (null_fd >= 0) dup2(null_fd, 2);
            close(fds[0]);
            // With --nofork the daemon keeps the process id held in pid_, so the destructor
            // signals and reaps the right process.
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
                   static_cast<char*>(nullptr));
            // Reached only when the program could not be started. _exit leaves out the exit
            // handlers and stream buffers copied from the parent.
            _exit(127);
        }
        // The parent must give up its copy of the write end, or the read below would never see end
        // of file when the child dies early.
        close(fds[1]);
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
        close(fds[0]);
    }
    ~PrivateBus() {
        // The guard matters: kill with -1 would signal every process this user may signal.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status;
            waitpid(pid_, &status, 0);
        }
    }
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

// The argument types must agree with the format strings used to unpack the call and build the
// reply in on_call.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.Screenshot">
    <method name="Screenshot">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
</node>)";

// Answers Screenshot with a file of its own making, or with a refusal.
class FakePortal {
public:
    // Returns only once run() has finished its setup, so owned() is final and loop_ is set by
    // then. The thread starts in the body because ready_ and owned_ are declared after thread_ and
    // must be initialised first.
    FakePortal(std::string address, fs::path dir, uint32_t response)
        : address_(std::move(address)), dir_(std::move(dir)), response_(response) {
        thread_ = std::thread([this] { run(); });
        while (!ready_) std::this_thread::yield();
    }
    ~FakePortal() {
        g_main_loop_quit(loop_);
        // The thread uses the members through `this`, so it has to end before they are destroyed.
        thread_.join();
    }
    fs::path file() const { return dir_ / "shot.png"; }
    bool owned() const { return owned_; }

private:
    void run() {
        GMainContext* ctx = g_main_context_new();
        // GDBus delivers method calls to the context that is the thread's default at registration,
        // so this must come first for on_call to run on this thread's loop.
        g_main_context_push_thread_default(ctx);
        loop_ = g_main_loop_new(ctx, FALSE);
        GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
        if (conn) {
            // Registered before the name is requested, so a caller that finds the name also finds
            // the object.
            g_dbus_connection_register_object(conn, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable,
                                              this, nullptr, nullptr);
            GVariant* r = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                      nullptr);
            if (r) {
                owned_ = true;
                g_variant_unref(r);
            }
        }
        // Set even when the connection failed, or the constructor would spin forever; owned()
        // tells the outcome.
        ready_ = true;
        g_main_loop_run(loop_);
        if (conn) g_object_unref(conn);
        g_dbus_node_info_unref(info);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(ctx);
        g_main_context_unref(ctx);
    }

    static void on_call(GDBusConnection* conn, const gchar* sender, const gchar*, const gchar*, const gchar*,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakePortal*>(data);
        GVariant* options = nullptr;
        const gchar* parent = nullptr;
        // "&s" borrows the string from params, while "@a{sv}" hands over a new reference, released
        // below.
        g_variant_get(params, "(&s@a{sv})", &parent, &options);
        const gchar* token = "t";
        g_variant_lookup(options, "handle_token", "&s", &token);
        // A unique name such as :1.5 loses its colon and then its dots, which object paths do not
        // allow, giving 1_5.
        std::string who = sender + 1;
        for (char& c : who)
            if (c == '.') c = '_';
        // token may point into options, so the path is built before options is released.
        std::string path = "/org/freedesktop/portal/desktop/request/" + who + "/" + token;
        g_variant_unref(options);

        capture::Image img{4, 3, std::vector<uint8_t>(4 * 3 * 4, 200)};
        // The file is complete before the Response signal names it, and it is written for a
        // refusal as well.
        std::ofstream(self->file(), std::ios::binary) << *capture::encode_png(img);
        // The reply with the handle goes out before the signal, both on the same connection, so
        // the caller gets them in that order.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));

        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        std::string uri = "file://" + self->file().string();
        g_variant_builder_add(&results, "{sv}", "uri", g_variant_new_string(uri.c_str()));
        // Addressed to the caller alone. Building the value also consumes `results`, so it needs
        // no clearing.
        g_dbus_connection_emit_signal(conn, sender, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                      g_variant_new("(ua{sv})", self->response_, &results), nullptr);
    }

    std::string address_;
    fs::path dir_;
    uint32_t response_;
    std::thread thread_;
    // Written on the portal's thread and read on the test's. Storing ready_ last also makes loop_
    // visible to the destructor.
    std::atomic<bool> ready_{false};
    std::atomic<bool> owned_{false};
    GMainLoop* loop_ = nullptr;
};

TEST(ScreenshotPortal, AnswersTheFileAndRemovesIt) {
    PrivateBus bus;
    if (bus.address().empty()) SKIP_WITHOUT_TOOL() << "dbus-daemon is not available";
    // Has to precede the first portal call, so that the session bus is looked up at the private
    // address.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    // A writable array, since mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/tallowmere-portal-XXXXXX";
    fs::path dir = mkdtemp(tmpl);

    // Nobody owns the portal's name yet.
    auto none = capture::portal_screenshot(std::chrono::seconds(5));
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().starts_with("screenshot portal call failed: ")) << none.error();

    {
        // The scope ends this portal and its connection before the next one asks the same bus for
        // the same name.
        FakePortal portal(bus.address(), dir, 0);
        ASSERT_TRUE(portal.owned());
        auto png = capture::portal_screenshot(std::chrono::seconds(5));
        ASSERT_TRUE(png) << png.error();
        auto img = capture::decode_png(*png);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->width, 4u);
        EXPECT_EQ(img->height, 3u);
        EXPECT_FALSE(fs::exists(portal.file()));
    }
    {
        // The same exchange with response 1 instead of 0, which the client must report as
        // cancelled although a file is named.
        FakePortal portal(bus.address(), dir, 1);
        ASSERT_TRUE(portal.owned());
        auto refused = capture::portal_screenshot(std::chrono::seconds(5));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "screenshot was cancelled");
    }
    fs::remove_all(dir);
}

}  // namespace
