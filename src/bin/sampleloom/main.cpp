// sampleloom: pre-generates the demo solutions the desktop app ships.
#include <fmt/format.h>

#include "bin/sampleloom/cli.hpp"
#include "bin/sampleloom/console.hpp"
#include "bin/sampleloom/run.hpp"
#include "runtime/runtime.hpp"

int main(int argc, char** argv) {
    // the run time's threads, up front: a run must not find out midway
    if (auto started = rt::start(); !started) {
        sampleloom::print_line(fmt::format("Failed building the Runtime: {}", started.error()));
        sampleloom::exit_process(101);
    }
    const sampleloom::CliArgs args = sampleloom::parse_args(argc, argv);
    sampleloom::exit_process(sampleloom::run_generation(args, http::Endpoints::program()));
}
