#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "shell/assets.hpp"
#include "shell/context.hpp"
#include "shell/scheme.hpp"

namespace {

using shell::AssetEntry;
using shell::AssetTable;

const std::string& policy() {
    static const std::string p = shell::build_app_context().csp;
    return p;
}

std::string nonce_in(const std::string& text) {
    std::smatch m;
    static const std::regex re(R"('nonce-(\d+)')");
    return std::regex_search(text, m, re) ? m[1].str() : "";
}

TEST(Assets, TableIsSortedAndHoldsThePageShell) {
    const auto& t = shell::embedded_assets();
    ASSERT_FALSE(t.entries.empty());
    for (size_t i = 1; i < t.entries.size(); ++i) EXPECT_LT(t.entries[i - 1].path, t.entries[i].path);
    auto page = shell::load_asset(t, "/index.html");
    ASSERT_TRUE(page);
    EXPECT_NE(page->find("<div id=\"root\"></div>"), std::string::npos);
    EXPECT_NE(page->find(shell::kStyleNoncePlaceholder), std::string::npos);
    EXPECT_FALSE(shell::load_asset(t, "/nope.js"));
    EXPECT_FALSE(shell::load_asset(t, "index.html")) << "lookups are by exact path";
}

TEST(Assets, HashListsCoverEveryScriptAndTheEmptyInlineScript) {
    const auto& t = shell::embedded_assets();
    size_t scripts = 0;
    for (const auto& e : t.entries)
        if (e.path.starts_with("/assets/") && e.path.ends_with(".js")) ++scripts;
    EXPECT_GT(scripts, 0u);
    EXPECT_EQ(t.script_hashes.size(), scripts);
    for (auto h : t.script_hashes) EXPECT_TRUE(std::regex_match(std::string(h), std::regex(R"('sha256-[A-Za-z0-9+/]{43}=')")));
    // The page's only script element loads a file: its inline text is empty.
    auto hashes = shell::csp_hashes(t, "/index.html");
    ASSERT_EQ(hashes.size(), scripts + 1);
    EXPECT_EQ(hashes.back(), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(shell::csp_hashes(t, "/assets/x.css").size(), scripts);
}

TEST(Scheme, MimeTypes) {
    struct Case {
        const char* path;
        const char* mime;
    } cases[] = {
        {"/index.html", "text/html"},           {"/assets/a.js", "text/javascript"},
        {"/assets/a.css", "text/css"},          {"/demo/coding/manifest.json", "application/json"},
        {"/logo-dark.png", "image/png"},        {"/favicon.svg", "image/svg+xml"},
        {"/x.WASM", "application/wasm"},        {"/a.woff2", "font/woff2"},
        {"/noext", "application/octet-stream"}, {"/dir.d/file", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::mime_type(c.path), c.mime) << c.path;
}

TEST(Scheme, PathsThatNameNoFileGetThePageShell) {
    const auto& t = shell::embedded_assets();
    for (const char* p : {"/", "", "/index.html", "/settings", "/settings/", "/a/b/c", "/%69ndex.html"}) {
        auto r = shell::serve_asset(t, policy(), p);
        EXPECT_EQ(r.status, 200) << p;
        EXPECT_EQ(r.path, "/index.html") << p;
        EXPECT_EQ(r.mime, "text/html") << p;
        EXPECT_TRUE(r.csp) << p;
    }
}

TEST(Scheme, ScriptsAndStylesAreServedWithoutAPolicy) {
    const auto& t = shell::embedded_assets();
    for (const auto& e : t.entries) {
        if (!e.path.starts_with("/assets/")) continue;
        auto r = shell::serve_asset(t, policy(), e.path);
        EXPECT_EQ(r.path, e.path);
        EXPECT_FALSE(r.csp) << e.path;
        EXPECT_FALSE(r.body.empty());
        EXPECT_TRUE(r.mime == "text/javascript" || r.mime == "text/css") << r.mime;
    }
}

TEST(Scheme, EachPageGetsAFreshNonceInBodyAndHeader) {
    const auto& t = shell::embedded_assets();
    auto a = shell::serve_asset(t, policy(), "/index.html");
    auto b = shell::serve_asset(t, policy(), "/");
    ASSERT_TRUE(a.csp && b.csp);
    std::string na = nonce_in(*a.csp), nb = nonce_in(*b.csp);
    ASSERT_FALSE(na.empty());
    EXPECT_NE(na, nb);
    EXPECT_NE(a.body.find("nonce=\"" + na + "\""), std::string::npos);
    EXPECT_EQ(a.body.find(shell::kStyleNoncePlaceholder), std::string::npos);

    // The nonce goes to style-src only; script-src gains 'self' and the hashes.
    // Style attributes stay allowed: a nonce would make browsers ignore
    // 'unsafe-inline' for them too.
    std::string style, style_attr, script;
    std::string csp = *a.csp;
    for (size_t pos = 0; pos < csp.size();) {
        size_t end = csp.find("; ", pos);
        std::string d = csp.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (d.starts_with("style-src ")) style = d;
        if (d.starts_with("style-src-attr ")) style_attr = d;
        if (d.starts_with("script-src ")) script = d;
        if (end == std::string::npos) break;
        pos = end + 2;
    }
    EXPECT_EQ(style, "style-src 'self' 'unsafe-inline' 'nonce-" + na + "'");
    EXPECT_EQ(style_attr, "style-src-attr 'unsafe-inline'");
    EXPECT_TRUE(script.starts_with("script-src 'self' 'wasm-unsafe-eval' 'sha256-")) << script;
    EXPECT_EQ(script.find("nonce"), std::string::npos);
    EXPECT_NE(csp.find("default-src 'self'"), std::string::npos);
    EXPECT_NE(csp.find("form-action 'none'"), std::string::npos);
}

TEST(Scheme, PolicyGainsMissingDirectivesAndOneNoncePerPlaceholder) {
    std::string html = std::string("<script nonce=\"") + std::string(shell::kScriptNoncePlaceholder) +
                       "\"></script><style nonce=\"" + std::string(shell::kStyleNoncePlaceholder) + "\"></style>" +
                       "<style nonce=\"" + std::string(shell::kStyleNoncePlaceholder) + "\"></style>";
    std::uint64_t n = 10;
    std::string_view hashes[] = {"'sha256-A'"};
    auto csp = shell::page_csp("default-src 'none';  img-src data: ;", html, hashes, [&] { return n++; });
    EXPECT_EQ(csp,
              "default-src 'none'; img-src data:; script-src 'self' 'nonce-10' 'sha256-A'; "
              "style-src 'self' 'nonce-11' 'nonce-12'");
    EXPECT_EQ(html, "<script nonce=\"10\"></script><style nonce=\"11\"></style><style nonce=\"12\"></style>");
}

TEST(Scheme, CorruptStreamCountsAsMissingAndFallsThrough) {
    const auto& real = shell::embedded_assets();
    const AssetEntry* index = shell::find_asset(real, "/index.html");
    ASSERT_NE(index, nullptr);
    std::string_view truncated = index->data.substr(0, index->data.size() / 2);
    std::string trailing = std::string(index->data) + "junk";
    const AssetEntry entries[] = {
        {"/broken.html", truncated},
        {"/index.html", index->data},
        {"/junk.html", trailing},
        {"/settings.html", "\xff\xff\xff garbage"},
    };
    AssetTable t{entries, {}, {}};
    EXPECT_FALSE(shell::load_asset(t, "/broken.html"));
    EXPECT_FALSE(shell::load_asset(t, "/junk.html"));
    for (const char* p : {"/broken.html", "/broken", "/junk", "/settings"}) {
        auto r = shell::serve_asset(t, policy(), p);
        EXPECT_EQ(r.path, "/index.html") << p;
    }

    // Without a page shell at all: not found.
    const AssetEntry only_broken[] = {{"/index.html", truncated}};
    auto r = shell::serve_asset(AssetTable{only_broken, {}, {}}, policy(), "/");
    EXPECT_EQ(r.status, 404);
    EXPECT_FALSE(r.csp);
}

TEST(Scheme, PercentDecoding) {
    EXPECT_EQ(shell::percent_decode("a%20b%2Fc"), "a b/c");
    EXPECT_EQ(shell::percent_decode("100%"), "100%");
    EXPECT_EQ(shell::percent_decode("%zz%4"), "%zz%4");
}

TEST(Scheme, NoncesAreDistinct) {
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 64; ++i) seen.insert(shell::random_nonce());
    EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
