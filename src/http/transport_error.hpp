// Error texts for curl's result codes (internal to the HTTP layer; tests).
#pragma once

#include <string_view>

#include "http/http.hpp"

namespace http {

// `curl_code` is a CURLcode, `os_errno` the errno curl saw, `detail` curl's
// error buffer (curl's generic text when empty).
Error transport_error(int curl_code, long os_errno, std::string_view detail);

}  // namespace http
