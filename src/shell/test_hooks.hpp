// Points where the test-endpoint variant of the app steps in, to put it in
// situations a test cannot bring about from outside or to let a test look
// inside (src/shell/test_only/). In the shipped program they do nothing.
#pragma once

namespace shell {
class App;
}

namespace shell::test_hooks {

// Main thread, right after a shown window was asked for a new size.
void after_size_request();

// Main thread, once the windows exist: the test variant's channel into the
// page (test_only/page_probe.cpp).
void start_page_probe(App& app);

}  // namespace shell::test_hooks
