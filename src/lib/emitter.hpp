// The page emitter lives with the shared code, so the generation passes
// (linked into both programs) emit through the same interface.
#pragma once

#include "util/emitter.hpp"
