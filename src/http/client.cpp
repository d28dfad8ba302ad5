// libcurl behind the small interface of http.hpp.
//
// Pooling: curl does not support one connection cache shared by threads
// that transfer at the same time, so each pooled slot is a private multi
// handle (whose cache keeps that slot's one connection) with its easy handle;
// a request takes an idle slot that last talked to the same origin, or a new
// one, and gives it back when its body is done. DNS answers and TLS sessions
// are shared by all slots of a client through a share handle.
//
// Each transfer is driven by the thread that asks for data (`send` until the
// head is in, `read` until the next piece is in), so a streamed body is
// handed over as it arrives without a thread of its own, and curl's own
// whole-transfer timeout keeps counting while the body streams.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <curl/curl.h>
#include <fmt/format.h>

#include "http/http.hpp"
#include "http/transport_error.hpp"
#include "logging/log.hpp"
#include "util/text.hpp"

namespace http {

namespace {

constexpr std::string_view kLog = "tallowmere::http";
constexpr const char* kUserAgent = "tallowmere";

using Clock = std::chrono::steady_clock;

// curl_global_init is not thread-safe; do it once, before the first handle.
CURLcode global_init() {
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    return rc;
}

// One connection with the handles that drive it. origin and idle_since are what the pool files it
// by. A slot is owned either by the idle list or by the one request using it.
struct Slot {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    std::string origin;
    Clock::time_point idle_since{};

    Slot() = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
    }
};

std::string_view method_name(Method m) {
    switch (m) {
        case Method::Get: return "GET";
        case Method::Head: return "HEAD";
        case Method::Post: return "POST";
        case Method::Put: return "PUT";
        case Method::Patch: return "PATCH";
        case Method::Delete: return "DELETE";
    }
    return "GET";
}

// The URL without its query and fragment, for log lines (a query may carry
// a token).
std::string_view loggable_url(std::string_view url) {
    size_t cut = url.find_first_of("?#");
    return cut == std::string_view::npos ? url : url.substr(0, cut);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // Line ends are stripped at the back only, which is where curl's header lines carry them.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

Error make_error(ErrorKind kind, std::string_view phrase, std::string_view detail) {
    detail = trim(detail);
    if (detail.empty()) return Error{kind, std::string(phrase)};
    return Error{kind, fmt::format("{} ({})", phrase, detail)};
}

}  // namespace

// Error texts carry the phrases the retry rule looks for ("timed out",
// "connection refused", "dns error", "tls handshake", …), plus curl's own
// detail in parentheses.
Error transport_error(int curl_code, long os_errno, std::string_view detail) {
    auto code = static_cast<CURLcode>(curl_code);
    // curl may leave its error buffer empty; its generic text for the code then serves as detail.
    if (detail.empty()) detail = curl_easy_strerror(code);
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return make_error(ErrorKind::Timeout, "operation timed out", detail);
        case CURLE_COULDNT_CONNECT:
            // Only the errno tells connect failures apart: ECONNREFUSED with the detail "Failed to
            // connect" becomes "connection refused (Failed to connect)". ETIMEDOUT is classed as
            // Timeout, not as Connect.
            switch (os_errno) {
                case ECONNREFUSED: return make_error(ErrorKind::Connect, "connection refused", detail);
                case ENETUNREACH: return make_error(ErrorKind::Connect, "network is unreachable", detail);
                case EHOSTUNREACH:
                    return make_error(ErrorKind::Connect, "network error: host unreachable", detail);
                case ETIMEDOUT: return make_error(ErrorKind::Timeout, "connect timed out", detail);
                default: return make_error(ErrorKind::Connect, "network error: could not connect", detail);
            }
        case CURLE_COULDNT_RESOLVE_HOST:
            return make_error(ErrorKind::Dns, "dns error: could not resolve host", detail);
        case CURLE_COULDNT_RESOLVE_PROXY:
            return make_error(ErrorKind::Dns, "dns error: could not resolve proxy", detail);
        case CURLE_SSL_CONNECT_ERROR: return make_error(ErrorKind::Tls, "tls handshake failed", detail);
        case CURLE_PEER_FAILED_VERIFICATION:
            return make_error(ErrorKind::Tls, "tls error: certificate verification failed", detail);
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED: return make_error(ErrorKind::Tls, "tls error", detail);
        case CURLE_SEND_ERROR:
            if (os_errno == EPIPE) return make_error(ErrorKind::Io, "broken pipe", detail);
            if (os_errno == ECONNRESET) return make_error(ErrorKind::Io, "connection reset", detail);
            return make_error(ErrorKind::Io, "network error: failed sending data", detail);
        case CURLE_RECV_ERROR:
            if (os_errno == ECONNRESET) return make_error(ErrorKind::Io, "connection reset", detail);
            return make_error(ErrorKind::Io, "network error: failed receiving data", detail);
        case CURLE_GOT_NOTHING:
            return make_error(ErrorKind::Io, "connection closed before a response was received", detail);
        case CURLE_PARTIAL_FILE:
            return make_error(ErrorKind::Io, "connection closed before the body was complete", detail);
        case CURLE_HTTP2_STREAM: return make_error(ErrorKind::Io, "connection reset: HTTP/2 stream error", detail);
        case CURLE_HTTP2:
        case CURLE_HTTP3:
        case CURLE_QUIC_CONNECT_ERROR:
            return make_error(ErrorKind::Io, "network error: HTTP/2 or HTTP/3 layer failed", detail);
        case CURLE_WEIRD_SERVER_REPLY: return make_error(ErrorKind::Protocol, "invalid HTTP response", detail);
        case CURLE_BAD_CONTENT_ENCODING:
            return make_error(ErrorKind::Protocol, "error decoding response body", detail);
        case CURLE_URL_MALFORMAT: return make_error(ErrorKind::InvalidRequest, "invalid URL", detail);
        case CURLE_UNSUPPORTED_PROTOCOL:
            return make_error(ErrorKind::InvalidRequest, "unsupported URL scheme", detail);
        case CURLE_OUT_OF_MEMORY: return make_error(ErrorKind::Other, "out of memory", detail);
        default: return make_error(ErrorKind::Other, util::ascii_lower(curl_easy_strerror(code)), detail);
    }
}

