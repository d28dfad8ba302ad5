// Command logic over a scripted backend: monitor choice, the window filter,
// the crop fallback and region clamping, error texts, records and encoding.
#include <gtest/gtest.h>

#include <map>

#include "capture/capture.hpp"
#include "codec/record.hpp"
#include "png_check.hpp"

namespace {

using capture::Attr;
using capture::Image;
using capture::Monitor;
using capture::Rect;
using capture::Window;
using capture_test::decode_result;
using capture_test::pixel;

// Each pixel tells where it is: red and green hold the column, blue the row.
Image position_image(uint32_t w, uint32_t h) {
    // Widening w to size_t first makes the whole product 64-bit on 64-bit platforms, so a large
    // image does not wrap in 32 bits. The buffer holds exactly four bytes per pixel.
    Image img{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = img.rgba.data() + (size_t{y} * w + x) * 4;
            // Column 1919 becomes red 127 and green 7, since 7 * 256 + 127 = 1919. The row keeps
            // only its low byte, so rows 256 apart look alike and checks on blue must mask the row
            // they expect.
            p[0] = uint8_t(x & 0xff), p[1] = uint8_t(x >> 8), p[2] = uint8_t(y & 0xff), p[3] = 255;
        }
    return img;
}
uint32_t column_at(const Image& img, uint32_t x, uint32_t y) {
    // Inverts the split made by position_image: red is the low byte and green the high one, so 127
    // and 7 give 1919 again.
    auto p = pixel(img, x, y);
    return p[0] | uint32_t{p[1]} << 8;
}

// Scripted by its public fields: a test sets them, runs a command, and may change them before the
// next one, because the overrides read the fields at the time of the call. Untouched, it has no
// monitors and no windows, and direct window capture fails.
class FakeBackend : public capture::Backend {
public:
    std::expected<std::vector<Monitor>, std::string> monitor_list = std::vector<Monitor>{};
    std::expected<std::vector<Window>, std::string> window_list = std::vector<Window>{};
    // Kept apart from window_list so that a window can be listed while asking for its geometry
    // still fails.
    std::map<uint32_t, Attr<Rect>> geometries;
    std::optional<std::string> monitor_failure;
    // Set from the start, so window captures take the monitor fallback unless a test resets it.
    std::optional<std::string> window_failure = "window is not viewable";
    std::vector<uint32_t> captured_monitors;

    std::expected<std::vector<Monitor>, std::string> monitors() override { return monitor_list; }
    std::expected<std::vector<Window>, std::string> windows() override { return window_list; }
    Attr<Rect> window_geometry(uint32_t id) override {
        auto it = geometries.find(id);
        if (it == geometries.end()) return std::unexpected(std::string("BadWindow"));
        return it->second;
    }
    std::expected<Image, capture::CaptureError> capture_monitor(const Monitor& m) override {
        // Recorded before the failure check, so the list holds attempts in call order, failed ones
        // included.
        captured_monitors.push_back(m.id);
        if (monitor_failure) return std::unexpected(capture::CaptureError{capture::Failure::Other, *monitor_failure});
        // Coordinates count from the monitor's own top left corner, not from the virtual screen. A
        // crop can therefore be checked against image coordinates even when the monitor lies
        // elsewhere.
        return position_image(m.rect.width, m.rect.height);
    }
    std::expected<Image, std::string> capture_window(uint32_t) override {
        if (window_failure) return std::unexpected(*window_failure);
        // The size is fixed whatever the window measures, so a 10 x 10 answer marks the direct
        // path.
        return position_image(10, 10);
    }

