// The generation run: the whole job of sampleloom from its command line to
// its exit status.
#pragma once

#include "bin/sampleloom/cli.hpp"
#include "http/endpoints.hpp"

namespace sampleloom {

// Reads the problem list, checks ids and keys, runs the coding part and
// then the system-design part (those `args.mode` selects) and prints the
// summary. Runs on the calling thread, the demo tasks on the run time's
// workers. Answers the exit status: 0, or 1 after a fatal error (printed
// as one line) or when any demo or manifest failed.
int run_generation(const CliArgs& args, const http::Endpoints& endpoints);

}  // namespace sampleloom
