/*
 * Builds the endpoint set from compile-time macros, whose order must follow the struct's members.
 */
#include "http/endpoints.hpp"

#ifndef TALLOWMERE_ANTHROPIC_URL
#error "TALLOWMERE_ANTHROPIC_URL must be set by the build"
#endif

namespace http {

Endpoints Endpoints::build_defaults() {
    return Endpoints{TALLOWMERE_ANTHROPIC_URL, TALLOWMERE_OPENAI_URL, TALLOWMERE_SERVICE_URL};
}

}  // namespace http
