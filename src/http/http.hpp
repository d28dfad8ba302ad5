// The HTTP layer every network call of both programs goes through.
//
// A `Client` is a pool of connections to a few hosts, safe to share between
// threads; each program keeps one per API (see `SharedClient`). A request
// blocks its thread: `send` returns once the response head has arrived, and
// the body is then pulled piece by piece with `Response::read` (or whole
// with `Response::text`). The request's timeout bounds the whole exchange,
// from connecting to the last byte of the body.
//
// Failures are values. Transport failures read like "operation timed out
// (…)", "connection refused (…)", "dns error (…)", "tls handshake failed
// (…)", so that the retry rule of the model layer recognises them.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

// ---------------------------------------------------------------- status

// Registered reason phrase of a status code, or nothing.
std::optional<std::string_view> reason_phrase(uint16_t status);
// "429 Too Many Requests"; "529 <unknown status code>" for unregistered codes.
std::string status_text(uint16_t status);

// ---------------------------------------------------------------- errors

enum class ErrorKind : uint8_t {
    InvalidRequest,  // bad header, URL or scheme: nothing was sent
    Timeout,         // the request's time limit ran out
    Connect,         // could not connect (refused, unreachable)
    Dns,             // host name did not resolve
    Tls,             // handshake or certificate failure
    Io,              // the connection failed or closed during the exchange
    Protocol,        // the peer did not speak HTTP properly
    Other,
};

struct Error {
    ErrorKind kind = ErrorKind::Other;
    std::string message;
    const std::string& display() const { return message; }
};

template <class T>
using Result = std::expected<T, Error>;

// ---------------------------------------------------------------- requests

enum class Method : uint8_t { Get, Head, Post, Put, Patch, Delete };

struct Header {
    std::string name;
    std::string value;
    bool sensitive = false;  // never logged (keys, tokens)
};

struct Request {
    Method method = Method::Get;
    std::string url;
    std::vector<Header> headers;  // sent in this order
    std::string body;             // sent for every method but Get and Head
    // Whole exchange, body included; none: no limit.
    std::optional<std::chrono::milliseconds> timeout;

    Request& header(std::string name, std::string value, bool sensitive = false) {
        headers.push_back({std::move(name), std::move(value), sensitive});
        return *this;
    }
};

// Whether a header value may be sent: tab and bytes 32-126 and 128-255.
bool valid_header_value(std::string_view value);
// Whether a header name is an HTTP token.
bool valid_header_name(std::string_view name);

// ---------------------------------------------------------------- bodies

// A body read piece by piece, as bytes arrive.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    // The next piece (valid until the next call), an empty view once the
    // body has ended, or the failure that cut it short (after which the
    // stream reads as ended).
    virtual Result<std::string_view> read() = 0;
};

class Response final : public ByteStream {
public:
    struct State;
    explicit Response(std::unique_ptr<State> state);
    Response(Response&&) noexcept;
    Response& operator=(Response&&) noexcept;
    ~Response() override;  // an unread body is abandoned and its connection closed

    uint16_t status() const;
    bool success() const { return status() >= 200 && status() <= 299; }
    // Header fields in order of arrival, names lower-cased.
    const std::vector<std::pair<std::string, std::string>>& headers() const;
    // First field with this name (any case), or nothing.
    std::optional<std::string_view> header(std::string_view name) const;

    Result<std::string_view> read() override;
    // From now on a read that finds no bytes waiting within `gap` of the
    // last piece first lets the rest of `gap` pass: what arrives meanwhile
    // comes as one piece, so a stream of many small events wakes the reader
    // once per gap rather than once per event. Bytes already waiting are
    // handed over at once.
    void set_read_gap(std::chrono::microseconds gap);
    // The rest of the body as bytes.
    Result<std::string> bytes();
    // The rest of the body as text, invalid UTF-8 replaced by U+FFFD.
    Result<std::string> text();

private:
    std::unique_ptr<State> state_;
};

// ---------------------------------------------------------------- clients

struct ClientOptions {
    std::string_view name = "http";  // for log lines
    size_t max_idle_per_host = 4;
    std::chrono::milliseconds idle_timeout{10'000};
};

class Client {
public:
    static Result<std::shared_ptr<Client>> create(const ClientOptions& options);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Sends the request and waits for the response head. Any status is a
    // response; only a failure to get one is an error.
    Result<Response> send(Request request) const;

    // Idle connections currently pooled (tests).
    size_t idle_count() const;

    struct Impl;

private:
    explicit Client(std::unique_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

// A process-wide client created on first use; constant-initialised, so it
// can be a global. When creation fails the next `get` tries again.
class SharedClient {
public:
    constexpr explicit SharedClient(ClientOptions options) : options_(options) {}
    std::expected<std::shared_ptr<Client>, std::string> get();

private:
    ClientOptions options_;
    std::mutex mutex_;
    std::shared_ptr<Client> client_;
};

}  // namespace http
