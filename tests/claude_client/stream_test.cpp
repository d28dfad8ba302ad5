#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "claude_client/client.hpp"
#include "claude_client/records.hpp"
#include "codec/record.hpp"
#include "models/selection.hpp"
#include "support/fake_http.hpp"
#include "support/scripted_body.hpp"

using namespace std::chrono_literals;
using claude_client::ClaudeClient;
using claude_client::ClaudeConfig;
using claude_client::Message;
using claude_client::SseStream;
using claude_client::StreamChunk;
using support::FakeHttpServer;
using support::FakeReply;
using support::ScriptedBody;

namespace {

// The response body of the fake; each read that brings bytes lets the next
// gated piece go, so the pieces arrive exactly as scripted.
class ReleasingBody : public http::ByteStream {
public:
    ReleasingBody(http::Response r, FakeHttpServer& s) : resp_(std::move(r)), server_(s) {}
    http::Result<std::string_view> read() override {
        auto piece = resp_.read();
        if (piece && !piece->empty()) {
            pieces.emplace_back(*piece);
            server_.release();
        }
        return piece;
    }
    std::vector<std::string> pieces;

private:
    http::Response resp_;
    FakeHttpServer& server_;
};

using Item = SseStream::Item;

std::vector<Item> drain(SseStream& s) {
    std::vector<Item> out;
    while (auto item = s.next()) out.push_back(std::move(*item));
    return out;
}

StreamChunk text(uint64_t index, std::string t) { return StreamChunk{StreamChunk::TextDelta{index, std::move(t)}}; }

std::string delta(std::string_view text, uint64_t index = 0) {
    return fmt::format(
        "event: content_block_delta\ndata: {{\"type\":\"content_block_delta\",\"index\":{},\"delta\":{{\"type\":\"text_delta\",\"text\":\"{}\"}}}}\n\n",
        index, text);
}

const std::string kStart =
    "event: message_start\n"
    R"(data: {"type":"message_start","message":{"id":"msg_1","type":"message","role":"assistant","content":[],"model":"claude-sonnet-4-5","stop_reason":null,"usage":{"input_tokens":10,"output_tokens":1}}})"
    "\n\n";
const std::string kBlockStart =
    "event: content_block_start\n"
    R"(data: {"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})"
    "\n\n";
const std::string kPing = "event: ping\ndata: {\"type\": \"ping\"}\n\n";
const std::string kBlockStop = "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n";
const std::string kMessageDelta =
    "event: message_delta\n"
    R"(data: {"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":15}})"
    "\n\n";
const std::string kStop = "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";

ClaudeClient client_for(const FakeHttpServer& server, std::chrono::milliseconds timeout = 5s) {
    ClaudeConfig config = ClaudeConfig::create("sk-ant-test", {server.url(), server.url(), server.url()});
    config.timeout = timeout;
    return ClaudeClient::create(std::move(config)).value();
}

}  // namespace

