/*
 * Runs the HTTP client against a scripted server on the local machine and checks both what the
 * caller gets and what the server saw. Replies are queued in order or made by a handler, and gated
 * replies hold back pieces until the test releases them, which fixes the timing of streams and
 * parallel requests. A failure before the response head comes from `send`, a later one from
 * reading the body. Error texts are also passed to the retry check, so their wording is part of
 * the behaviour.
 */
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/http.hpp"
#include "logging/log.hpp"
#include "models/selection.hpp"
#include "support/fake_http.hpp"

using namespace std::chrono_literals;
using support::FakeHttpServer;
using support::FakeReply;

namespace {

// A new client starts with no pooled connections, which the tests that count connections rely on.
std::shared_ptr<http::Client> make_client(http::ClientOptions options = {}) {
    auto c = http::Client::create(options);
    EXPECT_TRUE(c.has_value());
    return *c;
}

// The 5 s limit keeps a hung exchange from blocking the run; tests about time-outs set a shorter
// one.
http::Request get(std::string url) {
    http::Request r;
    r.url = std::move(url);
    r.timeout = 5s;
    return r;
}

// Reads pieces until the end or an error; the pieces, and the error if any.
struct Drained {
    std::vector<std::string> pieces;
    // Empty when the body ended normally. Pieces read before an error are kept beside it.
    std::optional<http::Error> error;
};
Drained drain(http::ByteStream& s) {
    Drained d;
    for (;;) {
        auto piece = s.read();
        if (!piece) {
            d.error = piece.error();
            return d;
        }
        // An empty piece marks the end of the body, so it is not stored.
        if (piece->empty()) return d;
        d.pieces.emplace_back(*piece);
    }
}

}  // namespace

TEST(HttpStatus, CodeAndRegisteredPhrase) {
    EXPECT_EQ(http::status_text(200), "200 OK");
    EXPECT_EQ(http::status_text(404), "404 Not Found");
    EXPECT_EQ(http::status_text(429), "429 Too Many Requests");
    EXPECT_EQ(http::status_text(500), "500 Internal Server Error");
    EXPECT_EQ(http::status_text(502), "502 Bad Gateway");
    EXPECT_EQ(http::status_text(503), "503 Service Unavailable");
    EXPECT_EQ(http::status_text(504), "504 Gateway Timeout");
    // A code without a registered phrase still gives a text, with a placeholder in place of the
    // phrase.
    EXPECT_EQ(http::status_text(529), "529 <unknown status code>");
    EXPECT_EQ(http::status_text(599), "599 <unknown status code>");
    EXPECT_EQ(http::status_text(100), "100 Continue");
    EXPECT_EQ(http::status_text(511), "511 Network Authentication Required");
    // 0 and 600 lie outside the range of status codes and have no phrase.
    EXPECT_FALSE(http::reason_phrase(0).has_value());
    EXPECT_FALSE(http::reason_phrase(600).has_value());
}

TEST(HttpHeaders, ValueAndNameRules) {
    EXPECT_TRUE(http::valid_header_value(""));
    EXPECT_TRUE(http::valid_header_value("a\tb c~"));
    // Bytes above 127 pass whether or not they form valid UTF-8: C3 A9 does, FF never can.
    EXPECT_TRUE(http::valid_header_value("caf\xC3\xA9\xFF"));
    // A line break in a value would end the header early and let the rest pass for another header.
    EXPECT_FALSE(http::valid_header_value("a\nb"));
    EXPECT_FALSE(http::valid_header_value("a\rb"));
    // The length is given because a plain literal would stop at the NUL and test just "a".
    EXPECT_FALSE(http::valid_header_value(std::string("a\0b", 3)));
    EXPECT_FALSE(http::valid_header_value("a\x7F"));
    EXPECT_TRUE(http::valid_header_name("x-api-key"));
    // Unlike a value, a name may not be empty.
    EXPECT_FALSE(http::valid_header_name(""));
    EXPECT_FALSE(http::valid_header_name("a b"));
    EXPECT_FALSE(http::valid_header_name("a:b"));
}

