#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/sse.hpp"

namespace {

std::vector<std::string> events(http::EventBuffer& b) {
    std::vector<std::string> out;
    while (auto e = b.next_event()) out.emplace_back(*e);
    return out;
}

}  // namespace

TEST(SseUtf8, IncompleteTail) {
    struct Case {
        std::string bytes;
        size_t tail;
    } cases[] = {
        {"", 0},
        {"abc", 0},
        {"a\xC3", 1},              // é cut after its first byte
        {"a\xC3\xA9", 0},          // whole
        {"a\xE2\x82", 2},          // € cut after two bytes
        {"a\xE2", 1},
        {"a\xF0\x9F\x98", 3},      // 😀 cut after three bytes
        {"a\xF0\x9F\x98\x80", 0},
        {"a\xFF", 0},              // never a lead byte: not held
        {"a\x80", 0},              // stray continuation
        {"a\xE0\x80", 0},          // overlong start: already invalid
        {"a\xED\xA0", 0},          // surrogate start: already invalid
        {"\xC3\xA9\xC3", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(http::incomplete_utf8_tail(c.bytes), c.tail) << c.bytes;
}

TEST(SseEventBuffer, CutsEventsAtBlankLines) {
    http::EventBuffer b;
    b.append("event: a\ndata: 1\n\nevent: b\ndata: 2\n\nevent: c");
    EXPECT_EQ(events(b), (std::vector<std::string>{"event: a\ndata: 1", "event: b\ndata: 2"}));
    EXPECT_EQ(b.pending(), "event: c");
    b.append("\ndata: 3\n");
    EXPECT_TRUE(events(b).empty());
    b.append("\n");  // the blank line split from its line feed
    EXPECT_EQ(events(b), (std::vector<std::string>{"event: c\ndata: 3"}));
    EXPECT_EQ(b.pending(), "");
}

TEST(SseEventBuffer, CarriageReturnsDoNotEndEvents) {
    http::EventBuffer b;
    b.append("event: a\r\ndata: 1\r\n\r\nevent: b\r\n\r\n");
    EXPECT_TRUE(events(b).empty());
}

TEST(SseEventBuffer, SplitCharacterArrivesWhole) {
    http::EventBuffer b;
    b.append("data: caf\xC3");
    EXPECT_EQ(b.pending(), "data: caf");
    EXPECT_EQ(b.held(), "\xC3");
    b.append("\xA9\n\n");
    EXPECT_EQ(events(b), (std::vector<std::string>{"data: caf\xC3\xA9"}));
    // a four-byte character in three pieces
    b.append("data: \xF0");
    b.append("\x9F\x98");
    b.append("\x80\n\n");
    EXPECT_EQ(events(b), (std::vector<std::string>{"data: \xF0\x9F\x98\x80"}));
}

TEST(SseEventBuffer, InvalidBytesBecomeReplacementCharacters) {
    http::EventBuffer b;
    b.append("data: a\xFF" "b\n\n");
    b.append("data: \xC3");
    b.append("x\n\n");  // a held byte that the next piece does not complete
    EXPECT_EQ(events(b), (std::vector<std::string>{"data: a\xEF\xBF\xBD" "b", "data: \xEF\xBF\xBDx"}));
}

TEST(SseLines, SplitsAndStripsOneCarriageReturn) {
    std::vector<std::string> lines;
    http::for_each_line("a\r\nb\n\nc\r\r\nd", [&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", "c\r", "d"}));
    lines.clear();
    http::for_each_line("", [&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_TRUE(lines.empty());
}

// The texts of one stream in turn, as the reader keeps lone halves of
// surrogate pairs: what each becomes, then what the end releases.
TEST(SseSurrogateHalves, JoinsAPairSplitBetweenTexts) {
    const std::string lead = "\xED\xA0\xBD", trail = "\xED\xB8\x80";  // the halves of U+1F600
    const std::string smile = "\xF0\x9F\x98\x80", fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        std::vector<std::string> out;  // each text as joined, then the release at the end
    } cases[] = {
        {"no halves", {"plain", "caf\xC3\xA9 \xED\x95\x9C"}, {"plain", "caf\xC3\xA9 \xED\x95\x9C", ""}},
        {"a pair split between two texts", {"Hi " + lead, trail + " there"}, {"Hi ", smile + " there", ""}},
        {"the leading half alone, then the rest", {lead, trail}, {"", smile, ""}},
        {"an empty text in between keeps it held", {"a" + lead, "", trail + "b"}, {"a", "", smile + "b", ""}},
        {"a pair inside one text", {"x" + lead + trail + "y"}, {"x" + smile + "y", ""}},
        {"no trailing half follows", {"a" + lead, "b"}, {"a", fffd + "b", ""}},
        {"a leading half follows", {"a" + lead, lead}, {"a", fffd, fffd}},
        {"two leading halves and a trailing one", {"a" + lead + lead, trail}, {"a" + fffd, smile, ""}},
        {"a lone trailing half", {trail + "a" + trail}, {fffd + "a" + fffd, ""}},
        {"a lone leading half inside a text", {"a" + lead + "b"}, {"a" + fffd + "b", ""}},
        {"held to the end", {"a" + lead}, {"a", fffd}},
    };
    for (const auto& c : cases) {
        http::SurrogateHalves halves;
        std::vector<std::string> out;
        for (std::string text : c.texts) {
            halves.join(text);
            out.push_back(text);
        }
        out.emplace_back(halves.release());
        EXPECT_EQ(out, c.out) << c.name;
        EXPECT_FALSE(halves.holding()) << c.name;
    }
}