TEST(SseParseEvent, MapsEventsToChunks) {
    struct Case {
        std::string event;
        std::optional<StreamChunk> want;
    } cases[] = {
        {"event: content_block_delta\ndata: {\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"Hi\"}}",
         text(0, "Hi")},
        {"event: content_block_delta\ndata: {\"index\":2,\"delta\":{\"type\":\"json_delta\",\"partial_json\":\"{\\\"ti\"}}",
         text(2, "{\"ti")},
        {"event: content_block_delta\ndata: {\"index\":0,\"delta\":{\"type\":\"text_delta\"}}", text(0, "")},
        {"event: content_block_delta\ndata: {\"index\":0,\"delta\":{\"type\":\"thinking_delta\",\"text\":\"x\"}}",
         std::nullopt},
        {"event: content_block_delta\ndata: {\"index\":-1,\"delta\":{\"type\":\"text_delta\",\"text\":\"x\"}}",
         std::nullopt},
        {"event: content_block_delta\ndata: {\"index\":1.5,\"delta\":{\"type\":\"text_delta\",\"text\":\"x\"}}",
         std::nullopt},
        {"event: content_block_delta\ndata: {\"index\":0,\"index\":1,\"delta\":{\"type\":\"text_delta\"}}",
         std::nullopt},
        {"event: error\ndata: {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}",
         StreamChunk{StreamChunk::Error{"Overloaded"}}},
        {"event: error\ndata: not json", StreamChunk{StreamChunk::Error{"Unknown error"}}},
        {"event: error", StreamChunk{StreamChunk::Error{"Unknown error"}}},
        {"event: ping", StreamChunk{StreamChunk::Ping{}}},
        {"event: message_stop\ndata: garbage", StreamChunk{StreamChunk::MessageStop{}}},
        {"event: message_start\ndata: {\"message\":{\"id\":\"msg_9\"}}", StreamChunk{StreamChunk::MessageStart{"msg_9"}}},
        {"event: message_start\ndata: {\"message\":{}}", std::nullopt},
        {"event: content_block_start\ndata: {\"index\":3}", StreamChunk{StreamChunk::ContentBlockStart{3}}},
        {"event: content_block_stop\ndata: {\"index\":4}", StreamChunk{StreamChunk::ContentBlockStop{4}}},
        {"event: content_block_stop\ndata: {}", std::nullopt},
        {"event: message_delta\ndata: {}", std::nullopt},
        {"event: something_new\ndata: {}", std::nullopt},
        {"data: {\"index\":0}", std::nullopt},
        {"", std::nullopt},
        // no blank after the colon: not recognised
        {"event:ping", std::nullopt},
        {"event: content_block_delta\ndata:{\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"x\"}}", std::nullopt},
        // the last data line counts; comments and other fields are skipped; CR before LF removed
        {": comment\nid: 7\nevent: content_block_delta\r\ndata: {\"bad\r\ndata: {\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"2nd\"}}\r",
         text(0, "2nd")},
        // a later name replaces an earlier one; blanks after the name are part of it
        {"event: ping\nevent: message_stop", StreamChunk{StreamChunk::MessageStop{}}},
        {"event: ping ", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = SseStream::parse_event(c.event);
        EXPECT_EQ(got, c.want) << c.event;
    }
}

// Deltas are read without a tree where they can be: every form must come
// out as the full reader reads it (keeping a lone half of a surrogate pair
// for the stream to join), or not at all where it refuses it.
TEST(SseParseEvent, ReadsDeltasAsTheFullReaderDoes) {
    auto full = [](std::string_view data) -> std::optional<StreamChunk> {
        auto m = codec::from_json<claude_client::SseContentBlockDelta>(data, codec::LoneSurrogates::Keep);
        if (!m) return std::nullopt;
        if (m->delta.type == "text_delta") return text(m->index, m->delta.text);
        if (m->delta.type == "json_delta") return text(m->index, m->delta.partial_json);
        return std::nullopt;
    };
    const std::string cases[] = {
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"plain"}})",
        R"({"type":"content_block_delta","index":12,"delta":{"type":"text_delta","text":"q\" b\\ s\/ \b\f\n\r\t"}})",
        R"({"index":0,"delta":{"type":"text_delta","text":"caf\u00e9 \ud83d\ude00"}})",
        R"({"index":0,"delta":{"type":"text_delta","text":"lone \udc00"}})",
        R"({"index":0,"delta":{"type":"text_delta","text":"half \ud83d"}})",
        "{\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"raw \xC3\xA9 \xE2\x82\xAC\"}}",
        "{\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"tab\there\"}}",
        R"({"index":0,"delta":{"type":"text_delta","text":"bad \x"}})",
        R"( { "index" : 3 , "delta" : { "text" : "spaced" , "type" : "text_delta" } } )",
        R"({"delta":{"type":"json_delta","partial_json":"{\"a\":"},"index":1})",
        R"({"index":0,"delta":{"type":"text_delta","text":"a","text":"b"}})",
        R"({"index":0,"delta":{"type":"text_delta","text":null}})",
        R"({"index":0,"delta":{"type":"text_delta","text":7}})",
        R"({"index":0,"delta":{"text":"no type"}})",
        R"({"delta":{"type":"text_delta","text":"no index"}})",
        R"({"index":01,"delta":{"type":"text_delta","text":"x"}})",
        R"({"index":18446744073709551615,"delta":{"type":"text_delta","text":"x"}})",
        R"({"index":18446744073709551616,"delta":{"type":"text_delta","text":"x"}})",
        R"({"index":1e2,"delta":{"type":"text_delta","text":"x"}})",
        R"({"index":0,"extra":{"deep":[1,-2,2.5,1e3,true,false,null,{"a":[[[]]]}]},"delta":{"type":"text_delta","text":"x","more":"y"}})",
        R"({"index":0,"extra":[-],"delta":{"type":"text_delta","text":"x"}})",
        R"({"index":0,"extra":tru,"delta":{"type":"text_delta","text":"x"}})",
        R"({"index":0,"delta":{"type":"text_delta","text":"x"},})",
        R"({"index":0,"delta":{"type":"text_delta","text":"x"}} trailing)",
        R"({"index":0,"delta":{"type":"text_delta","text":"x"})",
        R"({"index":0,"delta":{"type":"text_delta","text":"unterminated})",
        R"({"ind\u0065x":0,"delta":{"type":"text_delta","text":"escaped key"}})",
        R"({"index":0,"delta":{"type":"text_delta","text":"x"},"e":[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]})",
        // deeper than the full reader takes
        R"({"index":0,"delta":{"type":"text_delta","text":"x"},"e":)" + std::string(130, '[') + std::string(130, ']') +
            "}",
    };
    for (const std::string& data : cases)
        EXPECT_EQ(SseStream::parse_event("event: content_block_delta\ndata: " + data), full(data)) << data;
}