// ---------------------------------------------------------------- pool

struct Client::Impl {
    ClientOptions options;
    CURLSH* share = nullptr;
    // One mutex for each kind of shared data, indexed by curl's own lock number, so a DNS lookup
    // does not hold up the use of TLS sessions.
    std::mutex share_locks[CURL_LOCK_DATA_LAST];

    mutable std::mutex pool_mutex;
    std::vector<std::unique_ptr<Slot>> idle;  // oldest first

    ~Impl() {
        // The easy handles use the share, and libcurl refuses to clean up a share that is still in
        // use, so the slots go first.
        idle.clear();
        if (share) curl_share_cleanup(share);
    }

    // curl also says whether it wants shared or single access, but the mutex gives single access
    // either way. user is the Impl set as CURLSHOPT_USERDATA.
    static void lock_cb(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Impl*>(user)->share_locks[data].lock();
    }
    static void unlock_cb(CURL*, curl_lock_data data, void* user) {
        static_cast<Impl*>(user)->share_locks[data].unlock();
    }

    // Moves slots idle for longer than the limit into `out` (closed by the
    // caller, outside the lock).
    void prune(Clock::time_point now, std::vector<std::unique_ptr<Slot>>& out) {
        // stable_partition keeps the remaining slots oldest first, which acquire and release rely
        // on. With a limit of 10 s, a slot idle for exactly 10 s stays.
        auto keep = std::stable_partition(idle.begin(), idle.end(), [&](const std::unique_ptr<Slot>& s) {
            return now - s->idle_since <= options.idle_timeout;
        });
        std::move(keep, idle.end(), std::back_inserter(out));
        idle.erase(keep, idle.end());
    }

