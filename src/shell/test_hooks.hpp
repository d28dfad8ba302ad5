// Points where the test-endpoint variant of the app steps in, to put it in
// situations a test cannot bring about from outside (src/shell/test_only/).
// In the shipped program they do nothing.
#pragma once

namespace shell::test_hooks {

// Main thread, right after a shown window was asked for a new size.
void after_size_request();

}  // namespace shell::test_hooks
