// The app's web processes end with it, however it ends: quitting, killed or
// crashed. WebKit ends a web process whose app has gone once the page's main
// thread takes the notice, and otherwise only through its own watchdog about
// ten seconds later (with an abort); a page busy with a huge answer would
// keep working meanwhile. So a small helper started with the app waits for
// the app's end and kills the web processes it was told of.
#pragma once

namespace shell {

// Call first in main, before anything starts a web process: starts the
// helper. Without it (a start that failed, or a program that never called
// this) the rest does nothing.
void start_reaper();

namespace internal {

// Main thread: hands the helper the app's web processes started since the
// last call (each page load calls it).
void reaper_watch_web_processes();

}  // namespace internal
}  // namespace shell