TEST(SseStream, TwoEventsInOnePieceNeedNoMoreReads) {
    size_t reads = 0;
    SseStream s(std::make_unique<ScriptedBody>(std::vector<std::optional<std::string>>{delta("a") + delta("b")}, &reads));
    auto first = s.next();
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(**first, text(0, "a"));
    EXPECT_EQ(reads, 1u);
    auto second = s.next();
    ASSERT_TRUE(second && *second);
    EXPECT_EQ(**second, text(0, "b"));
    EXPECT_EQ(reads, 1u);
    EXPECT_FALSE(s.next().has_value());
}

TEST(SseStream, IgnoredEventDoesNotHideTheNextOne) {
    // the last piece holds an ignored event and then a wanted one: both are
    // decoded before the end of the body ends the stream
    size_t reads = 0;
    SseStream s(std::make_unique<ScriptedBody>(
        std::vector<std::optional<std::string>>{kMessageDelta + delta("tail") + kMessageDelta + kStop}, &reads));
    auto items = drain(s);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].value(), text(0, "tail"));
    EXPECT_EQ(items[1].value(), StreamChunk{StreamChunk::MessageStop{}});
    // unreadable message_start followed by a delta in one piece
    SseStream s2(std::make_unique<ScriptedBody>(std::vector<std::optional<std::string>>{
        "event: message_start\ndata: {\"message\":{}}\n\n" + delta("x")}));
    auto items2 = drain(s2);
    ASSERT_EQ(items2.size(), 1u);
    EXPECT_EQ(items2[0].value(), text(0, "x"));
}

TEST(SseStream, SplitCharactersAndLines) {
    std::string all = delta("caf\xC3\xA9 \xF0\x9F\x98\x80!");
    size_t e_pos = all.find("\xC3\xA9");
    size_t smile = all.find("\xF0\x9F\x98\x80");
    // cut inside "event:", inside é, inside 😀 (twice)
    std::vector<std::optional<std::string>> pieces = {all.substr(0, 4), all.substr(4, e_pos + 1 - 4),
                                                      all.substr(e_pos + 1, smile + 1 - e_pos - 1),
                                                      all.substr(smile + 1, 2), all.substr(smile + 3)};
    SseStream s(std::make_unique<ScriptedBody>(pieces));
    auto items = drain(s);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].value(), text(0, "caf\xC3\xA9 \xF0\x9F\x98\x80!"));
}

TEST(SseStream, InvalidUtf8KeepsTheOtherDeltas) {
    // a stray byte inside one text: replaced, and both deltas of the piece survive
    SseStream s(std::make_unique<ScriptedBody>(
        std::vector<std::optional<std::string>>{delta("a\xFF" "b") + delta("c")}));
    auto items = drain(s);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].value(), text(0, "a\xEF\xBF\xBD" "b"));
    EXPECT_EQ(items[1].value(), text(0, "c"));
}