TEST(HttpClient, GetReadsStatusHeadersAndBody) {
    FakeHttpServer server;
    server.enqueue(FakeReply::json(200, R"({"ok":true})").with_header("X-Request-Id", "r-1"));
    auto client = make_client();
    auto req = get(server.url() + "/v1/models?limit=2");
    // The third argument marks the value as sensitive, which keeps it out of the log but not off
    // the wire, as the check on the server's side shows.
    req.header("Authorization", "Bearer k", true).header("X-Second", "2");
    auto resp = client->send(std::move(req));
    ASSERT_TRUE(resp) << resp.error().message;
    EXPECT_EQ(resp->status(), 200);
    EXPECT_TRUE(resp->success());
    // Response headers are found whatever the case of the name asked for.
    EXPECT_EQ(resp->header("x-request-id"), "r-1");
    EXPECT_EQ(resp->header("CONTENT-TYPE"), "application/json");
    EXPECT_FALSE(resp->header("missing").has_value());
    auto body = resp->text();
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, R"({"ok":true})");

    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].path, "/v1/models");
    // `target` keeps the query that `path` leaves out.
    EXPECT_EQ(reqs[0].target, "/v1/models?limit=2");
    EXPECT_EQ(reqs[0].header("authorization"), "Bearer k");
    // our headers keep their order
    auto names = reqs[0].header_names();
    auto a = std::find(names.begin(), names.end(), "authorization");
    auto b = std::find(names.begin(), names.end(), "x-second");
    // Compares positions in the list: the header added first must come first.
    EXPECT_LT(a, b);
}

TEST(HttpClient, PostSendsRawBodyWithoutExpectContinue) {
    FakeHttpServer server;
    server.enqueue(FakeReply::json(201, "{}"));
    server.enqueue(FakeReply::json(200, "{}"));
    auto client = make_client();

    http::Request small;
    small.method = http::Method::Post;
    small.url = server.url() + "/echo";
    // Holds a two-byte UTF-8 character and a backslash followed by n, which must arrive byte for
    // byte, neither re-encoded nor unescaped.
    small.body = std::string("{\"a\":\"\xC3\xA9\\n\"}");
    small.header("Content-Type", "application/json");
    // Sent as a copy, because `small` is the base of the next request and is compared with what
    // the server received.
    auto r1 = client->send(small);
    ASSERT_TRUE(r1) << r1.error().message;
    EXPECT_EQ(r1->status(), 201);
    ASSERT_TRUE(r1->text());

    // a body large enough that curl would otherwise ask for "100 Continue"
    http::Request big = small;
    big.body = std::string(3 * 1024 * 1024, 'x');
    auto r2 = client->send(big);
    ASSERT_TRUE(r2) << r2.error().message;
    ASSERT_TRUE(r2->text());

    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].body, small.body);
    EXPECT_EQ(reqs[0].header("content-type"), "application/json");
    // 3 * 1024 * 1024 gives 3145728 bytes; comparing sizes avoids printing the whole body on a
    // mismatch.
    EXPECT_EQ(reqs[1].body.size(), big.body.size());
    EXPECT_FALSE(reqs[1].header("expect").has_value());
}

TEST(HttpClient, HeadAndOtherMethods) {
    FakeHttpServer server;
    // The reply is scripted with a body, but a response to HEAD has none, so the client must not
    // wait for one or hand it out.
    server.enqueue(FakeReply::text(405, "ignored for HEAD"));
    server.enqueue(FakeReply::text(204, ""));
    auto client = make_client();

    auto head = get(server.url() + "/v1/messages");
    head.method = http::Method::Head;
    auto r1 = client->send(head);
    ASSERT_TRUE(r1) << r1.error().message;
    EXPECT_EQ(r1->status(), 405);
    auto b1 = r1->text();
    ASSERT_TRUE(b1);
    EXPECT_EQ(*b1, "");

    auto del = get(server.url() + "/api/thing");
    del.method = http::Method::Delete;
    auto r2 = client->send(del);
    ASSERT_TRUE(r2) << r2.error().message;
    EXPECT_EQ(r2->status(), 204);

    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method, "HEAD");
    EXPECT_EQ(reqs[1].method, "DELETE");
}

