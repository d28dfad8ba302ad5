// The stream decoder over a scripted body: exactly the pieces (and read
// failures) given, in order.
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "codec/record.hpp"
#include "support/fake_openai.hpp"
#include "support/scripted_body.hpp"
#include "vexo_openai_client/client.hpp"

namespace oa = vexo_openai_client;
using support::openai_chunk_json;
using support::ScriptedBody;
using support::sse_data;

namespace {

// Each item as a short text: the first choice's content, "role:<r>",
// "empty" for no choices, "json: …" or "http: …" for errors.
std::vector<std::string> decode(std::vector<std::optional<std::string>> pieces) {
    // Declared before the stream because the body holds a pointer to it; locals are destroyed in
    // reverse order, so the counter outlives its user.
    size_t reads = 0;
    oa::ChatCompletionStream stream(std::make_unique<ScriptedBody>(std::move(pieces), &reads));
    std::vector<std::string> out;
    // Only an empty optional ends the loop. An item that holds an error is recorded and reading
    // goes on, which lets the cases show what follows a failure.
    while (auto item = stream.next_blocking()) {
        if (!*item) {
            const auto& e = item->error();
            // Errors are sorted only into Json and the rest, so any other kind would also be
            // labelled "http: "; the display text that follows tells them apart.
            out.push_back((e.get_if<oa::OpenAIError::Json>() ? "json: " : "http: ") + e.display());
        } else if ((*item)->choices.empty()) {
            out.push_back("empty");
        } else {
            const auto& d = (*item)->choices[0].delta;
            // Content wins over role, and an empty content still counts as content. A delta with
            // neither prints "role:?", which makes an unexpected chunk visible.
            out.push_back(d.content ? *d.content : "role:" + d.role.value_or("?"));
        }
    }
    return out;
}

// Every item of a body of one piece.
std::vector<oa::ChatCompletionStream::Item> decode_items(std::string body) {
    size_t reads = 0;
    oa::ChatCompletionStream stream(
        std::make_unique<ScriptedBody>(std::vector<std::optional<std::string>>{std::move(body)}, &reads));
    // Items are kept whole, errors included, so that a caller can compare every field of a chunk;
    // the short texts of decode would hide most of them.
    std::vector<oa::ChatCompletionStream::Item> out;
    while (auto item = stream.next_blocking()) out.push_back(std::move(*item));
    return out;
}

// The result is a complete event ending in two line feeds; the cases below rely on this when they
// cut off its last byte or join events end to end.
std::string chunk(std::string_view content) { return sse_data(openai_chunk_json(content)); }

const std::string kEmptyChoices =
    R"({"id":"c","object":"chat.completion.chunk","created":1,"model":"m","choices":[]})";

}  // namespace

