/*
 * Asks the service for the newest version with a GET and follows redirects in its own loop, so
 * that one deadline covers the whole chain and each target's scheme is checked.
 * check_latest_version sends a request, has resolve turn a Location header into the next URL, and
 * repeats until it gets a final answer, an error or the end of the time limit.
 */
#include "app/version_check.hpp"

#include <glib.h>

#include <fmt/format.h>

#include "distribution/channel.hpp"
#include "http/app_client.hpp"
#include "http/http.hpp"
#include "util/text.hpp"

namespace app {
namespace {

std::unexpected<std::string> failed(std::string_view why) {
    return std::unexpected(fmt::format("Failed to check for updates: {}", why));
}

// Other 3xx codes, such as 304, are not followed and are treated as final answers.
bool is_redirect(uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// `location` against `base`; only http and https targets are followed.
std::expected<std::string, std::string> resolve(const std::string& base, std::string_view location) {
    GError* error = nullptr;
    std::string loc(location);
    // Against a base path of /api/version/latest, "/v2" gives /v2 and "newest" gives
    // /api/version/newest.
    gchar* out = g_uri_resolve_relative(base.c_str(), loc.c_str(), G_URI_FLAGS_NONE, &error);
    if (out == nullptr) {
        std::string why = error ? error->message : "invalid URL";
        g_clear_error(&error);
        return std::unexpected(fmt::format("invalid redirect location: {}", why));
    }
    // Copied first so that GLib's buffer can be freed before any of the returns below.
    std::string url(out);
    g_free(out);
    char* scheme = g_uri_parse_scheme(url.c_str());
    const bool web = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
    g_free(scheme);
    if (!web) return std::unexpected(std::string("redirect to a URL that is not http or https"));
    return url;
}

// Called only for 400 to 599, so anything below 500 is a client error.
std::string status_error(uint16_t status, const std::string& url) {
    return fmt::format("HTTP status {} error ({}) for url ({})", status < 500 ? "client" : "server",
                       http::status_text(status), url);
}

}  // namespace

std::expected<std::string, std::string> check_latest_version(const http::Endpoints& endpoints,
                                                             std::chrono::milliseconds limit) {
    using distribution::DISTRIBUTION_CHANNEL;
    if (DISTRIBUTION_CHANNEL.get() == distribution::DistributionChannel::MicrosoftStore) return std::string();
    auto client = http::APP_CLIENT.get();
    if (!client) return failed(client.error());

    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string url = endpoints.service + "/api/version/latest";
    for (int redirects = 0;; ++redirects) {
        // Worked out anew for each hop: with a limit of 3000 ms and 1200 ms spent, the next
        // request gets 1800 ms. The cast drops fractions, so less than 1 ms left counts as timed
        // out.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0)) return failed("operation timed out");
        http::Request req;
        req.method = http::Method::Get;
        req.url = url;
        req.timeout = left;
        auto resp = (*client)->send(std::move(req));
        if (!resp) return failed(resp.error().message);

        const uint16_t status = resp->status();
        if (is_redirect(status)) {
            if (auto location = resp->header("location")) {
                // redirects is 0 for the first answer, so with a maximum of 10 ten redirects are
                // followed and the eleventh fails.
                if (redirects >= kVersionCheckMaxRedirects) return failed("too many redirects");
                auto next = resolve(url, *location);
                if (!next) return failed(next.error());
                // The next relative location is resolved against this new URL, not the first one.
                url = std::move(*next);
                continue;
            }
        }
        if (status >= 400 && status <= 599)
            return std::unexpected(fmt::format("Update check returned error status: {}", status_error(status, url)));
        auto body = resp->text();
        if (!body) return std::unexpected(fmt::format("Failed to read response: {}", body.error().message));
        return std::string(util::trim_unicode(*body));
    }
}

}  // namespace app