    void add_window(uint32_t id, Rect r, std::string title = "Window") {
        // Writes through the expected without a check, so window_list must hold a list here. After
        // a test has stored an error, it has to assign a new list before calling this.
        window_list->push_back({id, title, "App", r});
        geometries[id] = r;
    }
};

TEST(CaptureCommands, ChoosesThePrimaryMonitorElseTheFirst) {
    FakeBackend b;
    // The primary monitor comes second, so taking the first one blindly would give id 7 and fail.
    b.monitor_list = std::vector<Monitor>{{7, "A", {0, 0, 800, 600}, false}, {8, "B", {800, 0, 1024, 768}, true}};
    auto r = capture::capture_fullscreen(b);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(b.captured_monitors, std::vector<uint32_t>{8});
    EXPECT_EQ(r->method, "fullscreen");
    EXPECT_EQ(r->width, 1024u);
    EXPECT_EQ(r->height, 768u);
    decode_result(*r);

    (*b.monitor_list)[1].primary = false;
    r = capture::capture_fullscreen(b);
    ASSERT_TRUE(r);
    // The vector still holds 8 from the first capture, hence the look at the last entry only.
    EXPECT_EQ(b.captured_monitors.back(), 7u);
    EXPECT_EQ(r->width, 800u);
}

TEST(CaptureCommands, ErrorTexts) {
    // One backend serves the whole test and its settings carry over from step to step, so the
    // order of the blocks matters.
    FakeBackend b;
    b.monitor_list = std::unexpected(std::string("boom"));
    EXPECT_EQ(capture::capture_fullscreen(b).error(), "Failed to enumerate monitors: boom");
    EXPECT_EQ(capture::list_screens(b).error(), "Failed to enumerate monitors: boom");
    EXPECT_EQ(capture::capture_region(b, 0, 0, 1, 1).error().message, "Failed to enumerate monitors: boom");

    b.monitor_list = std::vector<Monitor>{};
    EXPECT_EQ(capture::capture_fullscreen(b).error(), "No monitors detected");
    EXPECT_EQ(capture::capture_region(b, 0, 0, 1, 1).error().message, "No monitors detected");

    b.monitor_list = std::vector<Monitor>{{1, "A", {0, 0, 100, 100}, true}};
    // Stays set until the reset further down, which is what makes the fallback for window 5 fail
    // too.
    b.monitor_failure = "no pixels";
    EXPECT_EQ(capture::capture_fullscreen(b).error(), "Failed to capture monitor: no pixels");

    b.window_list = std::unexpected(std::string("gone"));
    EXPECT_EQ(capture::list_windows(b).error(), "Failed to enumerate windows: gone");
    EXPECT_EQ(capture::capture_window(b, 1).error(), "Failed to enumerate windows: gone");

    // Replaces the stored error with an empty list, which add_window needs before it can append.
    b.window_list = std::vector<Window>{};
    b.add_window(5, {0, 0, 200, 200});
    EXPECT_EQ(capture::capture_window(b, 12).error(), "Window with ID 12 not found");
    // Direct capture fails, then so does the monitor capture of the fallback.
    EXPECT_EQ(capture::capture_window(b, 5).error(), "Failed to capture monitor for fallback: no pixels");
    b.monitor_list = std::vector<Monitor>{};
    EXPECT_EQ(capture::capture_window(b, 5).error(), "No monitors detected for fallback");
    b.monitor_list = std::unexpected(std::string("x"));
    EXPECT_EQ(capture::capture_window(b, 5).error(), "Failed to enumerate monitors for fallback: x");
    b.monitor_list = std::vector<Monitor>{{1, "A", {0, 0, 100, 100}, true}};
    b.monitor_failure.reset();
    // Monitors can be listed and captured again, and window 5 is still in window_list, so the
    // missing geometry is the only thing left to fail.
    b.geometries.clear();
    EXPECT_EQ(capture::capture_window(b, 5).error(), "Failed to get window X coordinate: BadWindow");
}

TEST(CaptureCommands, ListWindowsKeepsTitledWindowsOfAtLeast100Pixels) {
    FakeBackend b;
    // Exactly 100 on both sides is kept. The next two windows miss the limit by one pixel on one
    // side each.
    b.add_window(1, {10, 20, 100, 100}, "Square");
    b.add_window(2, {0, 0, 99, 300}, "Narrow");
    b.add_window(3, {0, 0, 300, 99}, "Flat");
    b.add_window(4, {0, 0, 300, 300}, "");
    // An unreadable title drops the window just as an empty one does, and so does unreadable
    // geometry in the entry after it.
    b.window_list->push_back({5, std::unexpected(std::string("BadWindow")), "App", Rect{0, 0, 300, 300}});
    b.window_list->push_back({6, "Lost", "App", std::unexpected(std::string("BadWindow"))});
    // An unreadable app name does not drop the window: it is listed with an empty app_name.
    // Negative positions pass through unchanged.
    b.window_list->push_back({7, "No class", std::unexpected(std::string("BadAtom")), Rect{-5, -6, 640, 480}});

    auto list = capture::list_windows(b);
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(codec::to_json((*list)[0]),
              R"({"id":1,"title":"Square","app_name":"App","x":10,"y":20,"width":100,"height":100})");
    EXPECT_EQ(codec::to_json((*list)[1]),
              R"({"id":7,"title":"No class","app_name":"","x":-5,"y":-6,"width":640,"height":480})");
}

TEST(CaptureCommands, ListScreensInTheBackendsOrder) {
    FakeBackend b;
    // Neither the ids (9, 3) nor the x positions (1000, 0) ascend, so sorting by either would
    // change the output.
    b.monitor_list = std::vector<Monitor>{{9, "B", {1000, -100, 1920, 1080}, true}, {3, "A", {0, 0, 1000, 800}, false}};
    auto list = capture::list_screens(b);
    ASSERT_TRUE(list);
    EXPECT_EQ(codec::to_json(*list), R"([{"id":9,"x":1000,"y":-100,"width":1920,"height":1080,"is_primary":true},)"
                                     R"({"id":3,"x":0,"y":0,"width":1000,"height":800,"is_primary":false}])");
}

TEST(CaptureCommands, DirectWindowCapture) {
    FakeBackend b;
    b.monitor_list = std::vector<Monitor>{{1, "A", {0, 0, 1920, 1080}, true}};
    b.add_window(5, {0, 0, 200, 200});
    b.window_failure.reset();
    auto r = capture::capture_window(b, 5);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->method, "window");
    // The window is 200 wide, so 10 can only come from the fake's own window image.
    EXPECT_EQ(r->width, 10u);
    EXPECT_TRUE(b.captured_monitors.empty());
}

