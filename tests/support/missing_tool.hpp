// For a test that needs a program or service the machine may lack (sway,
// dbus-daemon, pgrep, an X server, the test-endpoint app): without it the
// test skips, and CTest lists it as skipped. ./scripts/test installs and
// builds all of them and sets TALLOWMERE_REQUIRE_TOOLS=1, under which a
// missing one fails the test instead, so a broken set-up is never green.
//
//   if (!have_sway) SKIP_WITHOUT_TOOL() << "sway is not installed";
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace support {

inline bool tools_required() {
    const char* v = std::getenv("TALLOWMERE_REQUIRE_TOOLS");
    return v != nullptr && std::string_view(v) == "1";
}

}  // namespace support

// Like GTEST_SKIP(), a failure under TALLOWMERE_REQUIRE_TOOLS=1.
#define SKIP_WITHOUT_TOOL()                                                                               \
    return GTEST_MESSAGE_AT_(__FILE__, __LINE__,                                                          \
                             ::support::tools_required() ? "Missing under TALLOWMERE_REQUIRE_TOOLS=1" : "", \
                             ::support::tools_required() ? ::testing::TestPartResult::kFatalFailure      \
                                                         : ::testing::TestPartResult::kSkip)