TEST(HttpClient, RefusesBadHeadersAndUrlsBeforeSending) {
    FakeHttpServer server;
    auto client = make_client();
    struct Case {
        // `want` is the start of the expected message, since the rest may add detail.
        std::string url, name, value, want;
    } cases[] = {
        {server.url() + "/", "x-api-key", "sk-abc\ndef", "invalid value for header `x-api-key`"},
        {server.url() + "/", "x-api-key", std::string("a\0b", 3), "invalid value for header `x-api-key`"},
        {server.url() + "/", "bad name", "v", "invalid header name"},
        {"file:///etc/passwd", "a", "b", "unsupported URL scheme"},
        {"not a url", "a", "b", "invalid URL"},
    };
    for (const auto& c : cases) {
        auto req = get(c.url);
        // Marked sensitive, so the error may name the header but not show its value.
        req.header(c.name, c.value, true);
        auto r = client->send(req);
        ASSERT_FALSE(r) << c.want;
        EXPECT_EQ(r.error().kind, http::ErrorKind::InvalidRequest);
        EXPECT_TRUE(r.error().message.starts_with(c.want)) << r.error().message;
        // the value never shows in the text
        EXPECT_EQ(r.error().message.find("sk-abc"), std::string::npos);
        // Sending the same request again would fail the same way, so these errors must not count
        // as retryable.
        EXPECT_FALSE(models::is_retryable_error(r.error().message)) << r.error().message;
    }
    // No request arrived at all: the checks run before anything is sent.
    EXPECT_EQ(server.request_count(), 0u);

    // a tab and bytes above 127 are fine
    server.enqueue(FakeReply::text(200, "ok"));
    auto req = get(server.url() + "/");
    req.header("x-api-key", "a\tb\xC3\xA9");
    auto r = client->send(req);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(server.requests().at(0).header("x-api-key"), "a\tb\xC3\xA9");
}

TEST(HttpClient, ReusesAnIdleConnection) {
    FakeHttpServer server;
    // A handler answers however many requests come, so the loop needs no queue of replies.
    server.set_handler([](const support::RecordedRequest&) { return FakeReply::text(200, "ok"); });
    auto client = make_client();
    for (int k = 0; k < 3; ++k) {
        auto r = client->send(get(server.url() + "/x"));
        ASSERT_TRUE(r);
        // The body has to be read to its end before the connection is free for the next request.
        ASSERT_TRUE(r->text());
    }
    // Three requests over one connection, which is then left idle in the pool.
    EXPECT_EQ(server.connection_count(), 1u);
    EXPECT_EQ(client->idle_count(), 1u);
}

TEST(HttpClient, ConcurrentRequestsKeepAtMostTheIdleLimit) {
    FakeHttpServer server;
    // each reply waits for a release, so all requests are open at once
    server.set_handler([](const support::RecordedRequest&) {
        FakeReply r;
        // The first piece goes out at once; the second is gated and waits for a release.
        r.body = {{"a"}, {"b", true}};
        return r;
    });
    auto client = make_client({.name = "test", .max_idle_per_host = 2});
    constexpr int kN = 4;
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int k = 0; k < kN; ++k)
        threads.emplace_back([&] {
            auto r = client->send(get(server.url() + "/x"));
            if (!r) return;
            auto body = r->text();
            if (body && *body == "ab") ++ok;
        });
    // All four requests are in flight before one can finish, so none can take over another's
    // connection.
    ASSERT_TRUE(server.wait_for_requests(kN));
    // One release for each waiting reply.
    server.release(kN);
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), kN);
    EXPECT_EQ(server.connection_count(), static_cast<size_t>(kN));
    // Four connections come free, two fit the limit of `max_idle_per_host`, and the other two are
    // not kept.
    EXPECT_EQ(client->idle_count(), 2u);
}