    Result<std::unique_ptr<Slot>> acquire(const std::string& origin) {
        std::vector<std::unique_ptr<Slot>> closing;
        {
            std::lock_guard lock(pool_mutex);
            prune(Clock::now(), closing);
            // Searches from the newest, whose connection is the least likely to have been closed
            // by the server.
            for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
                if ((*it)->origin == origin) {
                    auto slot = std::move(*it);
                    idle.erase(std::next(it).base());
                    return slot;
                }
            }
        }
        // Made outside the lock, so other threads can use the pool meanwhile. No connection is
        // opened yet; curl does that during the transfer.
        auto slot = std::make_unique<Slot>();
        slot->multi = curl_multi_init();
        slot->easy = curl_easy_init();
        if (!slot->multi || !slot->easy) return std::unexpected(Error{ErrorKind::Other, "failed to set up a connection"});
        // one slot, one connection
        curl_multi_setopt(slot->multi, CURLMOPT_MAXCONNECTS, 1L);
        return slot;
    }

    // Puts a slot back as the newest. When its origin already has the limit idle, the oldest of
    // them makes room: with a limit of 2 and A1, A2 idle, returning A3 closes A1 and leaves A2,
    // A3.
    void release(std::unique_ptr<Slot> slot) {
        std::vector<std::unique_ptr<Slot>> closing;
        std::lock_guard lock(pool_mutex);
        auto now = Clock::now();
        prune(now, closing);
        slot->idle_since = now;
        size_t same = static_cast<size_t>(std::count_if(
            idle.begin(), idle.end(), [&](const std::unique_ptr<Slot>& s) { return s->origin == slot->origin; }));
        if (same >= options.max_idle_per_host) {
            auto oldest = std::find_if(idle.begin(), idle.end(),
                                       [&](const std::unique_ptr<Slot>& s) { return s->origin == slot->origin; });
            if (oldest != idle.end()) {
                closing.push_back(std::move(*oldest));
                idle.erase(oldest);
            }
        }
        // With a limit of 0 nothing is kept, and the slot is closed after its one request.
        if (options.max_idle_per_host > 0) idle.push_back(std::move(slot));
        else closing.push_back(std::move(slot));
        // `closing` dies after the lock is released (declared first)
    }
};

// ---------------------------------------------------------------- response state

struct Response::State {
    // Keeps the pool and the share alive while this response lives, even when the Client is gone
    // by then.
    std::shared_ptr<Client::Impl> owner;
    std::unique_ptr<Slot> slot;
    bool attached = false;
    // curl keeps this pointer and copies nothing, so the list is freed only after the handle was
    // reset.
    curl_slist* header_list = nullptr;
    std::string body;  // the request body, alive for the transfer
    std::string url;   // for log lines
    Method method = Method::Get;
    char errbuf[CURL_ERROR_SIZE] = {};
    Clock::time_point started = Clock::now();

    uint16_t status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    // Set by the blank line that ends the final head, or by the first body bytes; send waits for
    // it.
    bool head_done = false;

    bool done = false;
    CURLcode result = CURLE_OK;
    long os_errno = 0;
    bool error_reported = false;

    std::string buf;       // body bytes received and not yet handed over
    bool handed = false;   // `buf` was handed over by the last read
    std::chrono::microseconds read_gap{0};
    Clock::time_point last_piece{};

    State() = default;
    // curl holds the address of this object and of its buffers, so it must stay where it was made.
    // Moving a Response moves the pointer to it instead.
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    ~State() {
        if (slot) {
            if (attached) curl_multi_remove_handle(slot->multi, slot->easy);  // closes an unfinished exchange
            // The reset drops the options that point into this object but keeps the connection, so
            // the slot can go back to the pool for another request.
            curl_easy_reset(slot->easy);
            owner->release(std::move(slot));
        }
        if (header_list) curl_slist_free_all(header_list);
    }

