// The app's shared HTTP client for calls outside the account service (key
// checks, the latest-version check): 2 idle connections per host, closed
// after 10 idle seconds, no client-wide time limit (each request sets one).
#pragma once

#include "http/http.hpp"

namespace http {

extern SharedClient APP_CLIENT;

}  // namespace http
