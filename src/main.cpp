// Entry of tallowmere-app.
#include "app/startup.hpp"
#include "shell/app.hpp"
#include "shell/reaper.hpp"

int main(int argc, char** argv) {
    // Before anything starts a web process.
    shell::start_reaper();
    // Before the toolkit loads: it reads GDK_BACKEND once.
    app::choose_display_backend();
    shell::set_engine_defaults();
    app::run(argc, argv);
}
