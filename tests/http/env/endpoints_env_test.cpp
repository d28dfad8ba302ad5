// Built only with TALLOWMERE_TEST_ENDPOINTS, linked with the test object.
#include <cstdlib>

#include <gtest/gtest.h>

#include "http/endpoints.hpp"

TEST(TestEndpoints, VariablesReplaceTheBuildConstants) {
    ::setenv("TALLOWMERE_TEST_ANTHROPIC_URL", "http://127.0.0.1:1/", 1);
    ::setenv("TALLOWMERE_TEST_OPENAI_URL", "http://127.0.0.1:2", 1);
    ::unsetenv("TALLOWMERE_TEST_SERVICE_URL");
    // The variables must be in place before this call.
    const http::Endpoints& e = http::Endpoints::program();
    // The trailing slash given in the variable is dropped.
    EXPECT_EQ(e.anthropic, "http://127.0.0.1:1");
    EXPECT_EQ(e.openai, "http://127.0.0.1:2");
    // With its variable unset this URL keeps the build constant, so each one is replaced
    // independently.
    EXPECT_EQ(e.service, http::Endpoints::build_defaults().service);
}
