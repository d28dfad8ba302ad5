/*
 * Answers a request path with an embedded asset and, for HTML, builds the content-security policy
 * that goes with that exact response. serve_asset decodes the path, tries a list of fallbacks
 * against the asset table, and passes a page's body to page_csp. That parses the policy into
 * directives, rewrites the nonce placeholders in the body and adds the same numbers to the policy,
 * so body and policy must be delivered together. No state is kept between requests.
 */
#include "shell/scheme.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "logging/log.hpp"

namespace shell {
namespace {

constexpr std::string_view kLog = "tallowmere::shell::assets";

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// Replaces each occurrence with its own fresh number; returns the numbers.
std::vector<std::string> replace_placeholder(std::string& html, std::string_view placeholder, const NonceSource& nonce) {
    std::vector<std::string> used;
    size_t pos = 0;
    while ((pos = html.find(placeholder, pos)) != std::string::npos) {
        std::string n = std::to_string(nonce());
        html.replace(pos, placeholder.size(), n);
        // Resumes after the inserted number, so the search never rescans it.
        pos += n.size();
        used.push_back(std::move(n));
    }
    return used;
}

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

// Leaves the policy untouched when there is nothing to add. A missing directive is created with
// 'self', because once script-src exists the browser no longer falls back to default-src for
// scripts. With nonce 7, "default-src 'self'" gains "; script-src 'self' 'nonce-7'".
void extend(std::vector<Directive>& dirs, std::string_view name, const std::vector<std::string>& nonces,
            std::span<const std::string_view> hashes) {
    if (nonces.empty() && hashes.empty()) return;
    auto it = std::find_if(dirs.begin(), dirs.end(), [&](const Directive& d) { return d.name == name; });
    if (it == dirs.end()) {
        dirs.push_back({std::string(name), {}});
        it = std::prev(dirs.end());
    }
    if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end())
        it->sources.insert(it->sources.begin(), "'self'");
    for (const auto& n : nonces) it->sources.push_back(fmt::format("'nonce-{}'", n));
    for (auto h : hashes) it->sources.emplace_back(h);
}

}  // namespace

std::uint64_t random_nonce() {
    std::uint64_t v = 0;
    auto* p = reinterpret_cast<unsigned char*>(&v);
    size_t got = 0;
    // getrandom may be interrupted by a signal or return fewer bytes than asked, so this continues
    // until all 8 are filled.
    while (got < sizeof v) {
        ssize_t n = getrandom(p + got, sizeof v - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // No kernel randomness: fall back to the library's device.
            std::random_device rd;
            return (std::uint64_t(rd()) << 32) ^ rd();
        }
        got += static_cast<size_t>(n);
    }
    return v;
}

std::string page_csp(std::string_view policy, std::string& html, std::span<const std::string_view> script_hashes,
                     const NonceSource& nonce) {
    std::vector<Directive> dirs;
    size_t start = 0;
    // With <=, a policy ending in ';' gets one last pass over an empty part, which is skipped.
    while (start <= policy.size()) {
        size_t end = policy.find(';', start);
        std::string_view part = trim(policy.substr(start, end == std::string_view::npos ? end : end - start));
        if (!part.empty()) {
            Directive d;
            size_t i = 0;
            while (i < part.size()) {
                size_t j = part.find_first_of(" \t", i);
                std::string_view tok = part.substr(i, j == std::string_view::npos ? j : j - i);
                // Consecutive blanks give empty tokens; dropping them keeps the first real word as
                // the directive's name.
                if (!tok.empty()) {
                    if (d.name.empty())
                        d.name = tok;
                    else
                        d.sources.emplace_back(tok);
                }
                if (j == std::string_view::npos) break;
                i = j + 1;
            }
            dirs.push_back(std::move(d));
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }

    // Both calls edit html in place and must run before the policy is written out, since it lists
    // the numbers they inserted.
    auto script_nonces = replace_placeholder(html, kScriptNoncePlaceholder, nonce);
    auto style_nonces = replace_placeholder(html, kStyleNoncePlaceholder, nonce);
    extend(dirs, "script-src", script_nonces, script_hashes);
    extend(dirs, "style-src", style_nonces, {});

    std::string out;
    for (const auto& d : dirs) {
        if (!out.empty()) out += "; ";
        out += d.name;
        for (const auto& s : d.sources) {
            out += ' ';
            out += s;
        }
    }
    return out;
}

std::string percent_decode(std::string_view s) {
    auto hexval = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the string, so a trailing "%4" is copied as it stands. In
        // "%41b", 4 * 16 + 1 = 65 gives 'A', and i then moves on to 'b'.
        if (s[i] == '%' && i + 2 < s.size() && hexval(s[i + 1]) >= 0 && hexval(s[i + 2]) >= 0) {
            out += static_cast<char>(hexval(s[i + 1]) * 16 + hexval(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

AssetResponse serve_asset(const AssetTable& table, std::string_view policy, std::string_view request_path,
                          const NonceSource& nonce) {
    std::string_view raw = request_path;
    // Dropped before decoding, so only a literal slash counts, not an encoded one.
    if (raw.ends_with('/')) raw.remove_suffix(1);
    std::string path = percent_decode(raw);
    if (path.starts_with('/')) path.erase(0, 1);
    if (path.empty()) path = "index.html";

    // For "/settings/" this tries /settings, /settings.html, /settings/index.html, then
    // /index.html. An unknown path thus gets the index page with status 200; the 404 below is
    // reached only when /index.html fails to load too.
    const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
    for (const auto& c : candidates) {
        auto body = load_asset(table, c);
        if (!body) {
            logx::debug(kLog, "Asset {} not found", c);
            continue;
        }
        AssetResponse r;
        r.path = c;
        r.mime = std::string(mime_type(c));
        r.body = std::move(*body);
        if (r.mime == "text/html") {
            auto hashes = csp_hashes(table, c);
            r.csp = page_csp(policy, r.body, hashes, nonce);
        }
        return r;
    }
    AssetResponse r;
    r.status = 404;
    r.mime = "text/plain";
    r.body = "Not found";
    return r;
}

}  // namespace shell
