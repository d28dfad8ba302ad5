/*
 * Pins the link between two modules that share only text: transport_error turns a curl code and an
 * OS errno into a kind and a message, and is_retryable_error decides from the message alone.
 * Rewording a message can therefore switch retries on or off without a compile error. The table
 * walks the codes through both functions, and the second test fixes how curl's detail is attached.
 */
#include <cerrno>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "http/transport_error.hpp"
#include "models/selection.hpp"

// Every transport failure that may pass with time is worded so that the
// retry rule takes it; failures of the request itself are not.
TEST(HttpTransportError, PhrasesMatchTheRetryRule) {
    struct Case {
        CURLcode code;
        // The errno refines the curl code, and 0 means there is none to go by.
        // CURLE_COULDNT_CONNECT reads "connection refused" with ECONNREFUSED, becomes a Timeout
        // with ETIMEDOUT, and falls back to "could not connect" with 0.
        long os_errno;
        http::ErrorKind kind;
        // Only the start is compared, because the message goes on with a detail in parentheses.
        const char* starts;
        bool retryable;
    } cases[] = {
        {CURLE_OPERATION_TIMEDOUT, 0, http::ErrorKind::Timeout, "operation timed out", true},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, http::ErrorKind::Connect, "connection refused", true},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, http::ErrorKind::Connect, "network is unreachable", true},
        {CURLE_COULDNT_CONNECT, EHOSTUNREACH, http::ErrorKind::Connect, "network error: host unreachable", true},
        {CURLE_COULDNT_CONNECT, ETIMEDOUT, http::ErrorKind::Timeout, "connect timed out", true},
        {CURLE_COULDNT_CONNECT, 0, http::ErrorKind::Connect, "network error: could not connect", true},
        {CURLE_COULDNT_RESOLVE_HOST, 0, http::ErrorKind::Dns, "dns error: could not resolve host", true},
        {CURLE_COULDNT_RESOLVE_PROXY, 0, http::ErrorKind::Dns, "dns error: could not resolve proxy", true},
        {CURLE_SSL_CONNECT_ERROR, 0, http::ErrorKind::Tls, "tls handshake failed", true},
        {CURLE_PEER_FAILED_VERIFICATION, 0, http::ErrorKind::Tls, "tls error: certificate verification failed", true},
        {CURLE_SSL_CACERT_BADFILE, 0, http::ErrorKind::Tls, "tls error", true},
        {CURLE_SEND_ERROR, EPIPE, http::ErrorKind::Io, "broken pipe", true},
        {CURLE_SEND_ERROR, ECONNRESET, http::ErrorKind::Io, "connection reset", true},
        {CURLE_SEND_ERROR, 0, http::ErrorKind::Io, "network error: failed sending data", true},
        {CURLE_RECV_ERROR, ECONNRESET, http::ErrorKind::Io, "connection reset", true},
        {CURLE_RECV_ERROR, 0, http::ErrorKind::Io, "network error: failed receiving data", true},
        {CURLE_GOT_NOTHING, 0, http::ErrorKind::Io, "connection closed before a response was received", true},
        {CURLE_PARTIAL_FILE, 0, http::ErrorKind::Io, "connection closed before the body was complete", true},
        {CURLE_HTTP2_STREAM, 0, http::ErrorKind::Io, "connection reset: HTTP/2 stream error", true},
        {CURLE_HTTP2, 0, http::ErrorKind::Io, "network error:", true},
        {CURLE_URL_MALFORMAT, 0, http::ErrorKind::InvalidRequest, "invalid URL", false},
        {CURLE_UNSUPPORTED_PROTOCOL, 0, http::ErrorKind::InvalidRequest, "unsupported URL scheme", false},
        {CURLE_WEIRD_SERVER_REPLY, 0, http::ErrorKind::Protocol, "invalid HTTP response", false},
        {CURLE_BAD_CONTENT_ENCODING, 0, http::ErrorKind::Protocol, "error decoding response body", false},
    };
    for (const auto& c : cases) {
        http::Error e = http::transport_error(c.code, c.os_errno, "");
        EXPECT_EQ(e.kind, c.kind) << c.starts;
        EXPECT_TRUE(e.message.starts_with(c.starts)) << e.message;
        // The rule never sees e.kind, so the phrase has to carry the decision, also when a prefix
        // pushes it away from the start of the string.
        EXPECT_EQ(models::is_retryable_error(e.message), c.retryable) << e.message;
        // wrapped the way the clients wrap it
        EXPECT_EQ(models::is_retryable_error("Request failed: " + e.message), c.retryable) << e.message;
    }
}

// The detail follows the phrase in parentheses. An empty one is replaced by curl's own text for
// the code, so the parentheses are filled in both cases.
TEST(HttpTransportError, CarriesCurlsDetail) {
    auto e = http::transport_error(CURLE_OPERATION_TIMEDOUT, 0,
                                   "Operation timed out after 200 milliseconds with 0 bytes received");
    EXPECT_EQ(e.message, "operation timed out (Operation timed out after 200 milliseconds with 0 bytes received)");
    // no detail: curl's generic text
    auto g = http::transport_error(CURLE_COULDNT_RESOLVE_HOST, 0, "");
    EXPECT_EQ(g.message, "dns error: could not resolve host (Couldn't resolve host name)");
}
