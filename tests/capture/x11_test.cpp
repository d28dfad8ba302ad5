// Capture against private Xvfb servers: RandR monitors set up with xrandr,
// windows made here with set titles, classes and colours.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "capture/capture.hpp"
#include "png_check.hpp"
#include "support/xvfb.hpp"

namespace {

using capture_test::decode_result;
using capture_test::pixel;

// The test's own client: makes windows and keeps the server's state alive.
class Client {
public:
    explicit Client(const std::string& display) {
        conn_ = xcb_connect(display.c_str(), nullptr);
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    }
    ~Client() { xcb_disconnect(conn_); }
    bool ok() const { return !xcb_connection_has_error(conn_); }

    // The tests fill this with designated initialisers, which C++20 accepts only in the order of
    // declaration. Moving a field breaks the calls that name it together with its neighbours.
    struct Spec {
        int16_t x = 0, y = 0;
        uint16_t width = 200, height = 200;
        std::string net_name;       // _NET_WM_NAME (UTF-8); empty: not set
        std::string wm_name;        // WM_NAME (Latin-1); empty: not set
        // Values with inner zero bytes have to be built with an explicit length, as in
        // std::string("code\0Code\0", 10). From a bare literal the string would end at the first
        // zero.
        std::string wm_class;       // "instance\0class\0"; empty: not set
        // The number goes to the server as a raw pixel value, so this layout holds for the 24-bit
        // screens. On the 16-bit one the test passes a 5:6:5 value instead.
        uint32_t colour = 0x000000;  // 0xRRGGBB
        bool mapped = true;
    };

    xcb_window_t window(const Spec& s) {
        xcb_window_t id = xcb_generate_id(conn_);
        // XCB reads the values in ascending order of their mask bits: back pixel first, then
        // override-redirect. Swapping them would paint the window with pixel 1. The border width
        // of 0 below makes the coloured area start exactly at x, y.
        uint32_t values[] = {s.colour, 1};
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, id, screen_->root, s.x, s.y, s.width, s.height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        if (!s.net_name.empty())
            xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                                s.net_name.size(), s.net_name.data());
        if (!s.wm_name.empty())
            xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                s.wm_name.size(), s.wm_name.data());
        if (!s.wm_class.empty())
            xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                                s.wm_class.size(), s.wm_class.data());
        if (s.mapped) xcb_map_window(conn_, id);
        sync();
        return id;
    }

    // What a window manager would publish.
    void client_list(const std::vector<xcb_window_t>& ids) {
        // With format 32 the length counts 32-bit items, not bytes, so ids.size() is right as it
        // stands. The property sits on the root window, and each call replaces the whole list.
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, screen_->root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW,
                            32, ids.size(), ids.data());
        sync();
    }

    // Waits for the server to catch up. Requests of one connection are handled in order, so once
    // this reply is here the earlier ones have been carried out. Without the wait the backend,
    // which has a connection of its own, could look before the window exists. The reply is
    // allocated by XCB and freed by the caller.
    void sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

private:
    // The 0 is only_if_exists: a name the server has not met yet is created. A fresh Xvfb may not
    // know the _NET names, and asking only for existing ones could give NONE.
    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, std::strlen(name), name), nullptr);
        xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }

    xcb_connection_t* conn_;
    // Points into the setup data that belongs to conn_, so it is never freed here and is valid
    // only until the disconnect.
    xcb_screen_t* screen_;
};

// The order of the members matters. They are destroyed from last to first, so the backend and the
// client go before the server they talk to.
struct Server {
    testsupport::Xvfb xvfb;
    std::unique_ptr<Client> client;
    std::unique_ptr<capture::Backend> backend;
};

// Takes the screen as "WIDTHxHEIGHTxDEPTH". Failures are recorded with ADD_FAILURE because gtest's
// ASSERT macros need a function returning void. The caller gets nullopt and has to stop there
// itself, which the tests do with ASSERT_TRUE(s).
std::optional<Server> start_server(const std::string& screen) {
    auto x = testsupport::Xvfb::start(screen);
    if (!x) {
        ADD_FAILURE() << x.error();
        return std::nullopt;
    }
    auto client = std::make_unique<Client>(x->display());
    if (!client->ok()) {
        ADD_FAILURE() << "cannot connect to " << x->display();
        return std::nullopt;
    }
    auto backend = capture::make_x11_backend(x->display());
    // *x is moved from here, so everything that needs its display name has to come earlier.
    return Server{std::move(*x), std::move(client), std::move(backend)};
}

constexpr std::array<uint8_t, 3> kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0};

