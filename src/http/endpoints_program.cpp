// Kept alone in its file: a test-endpoint variant of a program links its own
// definition of Endpoints::program, and then this one is never pulled in.
#include "http/endpoints.hpp"

namespace http {

const Endpoints& Endpoints::program() {
    static const Endpoints endpoints = build_defaults();
    return endpoints;
}

}  // namespace http