TEST(SseStream, ErrorEventAfterText) {
    SseStream s(std::make_unique<ScriptedBody>(std::vector<std::optional<std::string>>{
        delta("partial"),
        "event: error\ndata: {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}\n\n"}));
    auto items = drain(s);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].value(), text(0, "partial"));
    EXPECT_EQ(items[1].value(), StreamChunk{StreamChunk::Error{"Overloaded"}});
}

TEST(SseStream, BodyEndingWithoutBlankLine) {
    // the unfinished message_stop and a held-back byte are dropped
    SseStream s(std::make_unique<ScriptedBody>(
        std::vector<std::optional<std::string>>{delta("x"), "event: message_stop\ndata: {}\n", "\xC3"}));
    auto items = drain(s);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].value(), text(0, "x"));
    EXPECT_FALSE(s.next().has_value());
}

TEST(SseStream, CrlfSeparatedBlocksNeverYield) {
    SseStream s(std::make_unique<ScriptedBody>(std::vector<std::optional<std::string>>{
        "event: ping\r\ndata: {}\r\n\r\nevent: message_stop\r\ndata: {}\r\n\r\n"}));
    EXPECT_TRUE(drain(s).empty());
}

TEST(SseStream, TransportErrorIsAnItemAndTheStreamGoesOn) {
    SseStream s(std::make_unique<ScriptedBody>(
        std::vector<std::optional<std::string>>{delta("a") + "event: content_block_delta\n", std::nullopt,
                                                "data: {\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"b\"}}\n\n"}));
    auto items = drain(s);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].value(), text(0, "a"));
    ASSERT_FALSE(items[1]);
    EXPECT_EQ(items[1].error(), "Stream error: connection reset (by test)");
    // the buffer was kept: the event completes with the next bytes
    EXPECT_EQ(items[2].value(), text(0, "b"));
}

// ---------------------------------------------------------------- through the fake server

TEST(ClaudeStream, WholeExchangeThroughTheFake) {
    FakeHttpServer server;
    std::string body = kStart + kBlockStart + kPing + delta("Hello") + delta(" caf\xC3\xA9") + kBlockStop +
                       kMessageDelta + kStop;
    server.enqueue(FakeReply::stream({body}));
    auto client = client_for(server);
    auto stream = client.create_message_stream("claude-sonnet-4-5", {Message::user_text("Go")}, "sys", 64000, 0.2f,
                                               std::nullopt);
    ASSERT_TRUE(stream) << stream.error();
    auto items = drain(*stream);
    std::vector<StreamChunk> want = {StreamChunk{StreamChunk::MessageStart{"msg_1"}},
                                     StreamChunk{StreamChunk::ContentBlockStart{0}},
                                     StreamChunk{StreamChunk::Ping{}},
                                     text(0, "Hello"),
                                     text(0, " caf\xC3\xA9"),
                                     StreamChunk{StreamChunk::ContentBlockStop{0}},
                                     StreamChunk{StreamChunk::MessageStop{}}};
    ASSERT_EQ(items.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(items[k].value(), want[k]) << k;

    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, "/v1/messages");
    EXPECT_EQ(reqs[0].body,
              R"({"model":"claude-sonnet-4-5","max_tokens":64000,"temperature":0.2,"system":"sys",)"
              R"("messages":[{"role":"user","content":[{"type":"text","text":"Go"}]}],"stream":true})");
}

TEST(ClaudeStream, StreamRequestWithSchema) {
    FakeHttpServer server;
    server.enqueue(FakeReply::stream({kStop}));
    auto client = client_for(server);
    auto stream = client.create_message_stream("claude-haiku-4-5", {Message::user_text("Go")}, std::nullopt, 100,
                                               std::nullopt, codec::parse_json(R"({"z":1,"a":2})").value());
    ASSERT_TRUE(stream) << stream.error();
    drain(*stream);
    EXPECT_EQ(server.requests().at(0).body,
              R"({"model":"claude-haiku-4-5","max_tokens":100,"messages":[{"role":"user","content":)"
              R"([{"type":"text","text":"Go"}]}],"stream":true,"output_config":{"format":{"type":"json_schema",)"
              R"("schema":{"z":1,"a":2}}}})");
}

