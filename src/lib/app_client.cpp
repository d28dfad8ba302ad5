/*
 * Defines the global HTTP client named "app" and its idle-connection limits.
 */
#include "lib/app_client.hpp"

http::SharedClient APP_CLIENT{http::ClientOptions{.name = "app", .max_idle_per_host = 2,
                                                  .idle_timeout = std::chrono::seconds(10)}};
