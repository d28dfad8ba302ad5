// Entry of tallowmere-app.
#include "app/startup.hpp"

int main(int argc, char** argv) {
    // Before the toolkit loads: it reads GDK_BACKEND once.
    app::choose_display_backend();
    app::run(argc, argv);
}