TEST(ClaudeStream, PiecesSplitInsideALineAndACharacter) {
    FakeHttpServer server;
    std::string body = kStart + delta("x\xC3\xA9y") + delta("two") + kStop;
    size_t in_line = kStart.size() + 10;                  // inside "event: content_block_delta"
    size_t in_char = body.find("\xC3\xA9") + 1;           // between the bytes of é
    size_t two_events = body.find("event: message_stop");  // the last piece: "two" and the stop
    size_t in_event = body.find("two") - 20;
    FakeReply reply = FakeReply::stream({body.substr(0, in_line), body.substr(in_line, in_char - in_line),
                                         body.substr(in_char, in_event - in_char),
                                         body.substr(in_event, two_events - in_event), body.substr(two_events)});
    reply.gated();
    server.enqueue(reply);
    auto client = client_for(server);

    claude_client::MessagesRequest req{"claude-haiku-4-5", 100, std::nullopt, std::nullopt,
                                       {Message::user_text("Go")}, true, std::nullopt};
    auto resp = client.send_messages(req);
    ASSERT_TRUE(resp) << resp.error();
    auto body_reader = std::make_unique<ReleasingBody>(std::move(*resp), server);
    ReleasingBody* reader = body_reader.get();
    SseStream s(std::move(body_reader));
    auto items = drain(s);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].value(), StreamChunk{StreamChunk::MessageStart{"msg_1"}});
    EXPECT_EQ(items[1].value(), text(0, "x\xC3\xA9y"));
    EXPECT_EQ(items[2].value(), text(0, "two"));
    EXPECT_EQ(items[3].value(), StreamChunk{StreamChunk::MessageStop{}});
    // the reads saw the pieces as scripted
    ASSERT_EQ(reader->pieces.size(), 5u);
    EXPECT_EQ(reader->pieces[1].back(), '\xC3');
}

TEST(ClaudeStream, ErrorStatusBeforeTheStream) {
    FakeHttpServer server;
    const std::string overloaded =
        R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})";
    server.enqueue(FakeReply::json(529, overloaded));
    server.enqueue(FakeReply::json(400, ""));
    auto client = client_for(server);
    auto call = [&] {
        return client.create_message_stream("claude-haiku-4-5", {Message::user_text("Go")}, std::nullopt, 100,
                                            std::nullopt, std::nullopt);
    };
    auto r1 = call();
    ASSERT_FALSE(r1);
    EXPECT_EQ(r1.error(), "Claude API error (529 <unknown status code>): " + overloaded);
    EXPECT_TRUE(models::is_retryable_error(r1.error()));
    auto r2 = call();
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error(), "Claude API error (400 Bad Request): ");
}

TEST(ClaudeStream, TimeoutCutsAStalledBody) {
    FakeHttpServer server;
    server.enqueue(FakeReply::stream({kStart + delta("so far")}, FakeReply::Ending::Stall));
    auto client = client_for(server, 300ms);
    auto start = std::chrono::steady_clock::now();
    auto stream = client.create_message_stream("claude-haiku-4-5", {Message::user_text("Go")}, std::nullopt, 100,
                                               std::nullopt, std::nullopt);
    ASSERT_TRUE(stream) << stream.error();
    auto items = drain(*stream);
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].value(), text(0, "so far"));
    ASSERT_FALSE(items[2]);
    EXPECT_TRUE(items[2].error().starts_with("Stream error: operation timed out (")) << items[2].error();
    EXPECT_TRUE(models::is_retryable_error(items[2].error()));
    EXPECT_GE(elapsed, 290ms);
    EXPECT_LT(elapsed, 3s);
}

TEST(ClaudeStream, ConnectionClosedMidStream) {
    FakeHttpServer server;
    server.enqueue(FakeReply::stream({delta("a"), "event: content_block_delta\ndata: {\"ind"}, FakeReply::Ending::Cut));
    auto client = client_for(server);
    auto stream = client.create_message_stream("claude-haiku-4-5", {Message::user_text("Go")}, std::nullopt, 100,
                                               std::nullopt, std::nullopt);
    ASSERT_TRUE(stream) << stream.error();
    auto items = drain(*stream);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].value(), text(0, "a"));
    ASSERT_FALSE(items[1]);
    EXPECT_TRUE(items[1].error().starts_with("Stream error: connection closed before the body was complete ("))
        << items[1].error();
}