    // curl calls this with one header line at a time. It returns the full length on each path,
    // because any other count makes curl abort the transfer.
    static size_t on_header(char* data, size_t size, size_t n, void* user) {
        auto* s = static_cast<State*>(user);
        size_t len = size * n;
        std::string_view line(data, len);
        if (s->head_done) return len;  // trailers
        if (line.starts_with("HTTP/")) {
            // A status line starts a new head, so whatever an interim one brought is dropped.
            s->headers.clear();
            size_t sp = line.find(' ');
            s->status = 0;
            if (sp != std::string_view::npos) {
                // Reads at most three digits after the first space: "HTTP/1.1 200 OK" has it at
                // position 8, so positions 9 to 11 give 200. A line without digits there leaves 0,
                // and finish then asks curl.
                for (size_t k = sp + 1; k < line.size() && k < sp + 4; ++k) {
                    char c = line[k];
                    if (c < '0' || c > '9') break;
                    s->status = static_cast<uint16_t>(s->status * 10 + (c - '0'));
                }
            }
            return len;
        }
        if (line == "\r\n" || line == "\n") {
            // an interim 1xx head is followed by the real one
            if (s->status >= 200 || s->status == 101) s->head_done = true;
            return len;
        }
        size_t colon = line.find(':');
        // Names are stored in lower case for the lookup in header(). A repeated header gets an
        // entry each time, in the order received.
        if (colon != std::string_view::npos)
            s->headers.emplace_back(util::ascii_lower(trim(line.substr(0, colon))),
                                    std::string(trim(line.substr(colon + 1))));
        return len;
    }

    // Appends whatever arrives. One curl_multi_perform may call this several times, so read can
    // hand over several chunks as one piece.
    static size_t on_body(char* data, size_t size, size_t n, void* user) {
        auto* s = static_cast<State*>(user);
        s->head_done = true;
        s->buf.append(data, size * n);
        return size * n;
    }

    void finish(CURLcode rc) {
        done = true;
        result = rc;
        if (rc != CURLE_OK) curl_easy_getinfo(slot->easy, CURLINFO_OS_ERRNO, &os_errno);
        if (status == 0) {
            long code = 0;
            curl_easy_getinfo(slot->easy, CURLINFO_RESPONSE_CODE, &code);
            status = static_cast<uint16_t>(code);
        }
        curl_multi_remove_handle(slot->multi, slot->easy);  // a finished connection stays cached
        attached = false;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
        if (rc == CURLE_OK)
            logx::debug(kLog, "{}: {} {} finished: {} in {} ms", owner->options.name, method_name(method),
                        loggable_url(url), status_text(status), ms);
        else
            logx::debug(kLog, "{}: {} {} failed after {} ms: {}", owner->options.name, method_name(method),
                        loggable_url(url), ms, error().message);
    }

    Error error() const { return transport_error(result, os_errno, errbuf); }

    // Runs the transfer until `ready()` holds or the transfer ends; with
    // `wait` false, only takes what has arrived.
    template <class Ready>
    void drive(Ready ready, bool wait = true) {
        while (!done && !ready()) {
            int running = 0;
            CURLMcode mc = curl_multi_perform(slot->multi, &running);
            if (mc != CURLM_OK) {
                // A failure of the multi handle has no CURLcode, so it is reported as a receive
                // error with the multi handle's text as its detail.
                std::snprintf(errbuf, sizeof errbuf, "%s", curl_multi_strerror(mc));
                finish(CURLE_RECV_ERROR);
                return;
            }
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(slot->multi, &queued))
                if (msg->msg == CURLMSG_DONE) {
                    // The multi handle holds this one transfer, so the message is about it. finish
                    // removes the easy handle, which invalidates msg; the result is therefore
                    // passed by value and the loop is left.
                    finish(msg->data.result);
                    return;
                }
            // Asked again because the callbacks ran inside curl_multi_perform; without this, a
            // piece already in buf would have to wait for the poll to end.
            if (ready() || !wait) return;
            // waits for socket activity or curl's next timer (its timeout included)
            curl_multi_poll(slot->multi, nullptr, 0, 1000, nullptr);
        }
    }
};

