/*
 * Runs a table of desktop environments through get_platform_capabilities and compares the result,
 * once codec::to_json has turned it into text, with the complete expected JSON. Comparing whole
 * strings pins key order and null handling as well as the values.
 */
#include <gtest/gtest.h>

#include "codec/record.hpp"
#include "platform/capabilities.hpp"

namespace {

using namespace platform;

// An empty variable still counts as set: wayland "" gives displayServer "wayland", and display ""
// gives "x11". Only nullopt means absent.
TEST(PlatformCapabilities, Matrix) {
    using O = std::optional<std::string>;
    // Spliced between two raw literals in the GNOME row. It holds no double quote or backslash, so
    // it needs no JSON escaping.
    const std::string workaround_gnome =
        "On GNOME Wayland, use your compositor's window rules to pin the window, or disable 'Use native Wayland' in "
        "settings to use X11 mode.";
    // The first four members follow the order of the PlatformEnv initializer in the loop. All four
    // share one type, so swapped values would still compile.
    struct Case {
        O wayland, display, backend, desktop;
        std::string json;
    } cases[] = {
        {"wayland-0", ":0", "x11", "KDE",
         R"({"supportsAlwaysOnTop":true,"displayServer":"wayland","desktop":"KDE","alwaysOnTopWorkaround":null,"waylandAvailable":true,"currentBackend":"xwayland"})"},
        {"wayland-0", std::nullopt, "x11", std::nullopt,
         R"({"supportsAlwaysOnTop":true,"displayServer":"wayland","desktop":"unknown","alwaysOnTopWorkaround":null,"waylandAvailable":true,"currentBackend":"xwayland"})"},
        {"wayland-0", std::nullopt, std::nullopt, "GNOME",
         R"({"supportsAlwaysOnTop":false,"displayServer":"wayland","desktop":"GNOME","alwaysOnTopWorkaround":")" +
             workaround_gnome + R"(","waylandAvailable":true,"currentBackend":"wayland"})"},
        // "X11" in capitals is not "x11".
        {"", ":0", "X11", "sway",
         R"({"supportsAlwaysOnTop":false,"displayServer":"wayland","desktop":"sway","alwaysOnTopWorkaround":"On sway Wayland, use your compositor's window rules to pin the window, or disable 'Use native Wayland' in settings to use X11 mode.","waylandAvailable":true,"currentBackend":"wayland"})"},
        {std::nullopt, ":0", std::nullopt, std::nullopt,
         R"({"supportsAlwaysOnTop":true,"displayServer":"x11","desktop":"unknown","alwaysOnTopWorkaround":null,"waylandAvailable":false,"currentBackend":"x11"})"},
        {std::nullopt, "", "wayland", "XFCE",
         R"({"supportsAlwaysOnTop":true,"displayServer":"x11","desktop":"XFCE","alwaysOnTopWorkaround":null,"waylandAvailable":false,"currentBackend":"x11"})"},
        {std::nullopt, std::nullopt, "x11", std::nullopt,
         R"({"supportsAlwaysOnTop":true,"displayServer":"unknown","desktop":"unknown","alwaysOnTopWorkaround":null,"waylandAvailable":false,"currentBackend":"x11"})"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         R"({"supportsAlwaysOnTop":false,"displayServer":"unknown","desktop":"unknown","alwaysOnTopWorkaround":"On unknown Wayland, use your compositor's window rules to pin the window, or disable 'Use native Wayland' in settings to use X11 mode.","waylandAvailable":false,"currentBackend":"unknown"})"},
    };
    for (const auto& c : cases) {
        PlatformEnv env{c.wayland, c.display, c.backend, c.desktop};
        // An absent variable prints as "-" and an empty one as nothing, which keeps those rows
        // apart in a failure message.
        EXPECT_EQ(codec::to_json(get_platform_capabilities(env)), c.json)
            << c.wayland.value_or("-") << " " << c.display.value_or("-") << " " << c.backend.value_or("-");
    }
}

}  // namespace