// An event ends only at two line feeds in a row, however the pieces are cut. Within an event every
// line starting "data: ", space included, gives an item of its own, so a bad line does not spoil
// the next one. Text still waiting for its two line feeds when the body ends gives nothing.
TEST(OpenAIStreamDecoder, EventsAndLines) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> pieces;
        std::vector<std::string> items;
    };
    // Bare JSON without the "data: " prefix or line ends, so that cases can frame it by hand with
    // odd prefixes, endings or trailing text.
    const std::string c1 = openai_chunk_json("one");
    const std::string c2 = openai_chunk_json("two");
    const std::string split = chunk("split");
    const std::string euro = chunk("\xE2\x82\xAC");  // three bytes
    // The cut falls after the first of the euro sign's three bytes, so neither piece is valid
    // UTF-8 alone and the decoder must join bytes before reading text.
    const size_t cut = euro.find('\xE2') + 1;
    // Columns count from the start of the JSON, not of the line: in "{nope" the n is column 2, the
    // object without created is 48 characters long and fails at its closing brace, and in c1 + "
    // x" the x stands at size + 2. A nullopt piece is a failed read; it gives one error item, and
    // bytes buffered before it are still joined with those that come after.
    const Case cases[] = {
        {"two events in one piece", {chunk("one") + chunk("two")}, {"one", "two"}},
        {"event split over two pieces", {split.substr(0, 9), split.substr(9)}, {"split"}},
        {"line feeds split between pieces", {split.substr(0, split.size() - 1), "\n"}, {"split"}},
        {"character split between pieces", {euro.substr(0, cut), euro.substr(cut)}, {"\xE2\x82\xAC"}},
        {"[DONE] skipped, later events still read", {"data: [DONE]\n\n" + chunk("after")}, {"after"}},
        {"bad JSON, then the next line of the same event", {"data: {nope\ndata: " + c1 + "\n\n"},
         {"json: JSON serialization error: key must be a string at line 1 column 2", "one"}},
        {"prefix only", {"data: \n\n"}, {"json: JSON serialization error: EOF while parsing a value at line 1 column 0"}},
        {"non-data lines ignored", {"event: delta\n: comment\nid: 7\ndata:" + c1 + "\ndata: " + c2 + "\n\n"}, {"two"}},
        {"prefix repeated", {"data: data: " + c1 + "\n\n"}, {"one"}},
        {"CRLF line ends inside an event", {"data: " + c1 + "\r\ndata: " + c2 + "\r\n\n"}, {"one", "two"}},
        {"CRLF between events never ends one", {"data: " + c1 + "\r\n\r\ndata: " + c2 + "\r\n\r\n"}, {}},
        {"empty choices and role-only delta",
         {sse_data(kEmptyChoices) + sse_data(openai_chunk_json(std::nullopt, "assistant"))},
         {"empty", "role:assistant"}},
        {"missing required key",
         {R"(data: {"id":"c","object":"o","model":"m","choices":[]})" "\n\n"},
         {"json: JSON serialization error: missing field `created` at line 1 column 48"}},
        {"trailing text after the object", {"data: " + c1 + " x\n\n"},
         {"json: JSON serialization error: trailing characters at line 1 column " + std::to_string(c1.size() + 2)}},
        {"white space around the object", {"data:  " + c1 + " \t\n\n"}, {"one"}},
        {"unfinished last event dropped", {chunk("one") + "data: " + c2 + "\n"}, {"one"}},
        {"read failure after earlier chunks", {chunk("one"), std::nullopt, chunk("two")},
         {"one", "http: HTTP request failed: connection reset (by test)", "two"}},
        {"read failure keeps the buffer", {split.substr(0, 12), std::nullopt, split.substr(12)},
         {"http: HTTP request failed: connection reset (by test)", "split"}},
        {"empty body", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.pieces), c.items) << c.name;
}

