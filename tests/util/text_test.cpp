#include <gtest/gtest.h>

#include <string>

#include "support/secrets.hpp"
#include "util/text.hpp"

namespace {

// The one UTF-8 sequence reader behind validation, lossy decoding, the JSON
// reader and the event-stream buffer.
TEST(Utf8, SequenceLengthAtEachBoundary) {
    struct Case {
        std::string bytes;
        size_t len;
    } cases[] = {
        {"a", 1},
        {"\x7F", 1},
        {"\x80", 0},              // a continuation byte cannot start a sequence
        {"\xC1\xBF", 0},          // overlong two-byte form
        {"\xC2\x80", 2},
        {"\xDF\xBF", 2},
        {"\xC2", 0},              // cut short
        {"\xC2" "a", 0},
        {"\xE0\x9F\xBF", 0},      // overlong three-byte form
        {"\xE0\xA0\x80", 3},
        {"\xED\x9F\xBF", 3},      // U+D7FF
        {"\xED\xA0\x80", 0},      // a surrogate
        {"\xEF\xBF\xBF", 3},
        {"\xE2\x82", 0},
        {"\xE2\x82" "a", 0},
        {"\xF0\x8F\xBF\xBF", 0},  // overlong four-byte form
        {"\xF0\x90\x80\x80", 4},
        {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF
        {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
        {"\xF5\x80\x80\x80", 0},
        {"\xF0\x9F\x98", 0},
        {"\xFF", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(util::utf8_seq_len(c.bytes, 0), c.len) << testing::PrintToString(c.bytes);
        EXPECT_EQ(util::utf8_valid(c.bytes), c.len == c.bytes.size()) << testing::PrintToString(c.bytes);
    }
    // read at an offset, against the end of the text
    EXPECT_EQ(util::utf8_seq_len("ab\xE2\x82\xAC", 2), 3u);
    EXPECT_EQ(util::utf8_seq_len("ab\xE2\x82\xAC", 3), 0u);
}

TEST(Utf8, LossyReplacesEachMaximalBadPart) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain \xE2\x82\xAC", "plain \xE2\x82\xAC"},
        {"a\x80" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82" "a", "\xEF\xBF\xBD" "a"},              // one U+FFFD for a cut-short sequence
        {"\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a bad second byte ends the part at once
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(util::utf8_lossy(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(Utf8, FirstCharsCountsCharactersNotBytes) {
    const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z
    EXPECT_EQ(util::utf8_first_chars(s, 0), "");
    EXPECT_EQ(util::utf8_first_chars(s, 2), "a\xC3\xA9");
    EXPECT_EQ(util::utf8_first_chars(s, 4), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(util::utf8_first_chars(s, 5), s);
    EXPECT_EQ(util::utf8_first_chars(s, 99), s);
}

TEST(AsciiLower, OnlyAsciiLettersChange) {
    EXPECT_EQ(util::ascii_lower("Content-Type: HTTPS \xC3\x89 @[`{"), "content-type: https \xC3\x89 @[`{");
}

TEST(Split, KeepsEmptyParts) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(util::split("Ctrl+Alt+K", '+'), (V{"Ctrl", "Alt", "K"}));
    EXPECT_EQ(util::split("a++b+", '+'), (V{"a", "", "b", ""}));
    EXPECT_EQ(util::split("+", '+'), (V{"", ""}));
    EXPECT_EQ(util::split("", '+'), (V{""}));
}

TEST(ControlBytes, C0AndDeleteOnly) {
    EXPECT_FALSE(util::has_control_byte("sk-abc ~ \xC3\xA9 \x80"));
    const std::string controls[] = {"a\tb", "a\nb", "\r", std::string(1, '\0'), "\x1F", "\x7F"};
    for (const auto& s : controls) EXPECT_TRUE(util::has_control_byte(s)) << testing::PrintToString(s);
}

TEST(Latin1, BothWays) {
    EXPECT_EQ(util::latin1_to_utf8("caf\xE9 \xA0\xFF"), "caf\xC3\xA9 \xC2\xA0\xC3\xBF");
    // Characters outside Latin-1 (the euro sign, an emoji) become '?'.
    EXPECT_EQ(util::utf8_to_latin1("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80!"), "caf\xE9 ? ?!");
}

TEST(MaskSecrets, WholeKeysAndTheirMaskedEchoes) {
    const std::string key = "sk-proj-abcdefghijklmnopqrstuvwxyz0123456789";
    const std::string token = "rt_0123456789abcdef";
    struct Case {
        std::string text, masked;
    } cases[] = {
        {"no secret here", "no secret here"},
        {"echo: " + key + " and again " + key + ".", "echo: [redacted] and again [redacted]."},
        {"{\"refresh_token\":\"" + token + "\",\"key\":\"" + key + "\"}",
         "{\"refresh_token\":\"[redacted]\",\"key\":\"[redacted]\"}"},
        {"Incorrect API key provided: sk-proj-************************6789. You can find your API key at x.",
         "Incorrect API key provided: [redacted]. You can find your API key at x."},
        {"Incorrect API key provided: sk-abc*****wxyz.",
         "Incorrect API key provided: sk-abc*****wxyz."},  // not this key
        {"bold **text** and ***** stars", "bold **text** and ***** stars"},
        {"sk-****", "sk-****"},  // three characters of a key's start say nothing
        // an echo needs three stars and four characters of the key, from either end
        {"key: ****6789.", "key: [redacted]."},
        {"key: *****789.", "key: *****789."},
        {"key: sk-**6789.", "key: sk-**6789."},
        {"key: sk-proj-a***789.", "key: [redacted]."},
        // the public prefix every such key begins with shows nothing of it
        {"key: s***789.", "key: s***789."},
        {"key: sk-p***.", "key: sk-p***."},
        {"key: sk-****9.", "key: sk-****9."},
        {"task-***9 done", "task-***9 done"},
        {"sk-proj-***o****9 done", "sk-proj-***o****9 done"},
        {"sk-proj-abc***", "sk-proj-abc***"},
    };
    for (const auto& c : cases) EXPECT_EQ(util::mask_secrets(c.text, {key, token}), c.masked) << c.text;
    // no real secret is this short: left alone rather than garbling the text
    EXPECT_EQ(util::mask_secrets("token revoked", {"t", ""}), "token revoked");
}

// A server may quote the key in escapes: as JSON's \u, percent-encoded,
// as HTML character references, whole or in part, cut or mixed. Each
// reading is masked; the escapes around it stay as they were.
TEST(MaskSecrets, KeysWrittenInEscapes) {
    const std::string& key = support::kCanaryClaudeKey;
    const std::string token = "rt_Ab/Cd+Ef=Gh/Ij+Kl=Mn";
    const std::string tail = key.substr(key.size() - 20);
    struct Case {
        std::string name, text, masked;
    } cases[] = {
        {"\\u", R"({"error":{"message":"invalid x-api-key )" + support::u_escaped(key) + R"("}})",
         R"({"error":{"message":"invalid x-api-key [redacted]"}})"},
        {"\\u in capitals", "key " + support::escaped_each(key.substr(0, 20), "\\u%04X") + "\\u00E9",
         "key [redacted]\\u00E9"},
        {"JSON's \\/", R"({"refresh_token":"rt_Ab\/Cd+Ef=Gh\/Ij+Kl=Mn"})", R"({"refresh_token":"[redacted]"})"},
        {"%XX", "GET /v1?key=" + support::percent_encoded(key) + "&x=%20", "GET /v1?key=[redacted]&x=%20"},
        {"%xx in lower case, only the escaped ones", "t=rt_Ab%2fCd%2bEf%3dGh%2fIj%2bKl%3dMn ok", "t=[redacted] ok"},
        {"a cut %XX echo", "key=" + support::percent_encoded(key.substr(7, 13)), "key=[redacted]"},
        {"HTML decimal", "<p>" + support::html_decimal(key) + "</p>", "<p>[redacted]</p>"},
        {"HTML hex", "<p>" + support::html_hex(tail) + "&amp;</p>", "<p>[redacted]&amp;</p>"},
        {"HTML without ';'", "<p>&#115&#107&#45&#97&#110&#116&#45&#97&#112&#105&#48&#51 x</p>", "<p>[redacted] x</p>"},
        {"HTML names", "rt&lowbar;Ab&sol;Cd&plus;Ef&equals;Gh", "[redacted]"},
        {"escapes mixed", "sk\\u002dant%2Dapi03&#45;CANARY", "[redacted]"},
        {"a pair of \\u beside it", "\\ud83d\\ude00" + support::u_escaped(tail) + "\\ud800",
         "\\ud83d\\ude00[redacted]\\ud800"},
        {"escapes that hide no key", "a%20b \\n &amp; &#1234567; %zz \\u12 &#x; &bogus;",
         "a%20b \\n &amp; &#1234567; %zz \\u12 &#x; &bogus;"},
        {"eleven escaped characters are no key", support::percent_encoded(key.substr(3, 11)),
         support::percent_encoded(key.substr(3, 11))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string masked = util::mask_secrets(c.text, {key, token});
        EXPECT_EQ(masked, c.masked);
        EXPECT_LT(support::longest_run_in_any_reading(masked, key), util::kSecretRun);
    }
}

// The head of a masked text is the head of the whole text masked, however
// far the text must be read for it: masks that shrink long stretches,
// echoes and escapes cut where a part of the text would end.
TEST(MaskSecrets, HeadIsTheHeadOfTheWholeTextMasked) {
    const std::string& key = support::kCanaryOpenAiKey;
    std::string tail;
    for (int k = 0; tail.size() < 400; ++k) tail += "word" + std::to_string(k) + " ";
    const std::string echo = "sk-proj-" + std::string(30, '*') + "iJkLmNoP";
    for (size_t repeats = 0; repeats < 1600; repeats += 23) {
        std::string text;
        for (size_t k = 0; k < repeats; ++k) text += key;
        for (const std::string& middle : {std::string(" "), " " + echo + " ", support::percent_encoded(key) + "x",
                                          std::string(repeats % 50, '*')}) {
            const std::string whole = text + middle + tail;
            SCOPED_TRACE(testing::Message() << repeats << " keys, then " << middle.size() << " bytes");
            const std::string all = util::mask_secrets(whole, {key});
            for (size_t chars : {size_t{0}, size_t{1}, size_t{200}, size_t{5000}}) {
                const util::MaskedHead head = util::mask_secrets_head(whole, {key}, chars);
                const std::string_view want = util::utf8_first_chars(all, chars);
                ASSERT_EQ(head.text, want) << chars;
                ASSERT_EQ(head.more, want.size() < all.size()) << chars;
            }
        }
    }
}

// The shortest secrets: eight characters are masked whole, and only whole
// up to the run length; fewer are no key.
TEST(MaskSecrets, SecretsAtTheShortestLengths) {
    struct Case {
        std::string secret, text, masked;
    } cases[] = {
        {"Zq8wLm3p", "code Zq8wLm3p refused", "code [redacted] refused"},
        {"Zq8wLm3p", "code Zq8wLm3 refused", "code Zq8wLm3 refused"},
        {"Zq8wLm3p", "code q8wLm3p refused", "code q8wLm3p refused"},
        {"Zq8wLm3p", "code Zq8w**** refused", "code [redacted] refused"},
        {"Zq8wLm3p", "code Zq8**** refused", "code Zq8**** refused"},
        {"Zq8wLm3", "code Zq8wLm3 refused", "code Zq8wLm3 refused"},
        {"Zq8wLm3pXr5t", "code Zq8wLm3pXr5t refused", "code [redacted] refused"},
        {"Zq8wLm3pXr5tY", "code Zq8wLm3pXr5t refused", "code [redacted] refused"},
        {"Zq8wLm3pXr5tY", "code q8wLm3pXr5tY refused", "code [redacted] refused"},
    };
    for (const auto& c : cases) EXPECT_EQ(util::mask_secrets(c.text, {c.secret}), c.masked) << c.secret << ": " << c.text;
}

// Wherever a server cut its echo, no run of twelve characters of a secret
// is left: every piece from any start to any end of the key is masked.
TEST(MaskSecrets, EveryCutOfAKeyLongerThanElevenCharacters) {
    const std::string& key = support::kCanaryClaudeKey;
    for (size_t from = 0; from < key.size(); ++from)
        for (size_t to = from + util::kSecretRun; to <= key.size(); ++to) {
            const std::string text = "x-api-key: " + key.substr(from, to - from) + "\n";
            ASSERT_EQ(util::mask_secrets(text, {key}), "x-api-key: [redacted]\n") << from << ".." << to;
        }
    // eleven characters are no key: left as they are
    const std::string short_run = "id " + key.substr(20, util::kSecretRun - 1) + " ok";
    EXPECT_EQ(util::mask_secrets(short_run, {key}), short_run);
}

TEST(MaskSecrets, CutEchoesInTheirSetting) {
    const std::string& key = support::kCanaryOpenAiKey;
    const std::string token = "rt_Zx81Qw0Pl2Ok9Ij3Uh7Yg6";
    struct Case {
        std::string name, text, masked;
    } cases[] = {
        {"body stops four characters before the key's end",
         R"({"headers":{"authorization":"Bearer )" + key.substr(0, key.size() - 4), R"({"headers":{"authorization":"Bearer [redacted])"},
        {"key's end only", "...\" " + key.substr(30) + "\"}", "...\" [redacted]\"}"},
        {"title cut at 150 inside the key",
         "<title>" + std::string(150 - 20, 'a') + key.substr(0, 20) + "</title>",
         "<title>" + std::string(150 - 20, 'a') + "[redacted]</title>"},
        {"two secrets side by side", key + token, "[redacted]"},
        {"a key among non-ASCII text", "\u00e9" + key.substr(5, 30) + "\u00e9", "\u00e9[redacted]\u00e9"},
        {"the public prefix and twelve characters",
         "key sk-proj-canary was refused", "key [redacted] was refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string masked = util::mask_secrets(c.text, {key, token});
        EXPECT_EQ(masked, c.masked);
        EXPECT_LT(support::longest_run_of(masked, key), util::kSecretRun);
        EXPECT_LT(support::longest_run_of(masked, token), util::kSecretRun);
    }
}

}  // namespace
