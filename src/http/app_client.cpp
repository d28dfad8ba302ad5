/*
 * Defines a global whose underlying client get() creates on first use.
 */
#include "http/app_client.hpp"

namespace http {

SharedClient APP_CLIENT{ClientOptions{.name = "app", .max_idle_per_host = 2, .idle_timeout = std::chrono::seconds(10)}};

}  // namespace http
