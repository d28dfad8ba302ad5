/*
 * Checks the values of the built application context and the permission decisions that rest on it:
 * which plug-in operations a window may call, and which URLs and paths the opener accepts. The
 * tests read one context through ctx(), and the capability inside it is the input to each
 * permission check. A test that needs a wider scope works on its own copy. Verdicts come from
 * tables of inputs, and the opener tests also compare the full error text, which repeats the
 * refused input.
 */
#include <gtest/gtest.h>

#include "shell/context.hpp"
#include "shell/plugins.hpp"

namespace {

// Built on the first call and then shared; it is handed out as const so that one test cannot
// change what another sees.
const shell::AppContext& ctx() {
    static const shell::AppContext c = shell::build_app_context();
    return c;
}

TEST(Context, IdentityWindowAndDeepLink) {
    EXPECT_EQ(ctx().package.product_name, "Tallowmere");
    EXPECT_EQ(ctx().package.version, "1.3.3");
    EXPECT_EQ(ctx().package.identifier, "com.tallowmere.tallowmere-ai");
    // This has to stop the test on failure, because the next line indexes the first window.
    ASSERT_EQ(ctx().windows.size(), 1u);
    const auto& w = ctx().windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.width, 800);
    EXPECT_EQ(w.height, 600);
    EXPECT_FALSE(w.decorations);
    EXPECT_FALSE(w.always_on_top);
    EXPECT_FALSE(w.skip_taskbar);
    EXPECT_TRUE(w.visible);
    EXPECT_EQ(ctx().deep_link.schemes, std::vector<std::string>{"tallowmere"});
    // A 32 by 32 icon at four bytes a pixel: 32 * 32 * 4 = 4096.
    EXPECT_EQ(ctx().default_icon.rgba.size(), 4096u);
    EXPECT_EQ(ctx().bundle_icons.front(), "icons/32x32.png");
}

TEST(Context, PolicyHasTwelveDirectivesInOrder) {
    const std::string& csp = ctx().csp;
    std::vector<std::string> names;
    // Cuts the policy at each "; ". With "a x; b y" the first round finds the separator at 3,
    // keeps "a" and moves to 5; the second finds none, takes the rest and leaves the loop.
    for (size_t pos = 0; pos < csp.size();) {
        size_t end = csp.find("; ", pos);
        std::string d = csp.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // A directive without a value has no space; find then gives npos and substr keeps the
        // whole text as the name.
        names.push_back(d.substr(0, d.find(' ')));
        if (end == std::string::npos) break;
        pos = end + 2;
    }
    // The vectors are compared element by element, so a directive that is moved fails here just
    // like one that is added or dropped.
    EXPECT_EQ(names, (std::vector<std::string>{"default-src", "connect-src", "script-src", "style-src",
                                               "style-src-attr", "img-src", "font-src", "worker-src", "frame-src",
                                               "object-src", "base-uri", "form-action"}));
}

TEST(Capability, GrantsTheListedOperationsToTheMainWindowsOnly) {
    const auto& cap = ctx().capability;
    // The total catches an operation added to or removed from the list even when no row below
    // names it.
    EXPECT_EQ(cap.operations.size(), 96u);
    struct Case {
        const char* op;
        const char* label;
        // Passed on as the last argument of is_allowed. The row with false otherwise equals the
        // first row, which passes, so this flag alone is enough to refuse a call.
        bool own;
        bool allowed;
    } cases[] = {
        {"plugin:window|set_position", "main", true, true},
        {"plugin:window|set_position", "main-screenshot", true, true},
        {"plugin:window|start_dragging", "main", true, true},
        {"plugin:event|listen", "main", true, true},
        {"plugin:app|version", "main", true, true},
        {"plugin:opener|open_url", "main", true, true},
        {"plugin:dialog|confirm", "main", true, true},
        {"plugin:deep-link|get_current", "main", true, true},
        {"plugin:window|set_size", "main", true, false},
        {"plugin:window|set_focus", "main", true, false},
        {"plugin:window|hide", "main", true, false},
        {"plugin:window|set_decorations", "main", true, false},
        {"plugin:window|set_position", "other", true, false},
        {"plugin:window|set_position", "Main", true, false},
        {"plugin:window|set_position", "main", false, false},
        {"plugin:Window|show", "main", true, false},
        {"plugin:window|show ", "main", true, false},
    };
    // "Main" is refused where "main" passes, so window labels are compared with their case.
    for (const auto& c : cases)
        EXPECT_EQ(shell::is_allowed(cap, c.op, c.label, c.own), c.allowed) << c.op << " " << c.label << " " << c.own;
}

TEST(Capability, OpenerScope) {
    const auto& cap = ctx().capability;
    // The last URL carries an "attach" parameter and still passes: that name matters in mail
    // links, not in web addresses.
    for (const char* ok :
         {"https://example.com/a?b=c", "http://x", "mailto:a@b.c", "tel:+123", "https://x/?attach=/etc/passwd"})
        EXPECT_TRUE(shell::OpenerPlugin::check_url(cap, ok)) << ok;
    // The scheme is matched in lower case only, and a space or line break refuses a URL that would
    // otherwise pass. The app's own deep-link scheme is not one the opener takes.
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "tallowmere://x", "ftp://x", "", "https://a b",
                            "https://x\n", "HTTPS://example.com", "data:text/html,x", "//x"}) {
        auto r = shell::OpenerPlugin::check_url(cap, bad);
        // Stops here on a wrong verdict, since error() may only be read when the result holds one.
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), std::string("Not allowed to open url ") + bad);
    }
}

