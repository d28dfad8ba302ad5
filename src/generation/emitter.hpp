// Where the generation passes send their events: the page emitter of the
// desktop program, or a recording one in tests.
#pragma once

#include <string>
#include <string_view>

#include "util/emitter.hpp"

namespace generation {

// Called from run-time threads, possibly several at once; a failed emission
// is ignored by the passes.
using Emitter = util::Emitter;

// {"content": piece}: the payload of a chunk event.
std::string chunk_payload(std::string_view piece);

}  // namespace generation