TEST(HttpClient, StreamsPiecesAsTheyArrive) {
    FakeHttpServer server;
    server.enqueue(FakeReply::stream({"first", "second", "third"}).gated());
    auto client = make_client();
    auto resp = client->send(get(server.url() + "/stream"));
    ASSERT_TRUE(resp) << resp.error().message;
    EXPECT_EQ(resp->header("content-type"), "text/event-stream");
    // each gate opens only after the previous piece was read
    for (std::string_view want : {"first", "second", "third"}) {
        auto piece = resp->read();
        ASSERT_TRUE(piece) << piece.error().message;
        EXPECT_EQ(*piece, want);
        // Opens the gate for the next piece, so a client that waited for the whole body would hang
        // on the first read until the time-out.
        server.release();
    }
    auto end = resp->read();
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->empty());
    // Reading past the end is allowed and gives the end again, not an error.
    auto again = resp->read();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->empty());
}

TEST(HttpClient, ReadGapGathersWhatArrivesWithinIt) {
    FakeHttpServer server;
    server.enqueue(FakeReply::stream({"first", "second", "third", "fourth"}).gated());
    auto client = make_client();
    auto resp = client->send(get(server.url() + "/stream"));
    ASSERT_TRUE(resp) << resp.error().message;
    // The gap is the least time between handing out one piece and the next.
    resp->set_read_gap(400ms);
    auto first = resp->read();  // no piece before it to keep a gap from
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(*first, "first");
    const auto handed = std::chrono::steady_clock::now();
    // two pieces go out while the next read waits out the gap: it takes both
    std::thread later([&] {
        // At 100 ms the pieces arrive well inside the 400 ms gap. A read that returned on arrival
        // would give "second" alone and too early.
        std::this_thread::sleep_for(100ms);
        server.release(2);
    });
    auto both = resp->read();
    later.join();
    ASSERT_TRUE(both) << both.error().message;
    EXPECT_EQ(*both, "secondthird");
    // The gap counts from when the first piece was handed over, not from when the new pieces
    // arrived.
    EXPECT_GE(std::chrono::steady_clock::now() - handed, 400ms);
    server.release();
    auto last = resp->read();
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, "fourth");
    auto end = resp->read();
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->empty());
}

TEST(HttpClient, TimeoutCoversAStalledBody) {
    FakeHttpServer server;
    server.enqueue(FakeReply::stream({"data: partial"}, FakeReply::Ending::Stall));
    auto client = make_client();
    auto req = get(server.url() + "/stream");
    // The limit covers the exchange as a whole, so the body can run into it although the head came
    // in time.
    req.timeout = 300ms;
    auto start = std::chrono::steady_clock::now();
    auto resp = client->send(req);
    ASSERT_TRUE(resp) << resp.error().message;
    auto d = drain(*resp);
    auto elapsed = std::chrono::steady_clock::now() - start;
    // What arrived before the stall is delivered first, and the error comes on the read after it.
    ASSERT_EQ(d.pieces.size(), 1u);
    EXPECT_EQ(d.pieces[0], "data: partial");
    ASSERT_TRUE(d.error);
    EXPECT_EQ(d.error->kind, http::ErrorKind::Timeout);
    EXPECT_NE(d.error->message.find("timed out"), std::string::npos) << d.error->message;
    // The retry check sees nothing but the text, so rewording the message could switch retries
    // off.
    EXPECT_TRUE(models::is_retryable_error(d.error->message));
    // Allows 10 ms for timer rounding. The upper bound of 3 s lies below the default of 5 s, so it
    // also shows that the request's own limit was used.
    EXPECT_GE(elapsed, 290ms);
    EXPECT_LT(elapsed, 3s);
    // after the error the body reads as ended
    auto end = resp->read();
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->empty());
}

