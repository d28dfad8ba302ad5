/*
 * Pins down the exact results and error texts of the extraction guards: the limit on request rate,
 * the intake of base64 images and the recovery of JSON from a text reply. The rate limit is driven
 * by a fake clock and remembers the last accepted request between calls, so the order of steps in
 * its test matters. The image and reply tests mostly run tables of independent inputs through one
 * function and compare either the value or the complete message.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "extraction/guards.hpp"
#include "support/fake_clock.hpp"
#include "util/base64.hpp"
#include "util/text.hpp"

using namespace extraction;
using namespace std::chrono_literals;

namespace {

// Turns both outcomes into a string so that one comparison covers them. Each call is a real
// request: an "ok" starts a new two-second window.
std::string rate_limit() {
    auto r = check_rate_limit();
    return r ? "ok" : r.error();
}

// The expected number is the remaining time in whole seconds, rounded down, plus one. With 2 s
// left it is 3, with 1.5 s left it is 2, and with 1 ns left it is 1.
std::string wait_message(int n) {
    return "Please wait " + std::to_string(n) + " seconds before making another extraction request";
}

}  // namespace

TEST(RateLimit, OneRequestEveryTwoSecondsOnTheMonotonicClock) {
    test_support::FakeClock clock;
    clock.advance(1h);  // whatever earlier tests stored lies far behind
    EXPECT_EQ(rate_limit(), "ok");
    EXPECT_EQ(rate_limit(), wait_message(3));  // no time at all
    clock.advance(1ns);
    EXPECT_EQ(rate_limit(), wait_message(2));
    clock.advance(500ms);
    EXPECT_EQ(rate_limit(), wait_message(2));
    clock.advance(500ms - 1ns);  // exactly 1 s
    // Exactly 1 s is left, which gives 1 + 1 = 2. Rounding up would give 1 here, so this step
    // tells the two formulas apart.
    EXPECT_EQ(rate_limit(), wait_message(2));
    clock.advance(500ms);  // 1.5 s: the number is 1, the text still says "seconds"
    EXPECT_EQ(rate_limit(), wait_message(1));
    clock.advance(500ms - 1ns);
    EXPECT_EQ(rate_limit(), wait_message(1));
    // refused calls did not renew the window: exactly 2 s after the pass
    clock.advance(1ns);
    // The steps add up to exactly 2 s, and the end of the window already counts as free.
    EXPECT_EQ(rate_limit(), "ok");
    clock.advance(1999ms);
    // The window now runs from the second accepted request: almost 4 s have passed since the first
    // one, yet the call is refused with 1 ms to go.
    EXPECT_EQ(rate_limit(), wait_message(1));
    clock.advance(1ms);
    EXPECT_EQ(rate_limit(), "ok");
}

TEST(ImageIntake, DataUrlsAndPlainBase64) {
    const std::string png = util::base64_encode(std::string_view("\x89PNG\r\n\x1a\n"));
    // The media type is the text between "data:" and the first ";", taken as it stands: it may be
    // empty, keeps its case and is not compared with the bytes, so PNG data passes as image/jpeg.
    // Input without a lowercase "data:" prefix is treated as plain base64, which is why "Data:"
    // fails at its colon, symbol 58 at offset 4.
    struct Case {
        std::string input;
        std::string media_type;  // or the error
        bool ok;
    } cases[] = {
        {png, "image/png", true},
        {"data:image/jpeg;base64," + png, "image/jpeg", true},
        {"data:;base64," + png, "", true},
        {"data:image/webp," + png, "image/png", true},  // no ";" anywhere
        {"data:IMAGE/X;whatever," + png, "IMAGE/X", true},
        {"data:image/png;base64," + png + ",", "Invalid data URL format", false},
        {"data:image/png;base64" + png, "Invalid data URL format", false},
        {"Data:image/png;base64," + png, "Failed to decode base64: Invalid symbol 58, offset 4.", false},
        {png.substr(0, 4) + "\n" + png.substr(4), "Failed to decode base64: Invalid symbol 10, offset 4.", false},
        {"QUJD-A==", "Failed to decode base64: Invalid symbol 45, offset 4.", false},
        {"QUI", "Failed to decode base64: Invalid input length: 3", false},
        {"QUJ=", "Failed to decode base64: Invalid last symbol 74, offset 2.", false},  // leftover bits set
        {"QR==", "Failed to decode base64: Invalid last symbol 82, offset 1.", false},
    };
    // The last two rows have valid symbols but stray bits. In "QUJ=" the J stands for 9, binary
    // 001001, and its low two bits belong to no byte, so they must be zero; in "QR==" the same
    // holds for the low four bits of R.
    for (const auto& c : cases) {
        auto r = process_base64_image(c.input);
        if (c.ok) {
            ASSERT_TRUE(r) << c.input << ": " << r.error();
            EXPECT_EQ(r->media_type, c.media_type) << c.input;
            EXPECT_EQ(std::string(r->bytes.begin(), r->bytes.end()), "\x89PNG\r\n\x1a\n");
        } else {
            ASSERT_FALSE(r) << c.input;
            EXPECT_EQ(r.error(), c.media_type) << c.input;
        }
    }
}

TEST(ImageIntake, TenMebibytesPassOneByteMoreIsRefusedBeforeDecoding) {
    std::string exact = util::base64_encode(std::string(kMaxImageBytes, 'x'));
    auto r = process_base64_image(exact);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->bytes.size(), 10485760u);

    // The limit leaves one byte over when divided by three and this size leaves two, so both
    // encode to 13981016 characters and differ only in padding. The size check must therefore
    // subtract the "=" signs: 10485762 - 1 = 10485761.
    std::string over = util::base64_encode(std::string(kMaxImageBytes + 1, 'x'));
    auto big = process_base64_image("data:image/png;base64," + over);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), "Image too large: 10485761 bytes (max 10485760 bytes)");

    // refused from its length alone: the payload is not even valid base64
    std::string junk((kMaxImageBytes / 3 + 1) * 4, '!');
    // 3495254 groups of four without padding stand for 10485762 bytes. Decoding first would have
    // complained about the symbol "!" instead.
    auto j = process_base64_image(junk);
    ASSERT_FALSE(j);
    EXPECT_EQ(j.error(), "Image too large: 10485762 bytes (max 10485760 bytes)");
}

TEST(JsonRecovery, FindsTheJsonInAReply) {
    struct Case {
        std::string reply;
        std::string json;
    } cases[] = {
        {"  \n{\"a\":1}\t\n", R"({"a":1})"},
        {"\xC2\xA0\xE3\x80\x80{\"a\":1}\xE2\x80\xA8", R"({"a":1})"},  // Unicode white space trimmed
        {"Here is the answer:\n```json\n{\"a\": [1, 2]}\n```\nDone.", R"({"a": [1, 2]})"},
        {"```json\n[1, 2]\n```", "[1, 2]"},
        {"```json\n\"just text\"\n```", R"("just text")"},
        {"```\n{\"b\":true}\n```", R"({"b":true})"},
        {"```\n[1, {\"c\":2}]\n```", R"({"c":2})"},  // a plain fence holds only objects; the scan finds this
        {"```json\nnot json\n```\n{\"d\":1}", R"({"d":1})"},
        {R"({"a":1} {"b":2})", R"({"a":1})"},
        {R"({"a":1} and then some prose)", R"({"a":1})"},
        {R"(Sure! {"s":"a } b { c","t":"say \"}\" now","u":{"v":"\\"}} trailing)",
         R"({"s":"a } b { c","t":"say \"}\" now","u":{"v":"\\"}})"},
        {"text \\{\"a\":1}", R"({"a":1})"},  // a backslash outside a string has no effect
    };
    // The scan starts at the first "{" and counts braces only outside strings. In the "Sure!" row
    // an escaped quote keeps its string open, while the escaped backslash in "v" does not escape
    // the quote after it, so the two braces that follow close the object.
    for (const auto& c : cases) {
        auto r = extract_json_from_response(c.reply);
        ASSERT_TRUE(r) << c.reply << ": " << r.error();
        // The result is the reply's own text, not a reformatted copy: the spaces in {"a": [1, 2]}
        // have to survive.
        EXPECT_EQ(*r, c.json) << c.reply;
    }
}

TEST(JsonRecovery, FailsWithAPreviewOfTheReply) {
    const std::string prefix = "Could not extract valid JSON from response. Content preview: ";
    struct Case {
        std::string reply;
        std::string preview;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {"no json here", "no json here"},
        {R"({"a": {"b": 1})", R"({"a": {"b": 1})"},             // unclosed
        {R"(x {"a": 1,} {"b": 2})", R"(x {"a": 1,} {"b": 2})"},  // the first object is bad: no later one is tried
        {std::string(500, 'z'), std::string(200, 'z')},
    };
    // The preview is cut from the trimmed reply, so three spaces leave nothing, and it stops at
    // 200 bytes without an ellipsis. In the unclosed row the inner {"b": 1} would be valid alone,
    // but the scan does not start again at a later brace.
    for (const auto& c : cases) {
        auto r = extract_json_from_response(c.reply);
        ASSERT_FALSE(r) << c.reply;
        EXPECT_EQ(r.error(), prefix + c.preview);
    }
    // byte 200 falls inside a three-byte character: the preview stays valid UTF-8
    std::string reply = std::string(199, 'a') + "\xE2\x82\xAC" + std::string(100, 'b');
    auto r = extract_json_from_response(reply);
    ASSERT_FALSE(r);
    EXPECT_TRUE(util::utf8_valid(r.error()));
    // The character takes bytes 200 to 202, so a plain cut at 200 would keep only its first byte.
    // The preview drops the whole character and ends after 199.
    EXPECT_EQ(r.error(), prefix + std::string(199, 'a'));
}
