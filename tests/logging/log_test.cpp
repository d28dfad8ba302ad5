/*
 * Tests how a filter text decides which targets and levels are logged, and that a capture function
 * receives just the lines that pass.
 */
#include <gtest/gtest.h>

#include "logging/log.hpp"

using logx::Level;

TEST(LogFilter, DefaultsAndOverrides) {
    struct Case {
        // A bare level applies to all targets, and a target=level entry to that module and those
        // below it. The more specific entry wins: with tallowmere=warn and tallowmere::auth=debug,
        // tallowmere::auth::session logs at Debug. An unknown level leaves the default in force.
        const char* spec;
        const char* target;
        Level level;
        bool enabled;
    } cases[] = {
        {"", "tallowmere::models", Level::Info, true},
        {"", "tallowmere::models", Level::Debug, false},
        {"", "vexo_openai_client", Level::Info, true},
        {"", "other_lib", Level::Info, false},
        {"", "other_lib", Level::Warn, true},
        {"", "tallowmereX", Level::Info, false},  // a prefix must end at a module boundary
        {"debug", "tallowmere::auth", Level::Debug, true},
        {"debug", "other_lib", Level::Debug, true},
        {"error", "tallowmere::auth", Level::Warn, false},
        {"tallowmere::auth=debug", "tallowmere::auth", Level::Debug, true},
        {"tallowmere::auth=debug", "tallowmere::models", Level::Debug, false},
        {"tallowmere=warn, tallowmere::auth=debug", "tallowmere::models", Level::Info, false},
        {"tallowmere=warn,tallowmere::auth=debug", "tallowmere::auth::session", Level::Debug, true},
        {"off", "tallowmere", Level::Error, false},
        {"tallowmere=nonsense", "tallowmere", Level::Info, true},
    };
    for (const auto& c : cases) {
        logx::set_filter(c.spec);
        EXPECT_EQ(logx::enabled(c.target, c.level), c.enabled) << c.spec << " / " << c.target;
    }
    // The filter is global, so the default is restored for later tests.
    logx::set_filter("");
}

namespace {
std::vector<std::string> g_lines;
void capture(std::string_view target, Level, std::string_view message) {
    g_lines.push_back(std::string(target) + ": " + std::string(message));
}
}  // namespace

TEST(LogFilter, CaptureSeesOnlyEnabledLines) {
    logx::set_filter("");
    logx::set_capture(capture);
    logx::debug("tallowmere::x", "hidden {}", 1);
    logx::info("tallowmere::x", "shown {}", 2);
    // Detaches the capture so that later log lines no longer reach g_lines.
    logx::set_capture(nullptr);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], "tallowmere::x: shown 2");
}