TEST(X11Capture, FullscreenIsAPngOfTheScreenWithItsPixels) {
    auto s = start_server("1920x1080x24");
    ASSERT_TRUE(s);
    // Covers columns 10 to 59 and rows 20 to 59. Below, (59, 59) is thus the last red pixel, while
    // (60, 20) and (9, 20) lie just outside on either side.
    s->client->window({.x = 10, .y = 20, .width = 50, .height = 40, .colour = 0xff0000});

    auto r = capture::capture_fullscreen(*s->backend);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->method, "fullscreen");
    EXPECT_EQ(r->width, 1920u);
    EXPECT_EQ(r->height, 1080u);
    auto img = decode_result(*r);
    ASSERT_EQ(img.width, 1920u);
    EXPECT_EQ(pixel(img, 10, 20), kRed);
    EXPECT_EQ(pixel(img, 59, 59), kRed);
    EXPECT_EQ(pixel(img, 60, 20), kBlack);
    EXPECT_EQ(pixel(img, 9, 20), kBlack);

    auto screens = capture::list_screens(*s->backend);
    ASSERT_TRUE(screens) << screens.error();
    ASSERT_EQ(screens->size(), 1u);
    EXPECT_EQ((*screens)[0].width, 1920u);
}

TEST(X11Capture, SixteenBitScreen) {
    auto s = start_server("640x480x16");
    ASSERT_TRUE(s);
    s->client->window({.x = 0, .y = 0, .width = 8, .height = 8, .colour = 0xf800});  // red in 5:6:5
    auto r = capture::capture_fullscreen(*s->backend);
    ASSERT_TRUE(r) << r.error();
    auto img = decode_result(*r);
    ASSERT_EQ(img.width, 640u);
    // The five red bits are all set, 31 of 31, and have to widen to 255. A plain shift by three
    // would give 248 and fail here.
    EXPECT_EQ(pixel(img, 0, 0), kRed);
    EXPECT_EQ(pixel(img, 8, 8), kBlack);
}

// Two monitors made with xrandr, the primary one not at the origin.
TEST(X11Capture, TwoMonitorsWithThePrimaryAwayFromTheOrigin) {
    auto s = start_server("3000x1200x24");
    ASSERT_TRUE(s);
    const std::string d = s->xvfb.display();
    // The geometry is pixels/millimetres for each axis, then the offset; "none" ties the monitor
    // to no output. The asterisk in "*B" below makes that one the primary.
    ASSERT_EQ(testsupport::run_program({"xrandr", "-d", d, "--setmonitor", "A", "1000/260x800/200+0+0", "none"}), 0);
    ASSERT_EQ(testsupport::run_program({"xrandr", "-d", d, "--setmonitor", "*B", "1920/500x1080/280+1000+100", "none"}),
              0);

    auto screens = capture::list_screens(*s->backend);
    ASSERT_TRUE(screens) << screens.error();
    const capture::ScreenInfo* a = nullptr;
    const capture::ScreenInfo* b = nullptr;
    // Monitors are told apart by place, since their order in the list is not taken for granted.
    // The width check keeps a monitor spanning the whole 3000-pixel screen from passing for A.
    for (const auto& sc : *screens) {
        if (sc.x == 0 && sc.y == 0 && sc.width == 1000) a = &sc;
        if (sc.x == 1000) b = &sc;
    }
    ASSERT_TRUE(a && b) << codec::to_json(*screens);
    EXPECT_FALSE(a->is_primary);
    EXPECT_TRUE(b->is_primary);
    EXPECT_EQ(b->y, 100);
    EXPECT_EQ(b->width, 1920u);
    EXPECT_EQ(b->height, 1080u);
    EXPECT_NE(a->id, b->id);

    // The primary monitor's corner, marked red; a green window inside it.
    s->client->window({.x = 1000, .y = 100, .width = 4, .height = 4, .colour = 0xff0000});
    // The image starts at the primary monitor's corner, so root (1200, 300) becomes (1200 - 1000,
    // 300 - 100) = (200, 200) in it.
    s->client->window({.x = 1200, .y = 300, .width = 300, .height = 200, .colour = 0x00ff00});
    auto full = capture::capture_fullscreen(*s->backend);
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->width, 1920u);
    EXPECT_EQ(full->height, 1080u);
    auto img = decode_result(*full);
    ASSERT_EQ(img.width, 1920u);
    EXPECT_EQ(pixel(img, 0, 0), kRed);
    EXPECT_EQ(pixel(img, 4, 4), kBlack);
    EXPECT_EQ(pixel(img, 200, 200), kGreen);

    // A window that cannot be grabbed itself (not mapped) over the green
    // one: the fallback cuts its place out of the primary monitor.
    xcb_window_t hidden = s->client->window({.x = 1200,
                                             .y = 300,
                                             .width = 300,
                                             .height = 200,
                                             .net_name = "Hidden",
                                             .wm_class = std::string("hidden\0Hidden\0", 14),
                                             .mapped = false});
    s->client->client_list({hidden});
    auto r = capture::capture_window(*s->backend, hidden);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->method, "window-fallback");
    EXPECT_EQ(r->width, 300u);
    EXPECT_EQ(r->height, 200u);
    auto cut = decode_result(*r);
    ASSERT_EQ(cut.width, 300u);
    // The hidden window has the same rectangle as the green one, so both corners of the cut must
    // be green. This also checks the offset: cutting at the root position (1200, 300) without
    // taking off the monitor's origin would land on black.
    EXPECT_EQ(pixel(cut, 0, 0), kGreen);
    EXPECT_EQ(pixel(cut, 299, 199), kGreen);
}

