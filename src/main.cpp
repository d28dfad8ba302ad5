// Entry of tallowmere-app.
#include "lib/startup.hpp"

int main(int argc, char** argv) {
    // Before the toolkit loads: it reads GDK_BACKEND once.
    startup::choose_display_backend();
    startup::run(argc, argv);
}
