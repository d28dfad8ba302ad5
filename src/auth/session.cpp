/*
 * Turns the account service's replies into sessions and installs them. A call posts a small JSON
 * body, checks the status, reads the whole reply, parses it and returns a grant, with no shared
 * state changed so far. Installing is a separate step under the session's write lock, where the
 * generation read before the call decides whether the grant still counts. Error texts are cleaned
 * on the way out: secrets the request carried are masked in error bodies, and strings quoted by
 * the JSON reader are cut from parse errors.
 */
#include "auth/session.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "codec/json.hpp"
#include "credentials/store.hpp"
#include "logging/log.hpp"
#include "runtime/clock.hpp"
#include "util/text.hpp"

namespace auth {
namespace {

constexpr std::string_view kLog = "tallowmere::auth";

std::unexpected<std::string> fail(std::string s) { return std::unexpected(std::move(s)); }

constexpr size_t kSummaryChars = 200;

// Turns each run of white space into one space, so "a \t\n b" becomes "a b". A run at the front or
// end also leaves one space, which is why callers trim first. The step is n bytes because a
// Unicode space may take several.
std::string collapse_space(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool in_space = false;
    while (!s.empty()) {
        if (size_t n = util::unicode_space_len(s)) {
            if (!in_space) out += ' ';
            in_space = true;
            s.remove_prefix(n);
        } else {
            out += s.front();
            in_space = false;
            s.remove_prefix(1);
        }
    }
    return out;
}

using Secrets = std::initializer_list<std::string_view>;

// Works on the lowered copy to find the tags and on the original to take the title, so its letter
// case is kept. Searching for '>' after "<title" skips attributes: <title lang="en">Bad
// Gateway</title> gives "Bad Gateway". A missing closing tag or a blank title falls through to the
// form with the size only.
std::string html_summary(std::string_view trimmed, size_t total, Secrets secrets) {
    std::string lower = util::ascii_lower(trimmed);  // same byte offsets: only ASCII changes
    size_t open = lower.find("<title");
    if (open != std::string::npos) {
        size_t gt = lower.find('>', open);
        if (gt != std::string::npos) {
            size_t start = gt + 1;
            size_t close = lower.find("</title>", start);
            if (close != std::string::npos) {
                // cut as the plain form is: a page may hold a title of any length
                const util::MaskedHead title = util::mask_secrets_head(
                    util::trim_unicode(trimmed.substr(start, close - start)), secrets, kSummaryChars);
                if (!title.text.empty())
                    return fmt::format("<HTML response, {} bytes, title: {}>", total,
                                       codec::debug_quote(title.more ? title.text + "\u2026" : title.text));
            }
        }
    }
    return fmt::format("<HTML response, {} bytes>", total);
}

// Tests at every byte offset, so a space of several bytes is found wherever it starts. An empty
// secret answers false.
bool holds_white_space(std::string_view s) {
    for (size_t k = 0; k < s.size(); ++k)
        if (util::unicode_space_len(s.substr(k)) > 0) return true;
    return false;
}

// The reader's message without any quoted text from the reply (a reply
// carries tokens and keys): `string "…"` becomes `string`.
std::string redact_strings(std::string message) {
    static constexpr std::string_view mark = "string \"";
    size_t at = 0;
    while ((at = message.find(mark, at)) != std::string::npos) {
        // The mark is 8 bytes long, so q is at + 7 and q - 1 is the space before the quote. The
        // scan steps over a backslash together with the byte after it, so an escaped quote does
        // not end the text early. Without a closing quote everything to the end of the message
        // goes; min keeps the erase in range when k has run past it.
        size_t q = at + mark.size() - 1;  // the opening quote
        size_t k = q + 1;
        while (k < message.size() && message[k] != '"') k += message[k] == '\\' ? 2 : 1;
        message.erase(q - 1, std::min(k + 1, message.size()) - (q - 1));
        // Goes on just after the word "string", 6 bytes from its start, since the space and quoted
        // text are gone.
        at += mark.size() - 2;
    }
    return message;
}

// `secrets`: what the body carries, masked in any error text.
std::expected<SessionGrant, std::string> post_session(const http::Endpoints& endpoints, std::string_view path,
                                                      std::string body, std::string_view parse_error,
                                                      std::chrono::milliseconds limit,
                                                      std::initializer_list<std::string_view> secrets) {
    // Each failure comes back as text, and callers tell the stages apart only by its prefix.
    auto client = AUTH_CLIENT.get();
    if (!client) return fail("Failed to contact auth server: Failed to create auth HTTP client");
    http::Request req;
    req.method = http::Method::Post;
    req.url = service_api_base(endpoints) + std::string(path);
    req.header("Content-Type", "application/json");
    req.body = std::move(body);
    req.timeout = limit;
    auto resp = (*client)->send(std::move(req));
    if (!resp) return fail(fmt::format("Failed to contact auth server: {}", resp.error().message));
    if (!resp->success()) {
        // The status is the news here, so a body that cannot be read does not replace it: the
        // summary then says "<empty body>".
        auto raw = resp->bytes();
        return fail(fmt::format("Auth server returned {}: {}", http::status_text(resp->status()),
                                summarize_error_body(raw ? std::string_view(*raw) : std::string_view(), secrets)));
    }
    // The reply is not complete until its body is: a time-out or a cut
    // connection while reading it is a failure to contact the server.
    auto raw = resp->bytes();
    if (!raw) return fail(fmt::format("Failed to contact auth server: {}", raw.error().message));
    auto parsed = parse_session_response(*raw);
    if (!parsed) return fail(fmt::format("{}: {}", parse_error, parsed.error()));
    return session_from_response(std::move(*parsed));
}

}  // namespace

http::SharedClient AUTH_CLIENT{http::ClientOptions{.name = "auth", .max_idle_per_host = 2,
                                                   .idle_timeout = std::chrono::seconds(10)}};

std::string service_api_base(const http::Endpoints& endpoints) { return endpoints.service + "/api"; }

std::string summarize_error_body(std::string_view body, std::initializer_list<std::string_view> secrets) {
    // Taken before the lossy conversion, which can change the length, so the reported size is that
    // of the bytes received.
    const size_t total = body.size();
    std::string text = util::utf8_lossy(body);
    // The secrets are masked in what the summary keeps, not in the whole
    // body (a proxy's error page may run to megabytes), with the result of
    // masking first: trimming and collapsing touch only white space, which
    // no secret holds. One that does is masked in the whole text first.
    const bool spaced = std::ranges::any_of(secrets, holds_white_space);
    if (spaced) text = util::mask_secrets(text, secrets);
    // Empty once the whole text has been masked, so the later steps do not mask a second time.
    const Secrets left = spaced ? Secrets{} : secrets;
    // This view, and those cut from it, point into text, which must not change from here on.
    const std::string_view trimmed = util::trim_unicode(text);
    if (trimmed.empty()) return "<empty body>";
    // Lowered so that "<!DOCTYPE HTML>" matches as well; 64 characters are ample for either
    // prefix.
    const std::string lead = util::ascii_lower(util::utf8_first_chars(trimmed, 64));
    if (lead.starts_with("<!doctype html") || lead.starts_with("<html")) return html_summary(trimmed, total, left);
    // A plain body of 500 letters gives its first 200 and then "… (truncated, 500 bytes total)".
    auto summary = [&](const util::MaskedHead& flat) {
        return flat.more ? fmt::format("{}\u2026 (truncated, {} bytes total)", flat.text, total) : flat.text;
    };
    // White space is collapsed in as much of the text as the head needs.
    for (size_t take = size_t{64} << 10; take < trimmed.size(); take *= 2)
        if (auto flat =
                util::mask_secrets_head_of_start(collapse_space(util::utf8_prefix(trimmed, take)), left, kSummaryChars))
            return summary(*flat);
    // Reached when the text is at most 64 KiB, or when no shorter start settled the head. A text
    // of 200,000 bytes is tried at 65,536 and 131,072 bytes before the whole is taken.
    return summary(util::mask_secrets_head(collapse_space(trimmed), left, kSummaryChars));
}

std::expected<SessionResponse, std::string> parse_session_response(std::string_view body) {
    auto tree = codec::parse_json(body);
    // Both the syntax error here and the field error below can quote the reply, so both pass
    // through redact_strings.
    if (!tree) return fail(redact_strings(tree.error().display()));
    codec::Ctx ctx;
    ctx.positional = false;
    auto out = codec::read_value<SessionResponse>(*tree, std::move(ctx));
    if (!out) return fail(redact_strings(out.error().display()));
    if (util::has_control_byte(out->app_jwt)) return fail("app_jwt contains a control character");
    return std::move(*out);
}

SessionGrant session_from_response(SessionResponse r) {
    SessionGrant g;
    g.session.app_jwt = std::move(r.app_jwt);
    g.session.user_email = std::move(r.user_email);
    // Missing keys become an empty set, not "unchanged": installing this grant clears keys held
    // from before.
    g.session.provider_keys = r.provider_keys ? std::move(*r.provider_keys) : ProviderKeys{};
    g.session.expires_at = r.expires_at;
    g.refresh_token = std::move(r.refresh_token);
    return g;
}

// The masked secret is a view of the caller's string, not of the body that is moved away, so it
// stays valid through the blocking call.
std::expected<SessionGrant, std::string> refresh_session(const http::Endpoints& endpoints,
                                                         const std::string& refresh_token,
                                                         std::chrono::milliseconds limit) {
    codec::Writer w;
    w.begin_object();
    w.key("refresh_token");
    w.string(refresh_token);
    w.end_object();
    return post_session(endpoints, "/session/refresh", w.take(), "Failed to parse refresh response", limit,
                        {refresh_token});
}

std::expected<SessionGrant, std::string> start_session(const http::Endpoints& endpoints, const std::string& code,
                                                       const std::string& code_verifier,
                                                       std::chrono::milliseconds limit) {
    codec::Writer w;
    w.begin_object();
    w.key("code");
    w.string(code);
    w.key("code_verifier");
    w.string(code_verifier);
    w.end_object();
    return post_session(endpoints, "/session/start", w.take(), "Failed to parse auth response", limit,
                        {code, code_verifier});
}

// Takes the lock for reading and answers a copy, which may be out of date at once;
// apply_session_refresh compares it again under the write lock.
uint64_t session_generation(const AuthSessionState& state) {
    return state.read([](const SessionSlot& slot) { return slot.generation; });
}

bool apply_session_refresh(SessionGrant grant, ProviderKeysLock& keys, const AuthSessionState& state,
                           AppHandle& app, uint64_t generation, InstallKind kind) {
    return state.write([&](SessionSlot& slot) {
        // Compared under the write lock, so no sign-out can slip in between the check and the
        // writes. If a refresh and a sign-in both read 4 and the sign-in installs first, the
        // generation is 5 and the refresh is dropped.
        if (slot.generation != generation) {
            logx::info(kLog, "Discarding a session obtained before a sign-out or a newer sign-in");
            return false;
        }
        auto saved = credentials::save_refresh_token(grant.refresh_token);
        if (!saved.success)
            logx::warn(kLog, "Refresh token persistence failed (session won't survive restart): {}",
                       saved.message);
        {
            std::unique_lock lock(keys.mutex);
            // Copied, not moved: the session put in the holder below keeps its own keys.
            keys.keys = grant.session.provider_keys;
            logx::debug(kLog, "Pool keys updated: openai={}, claude={}", keys.keys.openai_key.has_value(),
                        keys.keys.claude_key.has_value());
        }
        if (auto cached = credentials::save_auth_cache(grant.session.user_email,
                                                       util::format_rfc3339(util::UtcTime::from_wall(rt::wall_now())));
            !cached)
            logx::error(kLog, "Failed to write auth cache: {}", cached.error());
        // A refresh leaves the number alone, so work begun under the same sign-in stays valid.
        if (kind == InstallKind::SignIn) ++slot.generation;
        // Must follow the uses of the grant's keys and e-mail above, as it empties them. The event
        // after it is sent with the write lock still held, so nothing it calls on this thread may
        // take the session lock.
        slot.session = std::move(grant.session);
        (void)app.emit("auth-state-changed", "null");
        return true;
    });
}

}  // namespace auth

// Text that is no valid date-time is reported at the end of the value, and out keeps its old value
// on any error.
codec::Status codec::Codec<util::UtcTime>::read(const Value& v, util::UtcTime& out, Ctx& c) {
    if (v.kind != Kind::String && v.kind != Kind::Scalar) return c.invalid_type(v, "an RFC 3339 date-time text");
    auto t = util::parse_rfc3339(v.text);
    if (!t) return c.error(t.error(), v.end);
    out = *t;
    return {};
}

void codec::Codec<util::UtcTime>::write(Writer& w, const util::UtcTime& t) { w.string(util::format_rfc3339(t)); }
