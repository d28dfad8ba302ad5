/*
 * Checks that a plain build's endpoint set keeps its build constants, as https URLs without a
 * trailing slash, even while the test variables are in the environment.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "http/endpoints.hpp"

TEST(Endpoints, ProgramUsesTheBuildConstantsAndNoVariable) {
    // a plain build ignores the test variables
    ::setenv("TALLOWMERE_TEST_ANTHROPIC_URL", "http://127.0.0.1:1", 1);
    ::setenv("TALLOWMERE_TEST_OPENAI_URL", "http://127.0.0.1:2", 1);
    ::setenv("TALLOWMERE_TEST_SERVICE_URL", "http://127.0.0.1:3", 1);
    // Called while all three variables are set: a build that honoured them would return loopback
    // URLs here.
    const http::Endpoints& e = http::Endpoints::program();
    ::unsetenv("TALLOWMERE_TEST_ANTHROPIC_URL");
    ::unsetenv("TALLOWMERE_TEST_OPENAI_URL");
    ::unsetenv("TALLOWMERE_TEST_SERVICE_URL");
    EXPECT_EQ(e, http::Endpoints::build_defaults());
    for (const std::string* url : {&e.anthropic, &e.openai, &e.service}) {
        EXPECT_TRUE(url->starts_with("https://")) << *url;
        EXPECT_FALSE(url->ends_with("/")) << *url;
    }
}