TEST(HttpClient, TimeoutBeforeTheHead) {
    FakeHttpServer server;
    server.enqueue(FakeReply::stalled());
    auto client = make_client();
    auto req = get(server.url() + "/slow");
    req.timeout = 200ms;
    // Nothing of the response arrives, so the error comes from `send` itself and not from a read.
    auto r = client->send(req);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, http::ErrorKind::Timeout);
    EXPECT_TRUE(r.error().message.starts_with("operation timed out (")) << r.error().message;
    EXPECT_TRUE(models::is_retryable_error(r.error().message));
}

TEST(HttpClient, ConnectionLossIsARetryableError) {
    FakeHttpServer server;
    // Three ways to lose a connection, taken in order: within a stream, before any response, and
    // within a plain text reply.
    server.enqueue(FakeReply::stream({"piece"}, FakeReply::Ending::Cut));
    server.enqueue(FakeReply::dropped());
    FakeReply cut_length = FakeReply::text(200, "half");
    cut_length.ending = FakeReply::Ending::Cut;
    server.enqueue(cut_length);
    auto client = make_client();

    auto r1 = client->send(get(server.url() + "/a"));
    // The head did arrive, so `send` succeeds and the loss shows up while the body is read.
    ASSERT_TRUE(r1) << r1.error().message;
    auto d1 = drain(*r1);
    ASSERT_TRUE(d1.error);
    EXPECT_EQ(d1.error->kind, http::ErrorKind::Io);
    EXPECT_TRUE(d1.error->message.starts_with("connection closed before the body was complete"))
        << d1.error->message;
    EXPECT_TRUE(models::is_retryable_error(d1.error->message));

    auto r2 = client->send(get(server.url() + "/b"));
    ASSERT_FALSE(r2);
    EXPECT_TRUE(r2.error().message.starts_with("connection closed before a response was received"))
        << r2.error().message;
    EXPECT_TRUE(models::is_retryable_error(r2.error().message));

    auto r3 = client->send(get(server.url() + "/c"));
    ASSERT_TRUE(r3);
    auto t3 = r3->text();
    // A body cut short is an error; the part that arrived is not passed off as the full text.
    ASSERT_FALSE(t3);
    EXPECT_TRUE(models::is_retryable_error(t3.error().message)) << t3.error().message;
}

TEST(HttpClient, ConnectionRefused) {
    // a port that was free a moment ago and has no listener
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which `getsockname` then reports. The socket never
    // listens, so connecting is refused, and it stays open until after the request so that no
    // other program can take the port.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    uint16_t port = ntohs(addr.sin_port);
    auto client = make_client();
    auto r = client->send(get("http://127.0.0.1:" + std::to_string(port) + "/"));
    ::close(fd);
    ASSERT_FALSE(r);
    // A kind of its own, apart from `Io`, which stands for a loss after connecting.
    EXPECT_EQ(r.error().kind, http::ErrorKind::Connect);
    EXPECT_TRUE(r.error().message.starts_with("connection refused (")) << r.error().message;
    EXPECT_TRUE(models::is_retryable_error(r.error().message));
}

TEST(HttpClient, AbandonedBodyDoesNotSpoilThePool) {
    FakeHttpServer server;
    server.enqueue(FakeReply::stream({"one", "two"}, FakeReply::Ending::Stall));
    server.enqueue(FakeReply::text(200, "fresh"));
    auto client = make_client();
    {
        auto r = client->send(get(server.url() + "/stream"));
        ASSERT_TRUE(r);
        // Reads one piece and leaves the rest, so the connection still has an unfinished response
        // on it when `r` goes out of scope.
        auto piece = r->read();
        ASSERT_TRUE(piece);
    }  // dropped mid-body
    auto r = client->send(get(server.url() + "/next"));
    ASSERT_TRUE(r) << r.error().message;
    auto body = r->text();
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, "fresh");
    // The second request needs a new connection. On the old one, leftovers of the stream could be
    // taken for its response.
    EXPECT_EQ(server.connection_count(), 2u);
}