// The fallback cuts the window out of its monitor's image, in that image's
// coordinates, clamped so that at least one pixel is taken.
TEST(CaptureCommands, FallbackCrop) {
    // left and top name the pixel of the monitor's image that must end up at the crop's top left
    // corner; width and height are the size after clamping.
    struct Case {
        Rect monitor;
        Rect window;
        uint32_t left, top, width, height;
    };
    // A start left of the image moves to 0 but keeps its width: x -50 with width 300 gives columns
    // 0 to 299. A start beyond the right edge moves to the last column, 1919, leaving width 1. In
    // the third case 1920 - 1800 leaves 120 and 1080 - 1000 leaves 80. In the last, -1900 -
    // (-1920) gives column 20.
    const Case cases[] = {
        {{0, 0, 1920, 1080}, {-50, 10, 300, 200}, 0, 10, 300, 200},
        {{0, 0, 1920, 1080}, {5000, 10, 300, 200}, 1919, 10, 1, 200},
        {{0, 0, 1920, 1080}, {1800, 1000, 300, 200}, 1800, 1000, 120, 80},
        // Monitor not at the origin: the window's place on the virtual
        // screen is moved into the monitor's image.
        {{1000, 100, 1920, 1080}, {1200, 300, 300, 200}, 200, 200, 300, 200},
        {{-1920, 0, 1920, 1080}, {-1900, 0, 100, 100}, 20, 0, 100, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "window x " << c.window.x << " on monitor x " << c.monitor.x);
        FakeBackend b;
        b.monitor_list = std::vector<Monitor>{{1, "A", c.monitor, true}};
        b.add_window(5, c.window);
        auto r = capture::capture_window(b, 5);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->method, "window-fallback");
        EXPECT_EQ(r->width, c.width);
        EXPECT_EQ(r->height, c.height);
        Image img = decode_result(*r);
        // decode_result reports a bad PNG without ending the test and returns an empty image, so
        // stop here before pixel reads from an empty buffer.
        ASSERT_FALSE(img.empty());
        EXPECT_EQ(column_at(img, 0, 0), c.left);
        // Blue holds only the low byte of the row: top 1000 is seen as 232.
        EXPECT_EQ(pixel(img, 0, 0)[2], c.top & 0xff);
    }
}

TEST(CaptureCommands, RegionAnswersTheSizeOfItsImage) {
    FakeBackend b;
    b.monitor_list = std::vector<Monitor>{{1, "A", {0, 0, 1920, 1080}, true}};
    auto r = capture::capture_region(b, 0, 0, 1, 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->method, "region");
    EXPECT_EQ(r->width, 1u);
    EXPECT_EQ(r->height, 1u);
    decode_result(*r);

    // The right side is cut, 1920 - 1900 = 20 columns, while y -10 moves to 0 and the height stays
    // 10.
    r = capture::capture_region(b, 1900, -10, 100, 10);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->width, 20u);
    EXPECT_EQ(r->height, 10u);
    Image img = decode_result(*r);
    EXPECT_EQ(column_at(img, 0, 0), 1900u);
}

TEST(CaptureImage, Base64) {
    // The lengths cover all three remainders modulo 3, so two, one and no padding signs all occur.
    // The last input has bytes above 0x7f, which would spoil the result if a signed char were
    // widened with its sign.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(capture::base64_encode(in), out);
}

TEST(CaptureImage, PngRoundTrip) {
    // More than 256 columns make green non-zero in part of the image, so both column bytes are put
    // to use.
    Image img = position_image(300, 7);
    auto png = capture::encode_png(img);
    ASSERT_TRUE(png);
    auto back = capture::decode_png(*png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 300u);
    EXPECT_EQ(back->rgba, img.rgba);
    EXPECT_FALSE(capture::encode_png(Image{}));
    EXPECT_FALSE(capture::decode_png("not a png"));
}

TEST(CaptureRecords, JsonKeysInOrder) {
    capture::CaptureResult r{"iVBO", 2, 3, "region"};
    EXPECT_EQ(codec::to_json(r), R"({"data":"iVBO","width":2,"height":3,"method":"region"})");
}

}  // namespace
