// Endpoints of the test-endpoint variants of the programs only (never in a
// shipped program): the end-to-end tests point them at loopback fakes.
#include <cstdlib>
#include <string>

#include "http/endpoints.hpp"

namespace http {

namespace {

void override_from(const char* variable, std::string& target) {
    const char* value = std::getenv(variable);
    if (value && *value) {
        target = value;
        while (target.size() > 1 && target.back() == '/') target.pop_back();
    }
}

}  // namespace

const Endpoints& Endpoints::program() {
    static const Endpoints endpoints = [] {
        Endpoints e = build_defaults();
        override_from("TALLOWMERE_TEST_ANTHROPIC_URL", e.anthropic);
        override_from("TALLOWMERE_TEST_OPENAI_URL", e.openai);
        override_from("TALLOWMERE_TEST_SERVICE_URL", e.service);
        return e;
    }();
    return endpoints;
}

}  // namespace http