TEST(HttpClient, ErrorStatusIsAResponse) {
    FakeHttpServer server;
    FakeReply reply = FakeReply::json(429, R"({"error":"slow down"})");
    reply.reason = "Slow Down Please";  // the peer's phrase is not ours
    server.enqueue(reply);
    auto client = make_client();
    auto r = client->send(get(server.url() + "/"));
    // An error status is still a complete exchange, so it comes back as a response with a readable
    // body; errors are for exchanges that failed.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status(), 429);
    EXPECT_FALSE(r->success());
    // The phrase comes from the client's own table, whatever the server sent.
    EXPECT_EQ(http::status_text(r->status()), "429 Too Many Requests");
    auto body = r->text();
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, R"({"error":"slow down"})");
}

TEST(HttpClient, TextReplacesInvalidUtf8ButBytesKeepIt) {
    FakeHttpServer server;
    server.enqueue(FakeReply::text(200, "ok\xFF!"));
    server.enqueue(FakeReply::text(200, "ok\xFF!"));
    auto client = make_client();
    auto r1 = client->send(get(server.url() + "/"));
    ASSERT_TRUE(r1);
    // FF cannot occur in UTF-8 and becomes U+FFFD, which is EF BF BD in UTF-8; the valid
    // characters around it stay.
    EXPECT_EQ(r1->text().value(), "ok\xEF\xBF\xBD!");
    auto r2 = client->send(get(server.url() + "/"));
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->bytes().value(), "ok\xFF!");
}

namespace {
// Global because the capture hook is a plain function and cannot carry state of its own.
std::vector<std::string> g_lines;
void capture(std::string_view, logx::Level, std::string_view message) { g_lines.emplace_back(message); }
}  // namespace

TEST(HttpClient, SensitiveHeadersNeverReachTheLog) {
    FakeHttpServer server;
    server.enqueue(FakeReply::text(200, "ok"));
    g_lines.clear();
    // Debug level makes the client log its request headers; without it there would be nothing to
    // check.
    logx::set_filter("tallowmere::http=debug");
    logx::set_capture(&capture);
    auto client = make_client();
    auto req = get(server.url() + "/v1/messages?token=secret-in-query");
    // One sensitive and one ordinary header, so the log can be checked for leaving out the first
    // and keeping the second.
    req.header("x-api-key", "sk-very-secret", true).header("anthropic-version", "2023-06-01");
    auto r = client->send(req);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->text());
    // Capture and filter are global, so they are reset before the collected lines are examined.
    logx::set_capture(nullptr);
    logx::set_filter("");
    ASSERT_FALSE(g_lines.empty());
    bool saw_version = false;
    for (const auto& line : g_lines) {
        EXPECT_EQ(line.find("sk-very-secret"), std::string::npos) << line;
        // The query is not marked in any way, yet it must stay out of the log as well.
        EXPECT_EQ(line.find("secret-in-query"), std::string::npos) << line;
        if (line.find("anthropic-version: 2023-06-01") != std::string::npos) saw_version = true;
    }
    // Shows that headers were logged at all; otherwise the checks above would also pass with
    // logging of headers gone.
    EXPECT_TRUE(saw_version);
}

TEST(HttpSharedClient, CreatedOnceAndShared) {
    static http::SharedClient shared({.name = "shared-test"});
    auto a = shared.get();
    auto b = shared.get();
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    // Compares the addresses of the clients: the second call must give the one made by the first,
    // so that callers share its pool.
    EXPECT_EQ(a->get(), b->get());
}