TEST(X11Capture, ListWindows) {
    auto s = start_server("1920x1080x24");
    ASSERT_TRUE(s);
    auto& c = *s->client;
    // A braced list is evaluated from left to right, so ids[n] is the n-th window written here.
    // Three are expected to be listed: 0, 4 and 5. Number 1 has no title, and 2 and 3 are 99
    // pixels in one direction. Number 4 is exactly 100 by 100 and not mapped, yet it stays.
    std::vector<xcb_window_t> ids = {
        c.window({.x = 30, .y = 40, .width = 400, .height = 300, .net_name = "Editor \xe2\x80\x94 main.cpp",
                  .wm_name = "Editor", .wm_class = std::string("code\0Code\0", 10)}),
        c.window({.width = 400, .height = 300, .wm_class = std::string("anon\0Anon\0", 10)}),  // untitled
        c.window({.width = 99, .height = 300, .net_name = "Narrow"}),
        c.window({.width = 300, .height = 99, .net_name = "Flat"}),
        c.window({.x = 5, .y = 6, .width = 100, .height = 100, .wm_name = "Caf\xe9", .mapped = false}),
        c.window({.width = 200, .height = 200, .net_name = "Instance only", .wm_class = std::string("term\0", 5)}),
    };
    c.client_list(ids);

    auto list = capture::list_windows(*s->backend);
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 3u) << codec::to_json(*list);
    EXPECT_EQ((*list)[0].id, ids[0]);
    // Both names are set on this window, and _NET_WM_NAME wins over WM_NAME. For the application
    // name the class, the second part of WM_CLASS, wins over the instance.
    EXPECT_EQ((*list)[0].title, "Editor \xe2\x80\x94 main.cpp");
    EXPECT_EQ((*list)[0].app_name, "Code");
    EXPECT_EQ((*list)[0].x, 30);
    EXPECT_EQ((*list)[0].y, 40);
    EXPECT_EQ((*list)[0].width, 400u);
    EXPECT_EQ((*list)[0].height, 300u);
    EXPECT_EQ((*list)[1].id, ids[4]);
    EXPECT_EQ((*list)[1].title, "Caf\xc3\xa9");  // Latin-1 WM_NAME read as UTF-8
    EXPECT_EQ((*list)[1].app_name, "");
    EXPECT_EQ((*list)[1].x, 5);
    // With no class part the instance serves as the name. The window before it has no WM_CLASS at
    // all and gets an empty one.
    EXPECT_EQ((*list)[2].app_name, "term");
}

TEST(X11Capture, CaptureWindow) {
    auto s = start_server("1920x1080x24");
    ASSERT_TRUE(s);
    xcb_window_t w = s->client->window(
        {.x = 100, .y = 100, .width = 200, .height = 150, .net_name = "Blue", .colour = 0x0000ff});
    s->client->client_list({w});

    auto r = capture::capture_window(*s->backend, w);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->method, "window");
    EXPECT_EQ(r->width, 200u);
    EXPECT_EQ(r->height, 150u);
    auto img = decode_result(*r);
    ASSERT_EQ(img.width, 200u);
    EXPECT_EQ(pixel(img, 0, 0), kBlue);
    EXPECT_EQ(pixel(img, 199, 149), kBlue);

    // This client has made a single window, so an id 1000 further on names nothing.
    auto missing = capture::capture_window(*s->backend, w + 1000);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), fmt::format("Window with ID {} not found", w + 1000));
}

TEST(X11Capture, CommandsUseTheEnvironmentsDisplay) {
    auto x = testsupport::Xvfb::start("800x600x24");
    ASSERT_TRUE(x) << x.error();
    // The call below gets no backend and has to find the server through the environment.
    // WAYLAND_DISPLAY is removed so that a Wayland session around the test run cannot be picked
    // instead.
    setenv("DISPLAY", x->display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    auto r = capture::capture_fullscreen();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->width, 800u);
    EXPECT_EQ(r->height, 600u);
}

TEST(X11Capture, NoServer) {
    // Making the backend does not report the missing server; each listing does, with its own
    // prefix.
    auto backend = capture::make_x11_backend(":4999");
    auto r = capture::list_screens(*backend);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed to enumerate monitors: cannot open X display \":4999\"")) << r.error();
    EXPECT_TRUE(capture::list_windows(*backend).error().starts_with("Failed to enumerate windows: ")) << r.error();
}

}  // namespace
