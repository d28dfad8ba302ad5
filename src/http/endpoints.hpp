// Where the programs send their requests: the two providers' API origins and
// the service's. One object, passed to the clients and command bodies.
//
// The shipped programs use the build's constants and read no override: a
// variable that could redirect requests would let anything that sets it
// collect the user's keys. Tests build the object with loopback addresses.
#pragma once

#include <string>

namespace http {

struct Endpoints {
    std::string anthropic;  // origin without path or trailing slash, e.g. "https://api.anthropic.com"
    std::string openai;     // e.g. "https://api.openai.com"
    std::string service;    // the service's origin

    // The build's constants.
    static Endpoints build_defaults();
    // The endpoints of this program: the build's constants. A test-endpoint
    // variant of a program (built with TALLOWMERE_TEST_ENDPOINTS and linked
    // with the test object) takes them from TALLOWMERE_TEST_ANTHROPIC_URL,
    // TALLOWMERE_TEST_OPENAI_URL and TALLOWMERE_TEST_SERVICE_URL instead.
    // Read once, on first use.
    static const Endpoints& program();

    bool operator==(const Endpoints&) const = default;
};

}  // namespace http
