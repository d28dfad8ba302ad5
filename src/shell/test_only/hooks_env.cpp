// The hooks of the test-endpoint variant of the app only (never in a shipped
// program), set by the environment:
//   TALLOWMERE_TEST_HOLD_AFTER_SIZE_REQUEST_MS  holds the main thread that
//       long after each size request to a shown window, as a main thread
//       busy with other work would.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "shell/test_hooks.hpp"

namespace shell::test_hooks {

void after_size_request() {
    static const long hold_ms = [] {
        const char* v = std::getenv("TALLOWMERE_TEST_HOLD_AFTER_SIZE_REQUEST_MS");
        return v ? std::strtol(v, nullptr, 10) : 0L;
    }();
    if (hold_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
}

}  // namespace shell::test_hooks