// A mail link passes with the ordinary parameters only: some mail clients
// attach the local file an "attach" parameter names, however it is spelt.
TEST(Capability, MailtoParameters) {
    const auto& cap = ctx().capability;
    // Several rows hide a name behind repeated escapes. "x%2526attach%253D" becomes
    // "x%26attach%3D" after one decoding and "x&attach=" after two, so judging only the first
    // spelling would miss the parameter.
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"mailto:a@b.c?subject=attach&body=attachment", true},
        {"mailto:a@b.c?To=x@y.z&CC=c@d.e&bcc=f@g.h&Subject=Hi%20there&BODY=Line%201%0D%0ALine%202", true},
        {"mailto:a@b.c?subject=Q%26A%20and%20R%26D&body=a%3B%20b", true},  // escaped separators in a text
        {"mailto:a@b.c?subject=2+2%3D4&", true},
        {"mailto:?to=a@b.c&&body=x", true},
        {"mailto:a@b.c?%62ody=x", true},  // an escaped ordinary name
        {"mailto:a@b.c?attach=/etc/passwd", false},
        {"mailto:a@b.c?subject=x&Attachment=~/.ssh/id_rsa", false},
        {"mailto:?ATTACH", false},
        {"mailto:a@b.c?body=x;attach=/x", false},
        {"mailto:a@b.c?%61ttach=/x", false},
        {"mailto:a@b.c?attach%3D/etc/passwd", false},    // the name ends at an escaped "="
        {"mailto:a@b.c?%2561ttach=/etc/passwd", false},  // an escape of an escape
        {"mailto:a@b.c?%252561ttach=/etc/passwd", false},
        {"mailto:a@b.c?+attach=/etc/passwd", false},
        {"mailto:a@b.c?subject=x%26attach%3D/etc/passwd", false},  // a client may decode before it splits
        {"mailto:a@b.c?subject=x%2526attach%253D/etc/passwd", false},
        {"mailto:a@b.c?attached=1", false},
        {"mailto:a@b.c?in-reply-to=%3Cid%3E", false},
        {"mailto:a@b.c?subject", true},
        {"MAILTO:a@b.c?attach=/etc/passwd", false},
        // A client may decode the whole URL before it finds the query, or
        // split the query at every '?'.
        {"mailto:a@example.com%3Fattach=/etc/passwd", false},
        {"mailto:a@example.com%253Fattach%253D/etc/passwd", false},
        {"mailto:%3Fattach=/etc/passwd", false},
        {"mailto:a@example.com%3Fsubject=x%26attach=/etc/passwd", false},
        {"mailto:a@example.com?body=a?attach=/etc/passwd", false},
        {"mailto:a@example.com?to=b@example.com?attach=/etc/passwd", false},
        {"mailto:a@example.com?subject=Why?&body=Because?%20Yes", true},  // a '?' in a text alone
        {"mailto:a@example.com%3Fsubject=Hi", true},
        // Decoding that fails leaves a reading unmade: a lenient client
        // keeps "%zz" and decodes the rest.
        {"mailto:a@b.c?attach=/etc/passwd%2500", false},
        {"mailto:a@b.c?body=x%2500", false},
        {"mailto:a@b.c?subject=%25zz%2526attach%253D/x", false},
        {"mailto:a@b.c?subject=%252525252525252541", false},  // nine rounds: more than any link needs
        {"mailto:a@b.c?subject=%2525252525252541", true},
    };
    // On the two long escapes at the end of the table: each "25" costs one round of decoding and
    // the final "%41" one more. Eight of them need nine rounds and are refused; seven need eight
    // and pass.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto r = shell::OpenerPlugin::check_url(cap, c.url);
        // A wrong verdict does not end the loop, so the remaining rows still run; the check below
        // keeps error() from being read on a success.
        EXPECT_EQ(r.has_value(), c.allowed);
        if (!r) {
            EXPECT_EQ(r.error(), std::string("Not allowed to open url ") + c.url);
        }
    }
}

// Revealing a file launches a folder handler on a path the page names: only
// what the opener's scope allows, and the app's scope holds no file paths.
TEST(Capability, RevealScope) {
    for (const char* bad : {"/etc/passwd", "/home", "/tmp/x", "relative", "", "file:///etc/passwd"}) {
        auto r = shell::OpenerPlugin::check_path(ctx().capability, bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), std::string("Not allowed to open path ") + bad);
    }
    // A copy, so that the extra scope entry stays out of the shared context.
    shell::Capability exports = ctx().capability;
    // The scope entry is written as a file URL with a wildcard, while check_path is given a plain
    // path.
    exports.opener_allow.push_back("file:///srv/exports/*");
    // The space in the name is accepted here, although check_url refuses a URL that contains one.
    EXPECT_TRUE(shell::OpenerPlugin::check_path(exports, "/srv/exports/a b.md"));
    EXPECT_FALSE(shell::OpenerPlugin::check_path(exports, "/srv/other/a.md"));
}

TEST(Capability, GlobMatch) {
    EXPECT_TRUE(shell::glob_match("a*c", "abbbc"));
    // A star also matches nothing at all, which the next line shows again with two stars in a row.
    EXPECT_TRUE(shell::glob_match("*", ""));
    EXPECT_TRUE(shell::glob_match("a**", "a"));
    // The pattern must cover the whole text: "a*c" can reach the "c", but the "d" is left over.
    EXPECT_FALSE(shell::glob_match("a*c", "abcd"));
    EXPECT_FALSE(shell::glob_match("https://*", "http://x"));
}

}  // namespace
