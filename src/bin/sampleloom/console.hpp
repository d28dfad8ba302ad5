// sampleloom's only output: lines on standard error, each written whole so
// the progress lines of concurrent tasks never mix.
#pragma once

#include <string_view>

namespace sampleloom {

// Writes `text` (which holds its own line ends) to standard error in one
// piece, under one process-wide lock.
void print_text(std::string_view text);

// `line` followed by a line feed, written whole.
void print_line(std::string_view line);

// Ends the process with `status` at once. The run time's threads are left
// as they are (they hold nothing that needs closing).
[[noreturn]] void exit_process(int status);

}  // namespace sampleloom