TEST(ClaudeStream, StreamMovesToAnotherThread) {
    FakeHttpServer server;
    server.enqueue(FakeReply::stream({delta("a"), delta("b")}).gated());
    auto client = client_for(server);
    auto stream = client.create_message_stream("claude-haiku-4-5", {Message::user_text("Go")}, std::nullopt, 100,
                                               std::nullopt, std::nullopt);
    ASSERT_TRUE(stream) << stream.error();
    auto first = stream->next();
    ASSERT_TRUE(first && *first);
    server.release();
    std::vector<Item> rest;
    std::thread t([&, s = std::move(*stream)]() mutable { rest = drain(s); });
    t.join();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].value(), text(0, "b"));
}

// ---------------------------------------------------------------- how the answer ends

namespace {

std::string stop_delta(std::string_view reason) {
    return fmt::format(
        "event: message_delta\ndata: {{\"type\":\"message_delta\",\"delta\":{{\"stop_reason\":\"{}\",\"stop_sequence\":null}},\"usage\":{{\"output_tokens\":9}}}}\n\n",
        reason);
}

}  // namespace

// An answer that did not end whole says why once the stream has ended; the
// service's own error stays an error chunk. The key the request sent is
// masked in what the model wrote.
TEST(SseStream, EndingsOfTheAnswer) {
    const std::string key = "sk-ant-api03-endings-test-key-0123456789";
    const std::string long_words = std::string(499, 'w') + "\xC3\xA9" + "tail";  // é across the quote's end
    struct Case {
        std::string name;
        std::vector<std::optional<std::string>> pieces;
        std::optional<std::string> incomplete;
        std::optional<StreamChunk> last;  // the last item, when it matters
    } cases[] = {
        {"whole", {kStart + delta("{}") + kMessageDelta + kStop}, std::nullopt},
        {"output limit",
         {kStart + delta("{\\\"co") + stop_delta("max_tokens") + kStop},
         "The answer was cut off at the output limit of claude-sonnet-4-5 (stop_reason: max_tokens)"},
        {"output limit, then the body cut",
         {kStart + delta("{") + stop_delta("max_tokens")},
         "The answer was cut off at the output limit of claude-sonnet-4-5 (stop_reason: max_tokens)"},
        {"refusal in the model's words",
         {kStart + delta("I can't help with that. ") + delta("Key " + key), stop_delta("refusal") + kStop},
         "claude-sonnet-4-5 refused to answer: I can't help with that. Key [redacted]"},
        {"refusal without words", {kStart + stop_delta("refusal") + kStop}, "claude-sonnet-4-5 refused to answer"},
        {"long refusal quoted up to its first 500 bytes",
         {kStart + delta(long_words) + stop_delta("refusal") + kStop},
         "claude-sonnet-4-5 refused to answer: " + std::string(499, 'w') + "…"},
        {"ended before message_stop",
         {kStart + delta("{\\\"city\\\":\\\"San Francisco")},
         "The connection ended before the answer was complete"},
        {"empty body", {}, "The connection ended before the answer was complete"},
        {"message_stop without its blank line",
         {kStart + delta("{}") + kMessageDelta, "event: message_stop\ndata: {}\n"},
         "The connection ended before the answer was complete"},
        {"context window",
         {kStart + delta("{\\\"co") + stop_delta("model_context_window_exceeded") + kStop},
         "The answer of claude-sonnet-4-5 was cut off: the model's context window was exceeded "
         "(stop_reason: model_context_window_exceeded)"},
        {"other stop reasons are whole", {kStart + delta("{}") + stop_delta("stop_sequence") + kStop}, std::nullopt},
        {"the service's error stays an error chunk",
         {kStart + delta("{") +
          "event: error\ndata: {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded " +
          key + "\"}}\n\n"},
         "The connection ended before the answer was complete",
         StreamChunk{StreamChunk::Error{"Overloaded [redacted]"}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        SseStream s(std::make_unique<ScriptedBody>(std::move(c.pieces)), key, "claude-sonnet-4-5");
        auto items = drain(s);
        // the endings add no item: an error chunk comes only from the service
        for (const auto& item : items) {
            ASSERT_TRUE(item) << item.error();
            if (!c.last) EXPECT_EQ(item->get_if<StreamChunk::Error>(), nullptr);
        }
        if (c.last) {
            ASSERT_FALSE(items.empty());
            EXPECT_EQ(items.back().value(), *c.last);
        }
        EXPECT_EQ(s.incomplete(), c.incomplete);
    }
}

// Through the client: the stream names the model the request asked for.
TEST(ClaudeStream, OutputLimitNamesTheRequestedModel) {
    FakeHttpServer server;
    server.enqueue(FakeReply::stream({kStart + delta("{") + stop_delta("max_tokens") + kStop}));
    auto client = client_for(server);
    auto stream = client.create_message_stream("claude-haiku-4-5", {Message::user_text("Go")}, std::nullopt, 100,
                                               std::nullopt, std::nullopt);
    ASSERT_TRUE(stream) << stream.error();
    drain(*stream);
    EXPECT_EQ(stream->incomplete(),
              "The answer was cut off at the output limit of claude-haiku-4-5 (stop_reason: max_tokens)");
}

// ---------------------------------------------------------------- a character split between deltas

namespace {

// Each item as a short text: "<index>:<text>" for a delta, the chunk's kind
// otherwise.
std::vector<std::string> summary(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
        if (!item) {
            out.push_back("error: " + item.error());
            continue;
        }
        if (const auto* d = item->get_if<StreamChunk::TextDelta>())
            out.push_back(fmt::format("{}:{}", d->index, d->text));
        else if (item->get_if<StreamChunk::Ping>()) out.push_back("ping");
        else if (item->get_if<StreamChunk::ContentBlockStop>()) out.push_back("block stop");
        else if (item->get_if<StreamChunk::MessageStop>()) out.push_back("message stop");
        else if (const auto* e = item->get_if<StreamChunk::Error>()) out.push_back("error event: " + e->message);
        else out.push_back("other");
    }
    return out;
}

}  // namespace

// A service may end one delta with the leading half of an escaped surrogate
// pair and begin the next with the trailing half: the character comes whole
// in the second delta. A half that gets no partner is U+FFFD, handed out
// before whatever ended the wait; no text is dropped.
TEST(SseStream, JoinsACharacterSplitBetweenDeltas) {
    const std::string smile = "\xF0\x9F\x98\x80", fffd = "\xEF\xBF\xBD";
    const std::string json_half =
        "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,"
        "\"delta\":{\"type\":\"json_delta\",\"partial_json\":\"{\\\"mood\\\":\\\"\\ud83d\"}}\n\n";
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> pieces;
        std::vector<std::string> items;
    } cases[] = {
        {"split between two deltas",
         {kStart + delta("Ship it, tests pass \\ud83d") + delta("\\ude00 and we are done")},
         {"other", "0:Ship it, tests pass ", "0:" + smile + " and we are done"}},
        {"split between two pieces of the body too",
         {delta("a \\ud83d"), delta("\\ude00 b").substr(0, 30), delta("\\ude00 b").substr(30)},
         {"0:a ", "0:" + smile + " b"}},
        {"a delta that is only the leading half", {delta("\\ud83d") + delta("\\ude00")}, {"0:" + smile}},
        {"a ping between the halves",
         {delta("x\\ud83d") + kPing + delta("\\ude00y")},
         {"0:x", "ping", "0:" + smile + "y"}},
        {"partial JSON", {json_half + delta("\\ude00\\\"}")}, {"0:{\"mood\":\"", "0:" + smile + "\"}"}},
        {"no trailing half: the next delta", {delta("a\\ud83d") + delta("b")}, {"0:a", "0:" + fffd + "b"}},
        {"no trailing half: the block stops",
         {delta("a\\ud83d") + kBlockStop + kStop},
         {"0:a", "0:" + fffd, "block stop", "message stop"}},
        {"no trailing half: another block's delta",
         {delta("a\\ud83d") + delta("b\\ud83d", 1) + delta("\\ude00", 1)},
         {"0:a", "0:" + fffd, "1:b", "1:" + smile}},
        {"no trailing half: an error event",
         {delta("a\\ud83d") +
          "event: error\ndata: {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}\n\n"},
         {"0:a", "0:" + fffd, "error event: Overloaded"}},
        {"no trailing half: the body ends", {delta("a\\ud83d")}, {"0:a", "0:" + fffd}},
        {"lone halves inside a delta", {delta("\\ude00a\\ud83db")}, {"0:" + fffd + "a" + fffd + "b"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        SseStream s(std::make_unique<ScriptedBody>(std::move(c.pieces)));
        EXPECT_EQ(summary(drain(s)), c.items);
    }
}
