/*
 * Turns the outcome of a trial request into success or one sentence for the user. Both validators
 * refuse a key with a wrong prefix, a control byte or too few characters before any network use.
 * They then go through send, which words transport failures, and common_status, which words HTTP
 * statuses. The Claude check looks at a 400 itself first, because that status need not mean a bad
 * key. A Provider supplies the names put into the messages.
 */
#include "auth/key_validation.hpp"

#include <fmt/format.h>

#include "codec/json.hpp"
#include "http/app_client.hpp"
#include "http/http.hpp"
#include "models/key_shapes.hpp"
#include "util/text.hpp"

namespace auth {
namespace {

std::unexpected<std::string> fail(std::string s) { return std::unexpected(std::move(s)); }

struct Provider {
    std::string_view name;  // "OpenAI", "Anthropic"
    std::string_view user;  // "OpenAI", "Claude": in the key messages
};

// The message for a request that got no response.
std::string transport_message(const http::Error& e, const Provider& p) {
    // Connection, name look-up and TLS failures share one text; only the default case shows the
    // client's own message.
    switch (e.kind) {
        case http::ErrorKind::Timeout: return "Connection timed out. Please check your internet connection.";
        case http::ErrorKind::Connect:
        case http::ErrorKind::Dns:
        case http::ErrorKind::Tls:
            return fmt::format("Failed to connect to {} API. Please check your internet connection.", p.name);
        default: return fmt::format("Network error: {}", e.message);
    }
}

std::expected<http::Response, std::string> send(http::Request req, const Provider& p) {
    auto client = http::APP_CLIENT.get();
    // No client means that no request was made, yet the user sees the same "Network error" wording
    // as for an unclassified transport failure.
    if (!client) return fail(fmt::format("Network error: {}", client.error()));
    auto resp = (*client)->send(std::move(req));
    if (!resp) return fail(transport_message(resp.error(), p));
    return std::move(*resp);
}

// Only 200 is a success; a 204 would end at the last line as an unexpected response.
std::expected<void, std::string> common_status(uint16_t status, const Provider& p) {
    switch (status) {
        case 200: return {};
        case 401: return fail(fmt::format("Invalid or revoked API key. Please check your {} API key.", p.user));
        case 403: return fail("Access forbidden. Your API key may not have the required permissions.");
        case 429: return fail("Rate limited. Please wait a moment and try again.");
        default: break;
    }
    // A 503 is reported as the provider being unavailable, while a 404 falls through and is named
    // by its number.
    if (status >= 500 && status <= 599)
        return fail(fmt::format("{} API is currently unavailable. Please try again later.", p.name));
    return fail(fmt::format("Unexpected response from {} API (status {})", p.name, status));
}

constexpr Provider kOpenAI{"OpenAI", "OpenAI"};
// The two names differ here: an outage is reported for the "Anthropic API", a 401 for the "Claude
// API key".
constexpr Provider kAnthropic{"Anthropic", "Claude"};

}  // namespace

std::expected<void, std::string> validate_openai_api_key(const std::string& api_key, const http::Endpoints& endpoints,
                                                         std::chrono::milliseconds limit) {
    const auto prefix = models::kOpenAiKeyPrefix;
    // the key goes into a header: a control byte makes it malformed, refused before anything is sent
    if (api_key.size() < prefix.size() || !api_key.starts_with(prefix) || util::has_control_byte(api_key))
        return fail(fmt::format("Invalid API key format. OpenAI API keys should start with '{}'", prefix));
    // The length counts bytes and includes the prefix, so 19 is refused and 20 goes on to the
    // request.
    if (api_key.size() < 20) return fail("API key is too short to be valid");
    http::Request req;
    req.method = http::Method::Get;
    req.url = endpoints.openai + "/v1/models";
    req.header("Authorization", fmt::format("Bearer {}", api_key), true);
    req.timeout = limit;
    auto resp = send(std::move(req), kOpenAI);
    if (!resp) return std::unexpected(resp.error());
    return common_status(resp->status(), kOpenAI);
}

std::expected<void, std::string> validate_claude_api_key(const std::string& api_key, const http::Endpoints& endpoints,
                                                         std::chrono::milliseconds limit) {
    const auto prefix = models::kAnthropicKeyPrefix;
    // The key travels in the x-api-key header, so control bytes are refused here as well. This
    // test comes before the length test: a short key with the wrong prefix gets the format
    // message.
    if (api_key.size() < prefix.size() || !api_key.starts_with(prefix) || util::has_control_byte(api_key))
        return fail(fmt::format("Invalid Claude API key format. Claude API keys should start with '{}'", prefix));
    if (api_key.size() < 40) return fail("API key is too short to be valid");
    codec::Writer body;
    body.begin_object();
    body.key("model");
    body.string(auth::kKeyCheckClaudeModel);
    // One token is enough to show that the key is accepted, and it keeps the cost of the check to
    // the user's account small.
    body.key("max_tokens");
    body.integer(1);
    body.key("messages");
    body.begin_array();
    body.begin_object();
    body.key("role");
    body.string("user");
    body.key("content");
    body.string("Hi");
    body.end_object();
    body.end_array();
    body.end_object();
    http::Request req;
    req.method = http::Method::Post;
    req.url = endpoints.anthropic + "/v1/messages";
    req.header("x-api-key", api_key, true);
    req.header("anthropic-version", "2023-06-01");
    req.header("content-type", "application/json");
    req.body = body.take();
    req.timeout = limit;
    auto resp = send(std::move(req), kAnthropic);
    if (!resp) return std::unexpected(resp.error());
    // Has to come before common_status, which would report a 400 as an unexpected response.
    if (resp->status() == 400) {
        // A refused key comes back as 400 naming it; any other 400 (the key
        // worked, the request did not) counts as usable.
        auto text = resp->text();
        if (text && text->find("invalid_api_key") != std::string::npos)
            return fail("Invalid API key. Please check your Claude API key.");
        return {};
    }
    return common_status(resp->status(), kAnthropic);
}

}  // namespace auth
