/*
 * Pins down the JSON reader and writer by exact results: error texts with line and column, value
 * kinds, the bytes of decoded strings and the layout of written text. Most tests walk a table of
 * inputs and expected outputs, with the input printed when a case fails. The reader is tried in
 * two modes, one refusing lone surrogate halves and one keeping them, and the two are compared on
 * the same inputs. Written text is also parsed again and printed compactly, which ties both
 * directions together.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "codec/json.hpp"

using namespace codec;

namespace {

// Turns the outcome into one string so that tables can compare it directly. Input that parses
// gives "<ok>", which matches none of the expected errors, so an unexpected success shows up as an
// ordinary mismatch.
std::string parse_error(std::string_view text) {
    auto r = parse_json(text);
    return r ? std::string("<ok>") : r.error().display();
}

}  // namespace

// Columns count from 1 and name the character that broke the rule: in "[1,]" that is the bracket,
// column 4. When the text ends too early the column is that of the last character read, so the six
// characters of {"a":1 give 6 and empty input gives 0. A newline starts the columns again.
TEST(JsonReader, SyntaxErrorsCarryPositions) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"x", "expected value at line 1 column 1"},
        {"{\"a\":1} x", "trailing characters at line 1 column 9"},
        {"{\"a\":1}\n\nprose", "trailing characters at line 3 column 1"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\\qb\"", "invalid escape at line 1 column 4"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"01", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"1e999", "number out of range at line 1 column 5"},
        {"```json\n{}\n```", "expected value at line 1 column 1"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        // surrogates come in pairs, leading then trailing
        {R"("\ud800")", "lone leading surrogate in hex escape at line 1 column 7"},
        {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
        {R"("\ud800x")", "lone leading surrogate in hex escape at line 1 column 7"},
        {R"("\ud800\n")", "unexpected end of hex escape at line 1 column 9"},
        {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        {R"("\ud800\ue000")", "lone leading surrogate in hex escape at line 1 column 13"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(JsonReader, DepthLimitIs128) {
    std::string ok = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(parse_json(ok).has_value());
    std::string deep = std::string(129, '[') + std::string(129, ']');
    EXPECT_EQ(parse_error(deep), "recursion limit exceeded at line 1 column 129");
    // far deeper input fails the same way, without exhausting the stack
    std::string very = std::string(200000, '[');
    // Only the beginning is compared, so the position is left open here. The brackets are never
    // closed, which shows that the limit is reported before the end of the input is.
    EXPECT_EQ(parse_error(very).rfind("recursion limit exceeded", 0), 0u);
}

TEST(JsonReader, ValuesAndPositions) {
    auto v = parse_json("{\"a\": [1, -2, 1.5, \"x\\u00e9\\ud83d\\ude00\", true, null],\n \"a\": {}}");
    ASSERT_TRUE(v) << v.error().display();
    ASSERT_EQ(v->members.size(), 2u);  // repeats are kept
    const Value& arr = v->members[0].value;
    // The kind follows the spelling: integers without a sign are UInt, negative ones Int, and a
    // decimal point makes a Float.
    EXPECT_EQ(arr.items[0].kind, Kind::UInt);
    EXPECT_EQ(arr.items[1].kind, Kind::Int);
    EXPECT_EQ(arr.items[1].i, -2);
    EXPECT_EQ(arr.items[2].kind, Kind::Float);
    EXPECT_EQ(arr.items[3].text, "x\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(arr.items[5].kind, Kind::Null);
    // An end position is that of the value's last character: null fills columns 49 to 52. The key
    // position below likewise points at the closing quote, column 4 after the leading space.
    EXPECT_EQ(arr.items[5].end.column, 52u);
    EXPECT_EQ(v->members[1].key_pos.line, 2u);
    EXPECT_EQ(v->members[1].key_pos.column, 4u);
    // integers beyond 64 bits read as floats
    auto big = parse_json("18446744073709551616");
    // The number is 2 to the power of 64, one more than an unsigned 64-bit integer can hold.
    ASSERT_TRUE(big);
    EXPECT_EQ(big->kind, Kind::Float);
}

// A stream's reader keeps a half of a surrogate pair that stands alone in
// its three-byte form, for the stream to join with the other half from the
// next text; a whole pair still reads as its character, and a broken escape
// fails as it does where halves are refused.
TEST(JsonReader, KeepsLoneSurrogateHalvesWhereAsked) {
    struct Case {
        const char* text;
        std::string read;  // the string's bytes, or "!" and the error
    } cases[] = {
        {R"("smile \ud83d")", "smile \xED\xA0\xBD"},
        {R"("\ude00 back")", "\xED\xB8\x80 back"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\ud800\ud800\udc00")", "\xED\xA0\x80\xF0\x90\x80\x80"},
        {R"("\ud800\u0041\udfff")", "\xED\xA0\x80\x41\xED\xBF\xBF"},
        {R"("\udc00\ud800")", "\xED\xB0\x80\xED\xA0\x80"},
        {R"("\ud800\n")", "\xED\xA0\x80\n"},
        {R"("\ud800\uZZZZ")", "!invalid escape at line 1 column 10"},
        {R"("\ud800\u00")", "!invalid escape at line 1 column 12"},
        {R"("\ud800)", "!EOF while parsing a string at line 1 column 7"},
    };
    for (const auto& c : cases) {
        auto v = parse_json(c.text, LoneSurrogates::Keep);
        EXPECT_EQ(v ? v->text : "!" + v.error().display(), c.read) << c.text;
        // where halves are refused, a whole pair reads the same and a broken escape fails the same
        auto refused = parse_json(c.text);
        // Among these inputs only the whole pair parses in this mode. Lone halves are refused by
        // design, so for them nothing more is compared; the cases marked "!" must give the very
        // same error in both modes.
        if (refused) {
            EXPECT_EQ(refused->text, c.read) << c.text;
        } else if (c.read.starts_with("!")) {
            EXPECT_EQ("!" + refused.error().display(), c.read) << c.text;
        }
    }
}

TEST(JsonWriter, FloatsUseShortestText) {
    struct Case {
        double v;
        const char* text;
    } f64[] = {{1.0, "1.0"},     {0.1, "0.1"},        {-2.5, "-2.5"},   {1e20, "1e20"},
               {1.5e-7, "1.5e-7"}, {123456.0, "123456.0"}, {0.0001, "0.0001"}, {1e16, "1e16"},
               {1e15, "1000000000000000.0"}, {0.0, "0.0"}};
    // A float keeps a ".0" or an exponent, so it does not read back as an integer. The switch to
    // exponents lies between 1e15, written out in full, and 1e16; on the small side 0.0001 is
    // still plain.
    for (const auto& c : f64) EXPECT_EQ(format_f64(c.v), c.text);
    EXPECT_EQ(format_f32(0.2f), "0.2");
    EXPECT_EQ(format_f32(1.0f), "1.0");
    EXPECT_EQ(format_f32(0.7f), "0.7");
    // Widening 0.2f to double exposes its rounding error, which is why 32-bit floats have a
    // formatter of their own.
    EXPECT_EQ(format_f64(static_cast<double>(0.2f)), "0.20000000298023224");
}

TEST(JsonWriter, EscapesAndLayout) {
    Writer w(Style::Pretty);
    w.begin_object();
    w.key("s");
    w.string("q\"b\\n\n\t\x01\x1f/é\x7f");
    w.key("empty");
    w.begin_array();
    w.end_array();
    w.key("list");
    w.begin_array();
    w.integer(-1);
    w.begin_object();
    w.end_object();
    w.end_array();
    w.key("nan");
    // JSON has no NaN, so null is written in its place.
    w.f64(NAN);
    w.end_object();
    EXPECT_EQ(w.str(),
              "{\n  \"s\": \"q\\\"b\\\\n\\n\\t\\u0001\\u001f/é\x7f\",\n  \"empty\": [],\n  \"list\": [\n    -1,\n"
              "    {}\n  ],\n  \"nan\": null\n}");
    // Reading the indented text back shows that it is valid, and printing it compactly shows that
    // the order of the members and the contents survive.
    auto v = parse_json(w.str());
    ASSERT_TRUE(v);
    EXPECT_EQ(to_text(*v), "{\"s\":\"q\\\"b\\\\n\\n\\t\\u0001\\u001f/é\x7f\",\"empty\":[],\"list\":[-1,{}],\"nan\":null}");
}

TEST(Describe, NamesWhatWasFound) {
    EXPECT_EQ(describe(*parse_json("null")), "null");
    EXPECT_EQ(describe(*parse_json("true")), "boolean `true`");
    EXPECT_EQ(describe(*parse_json("-3")), "integer `-3`");
    EXPECT_EQ(describe(*parse_json("1.0")), "floating point `1.0`");
    // The string is shown escaped again, so its newline cannot break up a message. Sequences and
    // maps are named by kind only, without their contents.
    EXPECT_EQ(describe(*parse_json("\"a\\\"\\n\"")), "string \"a\\\"\\n\"");
    EXPECT_EQ(describe(*parse_json("[]")), "sequence");
    EXPECT_EQ(describe(*parse_json("{}")), "map");
}