// Chunks are read without a tree where they can be: every form must come
// out as the full reader reads it (a lone half of a surrogate pair kept, and
// made whole or U+FFFD as the stream does), or fail with its error where it
// refuses it.
TEST(OpenAIStreamDecoder, ReadsChunksAsTheFullReaderDoes) {
    const std::string head = R"("id":"chatcmpl-9","object":"chat.completion.chunk","created":1700000000,"model":"gpt")";
    // Gives a chunk that is valid but for the choices text passed in, so whatever a case made with
    // it does wrong lies in its choices.
    auto with = [&](std::string_view choices) { return "{" + head + ",\"choices\":" + std::string(choices) + "}"; };
    // No row says whether it should be accepted; the full reader decides that in the loop below.
    // The rows therefore press on edges where two readers could differ: repeated keys, escapes,
    // nulls, white space, skipped unknown values, and numbers such as 4294967296, which is one
    // more than an unsigned 32-bit integer holds.
    const std::string cases[] = {
        with(R"([{"index":0,"delta":{"content":"plain"},"finish_reason":null}])"),
        with(R"([{"index":0,"delta":{"role":"assistant","content":""},"logprobs":null,"finish_reason":null}])"),
        with(R"([{"index":0,"delta":{},"finish_reason":"stop"}])"),
        with(R"([{"index":0,"delta":{"content":null,"role":null}}])"),
        with(R"([{"index":0,"delta":{"refusal":"I can't"},"finish_reason":null}])"),
        with(R"([{"index":0,"delta":{"refusal":"a","refusal":"b"}}])"),
        with(R"([{"index":1,"delta":{"content":"a"}},{"index":0,"delta":{"content":"b"}}])"),
        with(R"([])"),
        with(R"([{"index":0,"delta":{"content":"q\" b\\ s\/ \b\f\n\r\t"}}])"),
        with(R"([{"index":0,"delta":{"content":"caf\u00e9 \ud83d\ude00"}}])"),
        with(R"([{"index":0,"delta":{"content":"lone \ud800"},"finish_reason":"stop"}])"),
        with(R"([{"index":0,"delta":{"content":"lone \udc00 in the middle","refusal":"\ud83d\ude00"}}])"),
        with("[{\"index\":0,\"delta\":{\"content\":\"raw \xC3\xA9\"}}]"),
        with("[{\"index\":0,\"delta\":{\"content\":\"tab\there\"}}]"),
        with(R"([{"index":0,"delta":{"content":"a","content":"b"}}])"),
        with(R"([{"index":0,"index":1,"delta":{"content":"a"}}])"),
        with(R"([{"index":0,"delta":{"content":5}}])"),
        with(R"([{"index":4294967296,"delta":{"content":"a"}}])"),
        with(R"([{"index":-1,"delta":{"content":"a"}}])"),
        with(R"([{"delta":{"content":"no index"}}])"),
        with(R"([{"index":0}])"),
        with(R"([{"index":0,"delta":{"content":"a"}},])"),
        with(R"({"index":0})"),
        with(R"(null)"),
        R"({"id":"c","object":"o","created":-1,"model":"m","choices":[]})",
        R"({"id":"c","object":"o","created":1.5,"model":"m","choices":[]})",
        R"({"id":"c","object":"o","model":"m","choices":[]})",
        R"({"id":"c","id":"d","object":"o","created":1,"model":"m","choices":[]})",
        R"({"id":null,"object":"o","created":1,"model":"m","choices":[]})",
        R"( {"id" : "c" , "object":"o","created":1,"model":"m","choices":[ ] ,"usage":{"total_tokens":3}}  )",
        R"({"id":"c","object":"o","created":1,"model":"m","service_tier":"default","system_fingerprint":"fp_1",)"
        R"("choices":[{"index":0,"delta":{"content":"x","refusal":null},"logprobs":{"content":[{"t":-0.5e-3}]}}],"obfuscation":"Zq"})",
        R"({"id":"c","object":"o","created":1,"model":"m","choices":[],"x":[1 2]})",
        // deeper than the full reader takes
        R"({"id":"c","object":"o","created":1,"model":"m","choices":[],"x":)" + std::string(130, '[') +
            std::string(130, ']') + "}",
    };
    // Each case must give exactly one item. A new case whose text ends in a leading surrogate half
    // therefore needs a finish_reason: without one the half comes out in an extra chunk when the
    // body ends, and the size check fails.
    for (const std::string& json : cases) {
        auto got = decode_items("data: " + json + "\n\n");
        ASSERT_EQ(got.size(), 1u) << json;
        // Keep leaves lone halves in the text, so that the loop below can treat them just as the
        // stream does before the two results are compared.
        auto want = codec::from_json<oa::StreamChunk>(json, codec::LoneSurrogates::Keep);
        if (want) {
            for (auto& choice : want->choices)
                for (auto* text : {&choice.delta.content, &choice.delta.refusal}) {
                    if (!*text) continue;
                    // A fresh object for each text is enough because every case is a stream of one
                    // chunk: no half can be carried over from an earlier one.
                    http::SurrogateHalves halves;
                    halves.join(**text);
                    if (choice.finish_reason) **text += halves.release();
                }
            ASSERT_TRUE(got[0].has_value()) << json << ": " << got[0].error().display();
            EXPECT_EQ(*got[0], *want) << json;
        } else {
            ASSERT_FALSE(got[0].has_value()) << json;
            // The full display text is compared, so both readers must agree on the line and column
            // as well as on the reason.
            EXPECT_EQ(got[0].error().display(), oa::OpenAIError::json(want.error()).display()) << json;
        }
    }
}

// The read counter shows when the body is touched: two events arrive in the first piece, so the
// second item must come from the buffer with the count still at 1. Reading ahead would hold back
// an item that is already there until more data arrives.
TEST(OpenAIStreamDecoder, HandsOutAPiecesItemsBeforeReadingOn) {
    size_t reads = 0;
    oa::ChatCompletionStream stream(
        std::make_unique<ScriptedBody>(std::vector<std::optional<std::string>>{chunk("a") + chunk("b"), chunk("c")},
                                       &reads));
    // Drives the asynchronous next() to its result, where the other tests go through
    // next_blocking().
    auto next = [&] { return rt::block_on(stream.next()); };
    auto a = next();
    // The first test is that there is an item at all, the second that it holds a chunk and not an
    // error.
    ASSERT_TRUE(a && *a);
    EXPECT_EQ(reads, 1u);
    auto b = next();
    ASSERT_TRUE(b && *b);
    EXPECT_EQ((*b)->choices[0].delta.content, "b");
    EXPECT_EQ(reads, 1u);
    auto c = next();
    ASSERT_TRUE(c && *c);
    EXPECT_EQ(reads, 2u);
    // The end of the body is an empty optional, not an error item.
    EXPECT_FALSE(next().has_value());
    EXPECT_FALSE(next().has_value());  // stays ended
}

// ---------------------------------------------------------------- how the answer ends

