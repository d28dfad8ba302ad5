// Capture through wlr-screencopy from a headless sway (see
// support/headless_sway.hpp); without sway the tests are skipped (under
// ./scripts/test they fail). By hand:
//   ctest -R WaylandCapture --output-on-failure
#include <gtest/gtest.h>

#include "capture/capture.hpp"
#include "desktop/recording.hpp"
#include "png_check.hpp"
#include "support/headless_sway.hpp"
#include "support/missing_tool.hpp"

namespace {

// The statements are left unwrapped so that both names land in the test's own scope.
// START_SWAY(sway) declares sway_started, which holds the compositor until the test ends, and
// sway, a reference into it. It therefore cannot be the body of an unbraced if.
#define START_SWAY(var)                                                                     \
    auto var##_started = support::HeadlessSway::start();                                    \
    if (!var##_started) SKIP_WITHOUT_TOOL() << "headless sway: " << var##_started.error(); \
    auto& var = **var##_started

TEST(WaylandCapture, FullscreenThroughScreencopy) {
    START_SWAY(sway);
    capture::WaylandOptions options;
    options.display = sway.socket();
    options.allow_portal = false;
    auto backend = capture::make_wayland_backend(options);

    auto screens = capture::list_screens(*backend);
    ASSERT_TRUE(screens) << screens.error();
    ASSERT_EQ(screens->size(), 1u);
    EXPECT_EQ((*screens)[0].width, 1280u);
    EXPECT_EQ((*screens)[0].height, 720u);

    auto r = capture::capture_fullscreen(*backend);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->method, "fullscreen");
    EXPECT_EQ(r->width, 1280u);
    EXPECT_EQ(r->height, 720u);
    auto img = capture_test::decode_result(*r);
    EXPECT_EQ(img.width, 1280u);

    auto region = capture::capture_region(*backend, 0, 0, 1, 1);
    ASSERT_TRUE(region) << region.error().message;
    EXPECT_EQ(region->width, 1u);
}

// On a wlroots compositor the capture probe succeeds, which counts as "the
// screen may be recorded".
TEST(WaylandCapture, RecordingProbeSucceeds) {
    START_SWAY(sway);
    setenv("WAYLAND_DISPLAY", sway.socket().c_str(), 1);
    unsetenv("GDK_BACKEND");
    unsetenv("XDG_CURRENT_DESKTOP");
    // The verdict is kept outside this test, so it is cleared first. Otherwise the last check
    // could read what an earlier detection left behind.
    desktop::reset_wayland_capture_unsupported_for_tests();
    desktop::RecordingSeams seams;
    // The lambda holds sway by reference. That is sound because seams is declared after the
    // compositor and so is destroyed before it. One pixel at the origin is enough to show whether
    // capture works.
    seams.probe = [&]() {
        capture::WaylandOptions options;
        options.display = sway.socket();
        options.allow_portal = false;
        auto backend = capture::make_wayland_backend(options);
        return capture::capture_region(*backend, 0, 0, 1, 1);
    };
    EXPECT_TRUE(desktop::detect_recording(desktop::RecordingMethod::Auto, seams));
    EXPECT_FALSE(desktop::wayland_capture_unsupported());
}

TEST(WaylandCapture, NoCompositor) {
    capture::WaylandOptions options;
    // libwayland takes an absolute path as the socket itself and does not look under
    // XDG_RUNTIME_DIR. The backend is still made without complaint here; the failure arrives with
    // the first capture.
    options.display = "/nonexistent/wayland-9";
    auto backend = capture::make_wayland_backend(options);
    auto r = capture::capture_fullscreen(*backend);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed to enumerate monitors: cannot connect to Wayland display")) << r.error();
}

}  // namespace