Response::Response(std::unique_ptr<State> state) : state_(std::move(state)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

uint16_t Response::status() const { return state_->status; }

const std::vector<std::pair<std::string, std::string>>& Response::headers() const { return state_->headers; }

std::optional<std::string_view> Response::header(std::string_view name) const {
    std::string want = util::ascii_lower(name);
    for (const auto& [k, v] : state_->headers)
        if (k == want) return std::string_view(v);
    return std::nullopt;
}

// Hands over all of buf as one piece. The view holds until the next read, which clears the buffer;
// an empty view means the end. Bytes received before a failure are given out first, then the error
// once, and after that empty views.
Result<std::string_view> Response::read() {
    State& s = *state_;
    if (s.handed) {
        s.buf.clear();
        s.handed = false;
    }
    auto have = [&] { return !s.buf.empty(); };
    // Within the gap, one pass without waiting takes what is already there. If that is nothing,
    // the thread sleeps out the rest and the next drive collects what came meanwhile. With a gap
    // of 50 ms and the last piece 20 ms ago, it sleeps 30 ms.
    if (s.buf.empty() && s.read_gap.count() > 0) {
        const auto until = s.last_piece + s.read_gap;
        if (Clock::now() < until) {
            s.drive(have, false);
            if (s.buf.empty() && !s.done) std::this_thread::sleep_until(until);
        }
    }
    if (s.buf.empty()) s.drive(have);
    if (!s.buf.empty()) {
        s.handed = true;
        if (s.read_gap.count() > 0) s.last_piece = Clock::now();
        return std::string_view(s.buf);
    }
    if (s.done && s.result != CURLE_OK && !s.error_reported) {
        s.error_reported = true;
        return std::unexpected(s.error());
    }
    return std::string_view();
}

void Response::set_read_gap(std::chrono::microseconds gap) { state_->read_gap = gap; }

// Reads to the end of the body. An error on the way discards what was collected, so a cut-off body
// is not returned as a whole one.
Result<std::string> Response::bytes() {
    std::string out;
    for (;;) {
        auto piece = read();
        if (!piece) return std::unexpected(std::move(piece.error()));
        if (piece->empty()) return out;
        // Pieces are not empty at this point, so out is empty for the first one only. Moving buf
        // saves a copy when the body comes in one piece; the view in piece is not used after that.
        if (out.empty()) out = std::move(state_->buf), state_->buf.clear();  // first piece: take it whole
        else out.append(*piece);
    }
}

Result<std::string> Response::text() {
    auto raw = bytes();
    if (!raw) return raw;
    if (util::utf8_valid(*raw)) return raw;
    return util::utf8_lossy(*raw);
}

// ---------------------------------------------------------------- client

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Client::~Client() = default;

Result<std::shared_ptr<Client>> Client::create(const ClientOptions& options) {
    if (CURLcode rc = global_init(); rc != CURLE_OK)
        return std::unexpected(Error{ErrorKind::Other, fmt::format("could not initialise libcurl: {}",
                                                                    curl_easy_strerror(rc))});
    // From here on an early return destroys the Impl, which cleans up the share.
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    impl->share = curl_share_init();
    if (!impl->share) return std::unexpected(Error{ErrorKind::Other, "could not create a curl share handle"});
    // The lock callbacks are in place before any data is shared. Their user pointer stays good
    // because the Impl keeps its heap address when the client takes it over.
    curl_share_setopt(impl->share, CURLSHOPT_LOCKFUNC, &Impl::lock_cb);
    curl_share_setopt(impl->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock_cb);
    curl_share_setopt(impl->share, CURLSHOPT_USERDATA, impl.get());
    if (curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK ||
        curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK)
        return std::unexpected(Error{ErrorKind::Other, "could not set up the curl share handle"});
    return std::shared_ptr<Client>(new Client(std::move(impl)));
}

size_t Client::idle_count() const {
    std::lock_guard lock(impl_->pool_mutex);
    return impl_->idle.size();
}

namespace {

// "scheme://host:port" of a URL, the key of the connection pool.
Result<std::string> origin_of(const std::string& url) {
    // Looked at before curl parses the URL, so a foreign scheme gets this text even where curl
    // would refuse it with another.
    if (size_t sep = url.find("://"); sep != std::string::npos) {
        std::string scheme = util::ascii_lower(std::string_view(url).substr(0, sep));
        if (scheme != "http" && scheme != "https")
            return std::unexpected(Error{ErrorKind::InvalidRequest, "unsupported URL scheme"});
    }
    CURLU* u = curl_url();
    if (!u) return std::unexpected(Error{ErrorKind::Other, "out of memory"});
    std::string origin;
    // Each step runs only if those before it succeeded. The three pointers start as null and
    // curl_free accepts null, so the clean-up below fits both outcomes.
    CURLUcode rc = curl_url_set(u, CURLUPART_URL, url.c_str(), 0);
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (rc == CURLUE_OK) rc = curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
    if (rc == CURLUE_OK) rc = curl_url_get(u, CURLUPART_HOST, &host, 0);
    if (rc == CURLUE_OK) rc = curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
    if (rc == CURLUE_OK) origin = fmt::format("{}://{}:{}", util::ascii_lower(scheme), util::ascii_lower(host), port);
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(u);
    if (rc != CURLUE_OK)
        return std::unexpected(Error{ErrorKind::InvalidRequest, fmt::format("invalid URL ({})", curl_url_strerror(rc))});
    // A URL without "://" skips the test at the top, so the scheme curl found is tested as well.
    if (!origin.starts_with("http://") && !origin.starts_with("https://"))
        return std::unexpected(Error{ErrorKind::InvalidRequest, "unsupported URL scheme"});
    return origin;
}

}  // namespace

// Returns once the head is in, with the body still to be read. From the moment the state owns the
// slot, an early return leaves it to ~State to reset the slot and put it back.
Result<Response> Client::send(Request request) const {
    // Headers are checked before a slot is taken, so a refused request touches no connection.
    for (const Header& h : request.headers) {
        if (!valid_header_name(h.name))
            return std::unexpected(Error{ErrorKind::InvalidRequest, "invalid header name"});
        if (!valid_header_value(h.value))
            return std::unexpected(
                Error{ErrorKind::InvalidRequest, fmt::format("invalid value for header `{}`", h.name)});
    }
    auto origin = origin_of(request.url);
    if (!origin) return std::unexpected(std::move(origin.error()));

    auto slot = impl_->acquire(*origin);
    if (!slot) return std::unexpected(std::move(slot.error()));

    auto state = std::make_unique<Response::State>();
    Response::State& s = *state;
    s.owner = impl_;
    s.slot = std::move(*slot);
    s.slot->origin = *origin;
    s.url = std::move(request.url);
    s.method = request.method;
    // CURLOPT_POSTFIELDS takes a pointer and makes no copy, so the body moves into the state
    // before its address is handed to curl.
    s.body = std::move(request.body);

    if (logx::enabled(kLog, logx::Level::Debug)) {
        std::string shown;
        for (const Header& h : request.headers)
            shown += fmt::format("{}{}: {}", shown.empty() ? "" : ", ", h.name, h.sensitive ? "<sensitive>" : h.value);
        logx::debug(kLog, "{}: {} {} [{}]", impl_->options.name, method_name(s.method), loggable_url(s.url),
                    shown);
    }

    for (const Header& h : request.headers) {
        // "Name:" would remove a header; "Name;" sends it empty
        std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
        // On failure curl_slist_append leaves the old list as it was, so header_list still points
        // at it and the destructor frees it.
        curl_slist* next = curl_slist_append(s.header_list, line.c_str());
        if (!next) return std::unexpected(Error{ErrorKind::Other, "out of memory"});
        s.header_list = next;
    }
    // never wait for "100 Continue" before sending a large body
    if (curl_slist* next = curl_slist_append(s.header_list, "Expect:")) s.header_list = next;

    CURL* e = s.slot->easy;
    // The handle is new or was reset by ~State, so no option of an earlier request carries over.
    curl_easy_setopt(e, CURLOPT_URL, s.url.c_str());
    curl_easy_setopt(e, CURLOPT_SHARE, impl_->share);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect comes back to the caller as a 3xx response, so the slot stays with the origin it
    // is filed under.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // A proxy's answer to CONNECT would otherwise reach on_header, and its 200 and blank line
    // would end the head too early.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, s.errbuf);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Response::State::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &s);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Response::State::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &s);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, s.header_list);
    // Whole seconds, at least 1: 500 ms would be cut to 0 and becomes 1, while 10 s stays 10.
    long idle_s = static_cast<long>(std::max<int64_t>(
        1, std::chrono::duration_cast<std::chrono::seconds>(impl_->options.idle_timeout).count()));
    curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, idle_s);
    // curl reads 0 as no limit, so a timeout of 0 ms is raised to 1. A request without a timeout
    // leaves curl's default, no limit, in place.
    if (request.timeout)
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(1, request.timeout->count())));
    switch (s.method) {
        case Method::Get: curl_easy_setopt(e, CURLOPT_HTTPGET, 1L); break;
        case Method::Head: curl_easy_setopt(e, CURLOPT_NOBODY, 1L); break;
        case Method::Post:
        case Method::Put:
        case Method::Patch:
        case Method::Delete:
            // These four send their body the same way; CURLOPT_CUSTOMREQUEST changes just the word
            // in the request line. curl copies that string, so a temporary is enough.
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, s.body.data());
            // With the size given, curl does not stop at a zero byte in the body, and an empty
            // body is sent with length 0.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.body.size()));
            if (s.method != Method::Post)
                curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, std::string(method_name(s.method)).c_str());
            break;
    }

    // attached is still false here, so the destructor does not try to remove a handle that was not
    // added.
    if (CURLMcode mc = curl_multi_add_handle(s.slot->multi, e); mc != CURLM_OK)
        return std::unexpected(Error{ErrorKind::Other, fmt::format("could not start the request ({})",
                                                                   curl_multi_strerror(mc))});
    s.attached = true;
    s.drive([&] { return s.head_done; });
    // a failure after the head belongs to the body: `read` reports it
    if (s.done && s.result != CURLE_OK && !s.head_done) return std::unexpected(s.error());
    if (s.status == 0) return std::unexpected(Error{ErrorKind::Protocol, "invalid HTTP response (no status)"});
    return Response(std::move(state));
}

// ---------------------------------------------------------------- shared

std::expected<std::shared_ptr<Client>, std::string> SharedClient::get() {
    std::lock_guard lock(mutex_);
    // The client is made on the first call, under the lock, so threads arriving together get the
    // same one. A failure leaves client_ empty, and the next call tries again.
    if (!client_) {
        auto made = Client::create(options_);
        if (!made) {
            logx::error(kLog, "{}: {}", options_.name, made.error().message);
            return std::unexpected(std::string("Failed to create shared HTTP client"));
        }
        client_ = std::move(*made);
    }
    return client_;
}

}  // namespace http