namespace {

std::string raw_chunk(std::string_view choices) {
    return sse_data(
        R"({"id":"c","object":"chat.completion.chunk","created":1,"model":"gpt-4.1-2025-04-14","choices":)" +
        std::string(choices) + "}");
}

// The delta is empty, so the finishing chunk carries no text of its own; anything that appears in
// it was held back by the stream.
std::string finish(std::string_view reason) {
    return raw_chunk(R"([{"index":0,"delta":{},"finish_reason":")" + std::string(reason) + R"("}])");
}

// finish_reason stays null, so several of these can follow one another as pieces of one refusal.
std::string refusal(std::string_view words) {
    return raw_chunk(R"([{"index":0,"delta":{"refusal":")" + std::string(words) + R"("},"finish_reason":null}])");
}

}  // namespace

// An answer that did not end whole says why once the sequence has ended; an
// error the service sends in the stream is an item with its own message.
// The key the request sent is masked in both.
TEST(OpenAIStreamDecoder, EndingsOfTheAnswer) {
    const std::string key = "sk-proj-endings-test-key-0123456789abcdef";
    // Expected wherever choice 0 has neither a finish_reason nor a refusal. [DONE] does not make
    // an answer complete, nor does a finish on choice 1, and a service error leaves this ending in
    // place besides its own item.
    const std::string kEnded = "The connection ended before the answer was complete";
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> pieces;
        std::vector<std::string> errors;  // the error items, as "<kind>: <display>"
        std::optional<std::string> incomplete;
    };
    // An object with an "error" key counts as a service error in any event. The flat form with a
    // bare "message" counts only under "event: error"; elsewhere it is an ordinary chunk lacking
    // id, so the error falls at its closing brace, column 24. One row puts the event line after
    // its data line, so the event's type must be known before its data is judged. A refusal is
    // reported even when finish_reason is "stop".
    const Case cases[] = {
        {"whole", {chunk("{}") + finish("stop") + "data: [DONE]\n\n"}, {}, std::nullopt},
        {"output limit",
         {chunk("{\\\"ci") + finish("length") + "data: [DONE]\n\n"},
         {},
         "The answer was cut off at the output limit of gpt-4.1 (finish_reason: length)"},
        {"content filter",
         {chunk("{\\\"ci") + finish("content_filter") + "data: [DONE]\n\n"},
         {},
         "The answer of gpt-4.1 was stopped by the provider's content filter (finish_reason: content_filter)"},
        {"refusal in the model's words, in pieces",
         {refusal("I'm very sorry, "), refusal("but I can't assist with that. " + key) + finish("stop")},
         {},
         "gpt-4.1 refused to answer: I'm very sorry, but I can't assist with that. [redacted]"},
        {"refusal cut off before its finish", {refusal("I can't")}, {}, "gpt-4.1 refused to answer: I can't"},
        {"no finish_reason, [DONE] or not",
         {chunk("{\\\"city\\\":\\\"San Francisco") + "data: [DONE]\n\n"},
         {},
         kEnded},
        {"empty body", {}, {}, kEnded},
        {"finish_reason on another choice only",
         {raw_chunk(
             R"([{"index":0,"delta":{"content":"{}"},"finish_reason":null},{"index":1,"delta":{},"finish_reason":"stop"}])")},
         {},
         kEnded},
        {"service error",
         {chunk("{") + R"(data: {"error":{"message":"Overloaded","type":"server_error","code":null}})"
                       "\n\n"},
         {"service: Service error: Overloaded"},
         kEnded},
        {"service error under event: error, quoting the key",
         {"event: error\ndata: {\"error\":{\"message\":\"Rate limit reached for " + key + "\"}}\n\n"},
         {"service: Service error: Rate limit reached for [redacted]"},
         kEnded},
        {"service error in its flat form under event: error, quoting the key",
         {chunk("{") + "event: error\ndata: {\"message\":\"Rate limit reached for " + key +
          "\",\"type\":\"rate_limit_error\"}\n\n"},
         {"service: Service error: Rate limit reached for [redacted]"},
         kEnded},
        {"any line under event: error is the service's error",
         {"data: {\"code\":500}\nevent: error\n\n", "event: error\ndata: overloaded\n\n"},
         {"service: Service error: Unknown error", "service: Service error: Unknown error"},
         kEnded},
        {"the flat form without event: error stays a JSON error",
         {R"(data: {"message":"Overloaded"})"
          "\n\n"},
         {"json: JSON serialization error: missing field `id` at line 1 column 24"},
         kEnded},
        {"service error as a bare text",
         {R"(data: {"error":"Overloaded"})"
          "\n\n"},
         {"service: Service error: Overloaded"},
         kEnded},
        {"service error without a message",
         {R"(data: {"error":{"code":500}})"
          "\n\n"},
         {"service: Service error: Unknown error"},
         kEnded},
        {"anything else unreadable stays a JSON error",
         {R"(data: {"errors":[]})"
          "\n\n"},
         {"json: JSON serialization error: missing field `id` at line 1 column 13"},
         kEnded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The key and model name given here are what the stream masks and names in its messages;
        // the other tests leave both out.
        oa::ChatCompletionStream stream(std::make_unique<ScriptedBody>(c.pieces), key, "gpt-4.1");
        std::vector<std::string> errors;
        // Good chunks are dropped and only errors kept. The loop must run to the end, because
        // incomplete() is a statement about the whole sequence.
        while (auto item = stream.next_blocking())
            if (!*item)
                errors.push_back((item->error().get_if<oa::OpenAIError::Service>() ? "service: " : "json: ") +
                                 item->error().display());
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(stream.incomplete(), c.incomplete);
    }
}

