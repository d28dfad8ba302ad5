// Connection warm-up: while a problem is being extracted with one model,
// open a connection to the provider of the model that will generate the
// solution, so that the generation request finds it in the pool.
#pragma once

#include <string_view>

#include "http/endpoints.hpp"

namespace warmup {

// When the two models belong to different providers and a key for the
// generation model's provider is available, starts a detached warm-up task
// on the run time and returns true at once; otherwise does nothing (and
// logs nothing) and returns false.
bool maybe_warmup_generation_connection(std::string_view extraction_model, std::string_view generation_model);
bool maybe_warmup_generation_connection(std::string_view extraction_model, std::string_view generation_model,
                                        const http::Endpoints& endpoints);

}  // namespace warmup
