// Kept alone in its file: the test-endpoint variant of the app links its own
// definitions of the hooks, and then this file is never pulled in.
#include "shell/test_hooks.hpp"

namespace shell::test_hooks {

void after_size_request() {}

void start_page_probe(App&) {}

}  // namespace shell::test_hooks