// ---------------------------------------------------------------- a character split between chunks

// A service may end one chunk's content with the leading half of an escaped
// surrogate pair and begin the next with the trailing half: the character
// comes whole in the second chunk, for each choice and for a refusal too. A
// half that gets no partner is U+FFFD, in the choice's finishing chunk or,
// when the body ends first, in a chunk of its own; no text is dropped and no
// chunk fails.
TEST(OpenAIStreamDecoder, JoinsACharacterSplitBetweenChunks) {
    const std::string smile = "\xF0\x9F\x98\x80", fffd = "\xEF\xBF\xBD";
    auto content = [](std::string_view text, int index = 0) {
        return raw_chunk(
            fmt::format(R"([{{"index":{},"delta":{{"content":"{}"}},"finish_reason":null}}])", index, text));
    };
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> pieces;
        std::vector<std::string> items;  // per chunk, each choice as "<index>:<content>" or "<index>!<refusal>"
    } cases[] = {
        {"split between two chunks",
         {content("Ship it, tests pass \\ud83d") + content("\\ude00 and we are done") + finish("stop")},
         {"0:Ship it, tests pass ", "0:" + smile + " and we are done", "0"}},
        {"a chunk that is only the leading half, in its own piece",
         {content("\\ud83d"), content("\\ude00")},
         {"0:", "0:" + smile}},
        {"a chunk without content between the halves",
         {content("x\\ud83d") + raw_chunk(R"([])") + raw_chunk(R"([{"index":0,"delta":{}}])") + content("\\ude00y")},
         {"0:x", "", "0", "0:" + smile + "y"}},
        {"each choice on its own",
         {raw_chunk(R"([{"index":0,"delta":{"content":"a\ud83d"}},{"index":1,"delta":{"content":"b\ud83d"}}])") +
          raw_chunk(R"([{"index":1,"delta":{"content":"\ude00"}},{"index":0,"delta":{"content":"\ude00"}}])")},
         {"0:a 1:b", "1:" + smile + " 0:" + smile}},
        {"a refusal", {refusal("No \\ud83d") + refusal("\\ude00 sorry")}, {"0!No ", "0!" + smile + " sorry"}},
        {"no trailing half: the next chunk", {content("a\\ud83d") + content("b")}, {"0:a", "0:" + fffd + "b"}},
        {"no trailing half: the finish", {content("a\\ud83d") + finish("stop")}, {"0:a", "0:" + fffd}},
        {"no trailing half: the body ends", {content("a\\ud83d") + "data: [DONE]\n\n"}, {"0:a", "0:" + fffd}},
        {"lone halves inside a chunk", {content("\\ude00a\\ud83db")}, {"0:" + fffd + "a" + fffd + "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        oa::ChatCompletionStream stream(std::make_unique<ScriptedBody>(c.pieces));
        std::vector<std::string> items;
        while (auto item = stream.next_blocking()) {
            // Any error item ends the test, since a lone half must not make a chunk fail.
            ASSERT_TRUE(*item) << item->error().display();
            std::string choices;
            for (const auto& choice : (*item)->choices) {
                if (!choices.empty()) choices += " ";
                choices += std::to_string(choice.index);
                // The colon is written even for an empty content, so "0:" means content that is
                // present but empty, as when a lone leading half was held back, while "0" means no
                // content at all.
                if (choice.delta.content) choices += ":" + *choice.delta.content;
                if (choice.delta.refusal) choices += "!" + *choice.delta.refusal;
            }
            items.push_back(choices);
        }
        EXPECT_EQ(items, c.items);
    }
}
