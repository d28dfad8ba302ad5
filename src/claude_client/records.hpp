// The Anthropic Messages API records: requests (written only, compact JSON,
// keys in declared order, absent values left out) and replies (read only,
// unknown keys skipped), plus the data records of the streamed events.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "codec/record.hpp"

namespace claude_client {

// ---------------------------------------------------------------- request

struct ImageSource {
    // Goes out unchanged as "media_type", next to the fixed "type": "base64" that the codec adds.
    std::string media_type;
    std::string data;  // standard base64
};

// One part of a message. The alternative held in `value` decides the "type" tag that
// Codec<ContentBlock>::write puts out, so the struct needs no tag field of its own.
struct ContentBlock {
    struct Text {
        std::string text;
    };
    struct Image {
        ImageSource source;
    };
    // Text comes first, so a default-constructed block is an empty text block.
    std::variant<Text, Image> value;
};

// Written only: its blocks have a codec with `write` and no `read`. `content` goes out as an array
// in vector order, even for a single text block.
struct Message {
    std::string role;
    std::vector<ContentBlock> content;

    static Message user_text(std::string text);
    // The text block first, then the image (bytes encoded in base64).
    static Message user_with_image(std::string text, std::span<const uint8_t> image, std::string media_type);
    static Message user_with_image(std::string text, std::string_view image, std::string media_type);
};

struct JsonSchemaFormat {
    std::string type;
    codec::Value schema;

    // type "json_schema"
    static JsonSchemaFormat create(codec::Value schema);
};

struct OutputConfig {
    JsonSchemaFormat format;

    static OutputConfig json_schema(codec::Value schema);
};

// An unset optional drops its key altogether instead of writing null, while a set one is written
// even when it holds a zero or false value.
struct MessagesRequest {
    std::string model;
    uint32_t max_tokens = 0;
    // Unset and 0.0 differ: 0.0 is written as a value, unset leaves the choice to the service.
    std::optional<float> temperature;
    std::optional<std::string> system;
    std::vector<Message> messages;
    std::optional<bool> stream;
    std::optional<OutputConfig> output_config;
};

// ---------------------------------------------------------------- reply

struct ResponseContent {
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    // A further block kind needs an alternative here and a branch in Codec<ResponseContent>::read,
    // which now rejects every tag but "text".
    std::variant<Text> value;  // "type": "text" is the only block read

    // With a single alternative, std::get has no other type to meet. The reference points into
    // this object and is good only while the object lives and `value` is not reassigned.
    const std::string& text() const { return std::get<Text>(value).text; }
    bool operator==(const ResponseContent&) const = default;
};

struct Usage {
    uint32_t input_tokens = 0;
    uint32_t output_tokens = 0;
    bool operator==(const Usage&) const = default;
};

struct MessagesResponse {
    std::string id;
    std::string role;
    std::vector<ResponseContent> content;
    std::string model;
    // Stays unset when the reply names no reason, so a caller must test it before use.
    std::optional<std::string> stop_reason;
    Usage usage;
    bool operator==(const MessagesResponse&) const = default;
};

// ---------------------------------------------------------------- event data

struct SseMessage {
    // The id is the one key read from the message object; the rest of that object is skipped as
    // unknown.
    std::string id;
};
struct SseMessageStart {
    SseMessage message;
};
struct SseContentBlockStart {
    uint64_t index = 0;
};
// One record serves both kinds of delta: `type` tells which, a "text_delta" carrying `text` and a
// "json_delta" carrying `partial_json`. The field that the event does not carry stays empty.
struct SseDelta {
    std::string type;
    std::string text;
    std::string partial_json;
};
struct SseContentBlockDelta {
    uint64_t index = 0;
    SseDelta delta;
};
struct SseContentBlockStop {
    uint64_t index = 0;
};
struct SseErrorDetail {
    std::string message;
};
// Mirrors the nesting of the event, {"error": {"message": "…"}}, so the text is reached as
// error.message.
struct SseError {
    SseErrorDetail error;
};
// "message_delta": how the message ended ("end_turn", "max_tokens", "refusal", …).
struct SseStopDelta {
    // Unset when the event names no reason, which keeps it distinct from an empty string.
    std::optional<std::string> stop_reason;
};
struct SseMessageDelta {
    SseStopDelta delta;
};

}  // namespace claude_client

// ---------------------------------------------------------------- codecs

template <>
struct codec::Describe<claude_client::Message> {
    using T = claude_client::Message;
    static constexpr std::string_view name = "Message";
    static auto fields() { return std::tuple{req("role", &T::role), req("content", &T::content)}; }
};

// {"type": "base64", "media_type": …, "data": …}
template <>
struct codec::Codec<claude_client::ImageSource> {
    // Written by hand because "type" is a constant with no member behind it, which a field list of
    // member pointers could not express.
    static void write(Writer& w, const claude_client::ImageSource& s) {
        w.begin_object();
        w.key("type");
        w.string("base64");
        w.key("media_type");
        w.string(s.media_type);
        w.key("data");
        w.string(s.data);
        w.end_object();
    }
};

// {"type": "text", "text": …} or {"type": "image", "source": {…}}
template <>
struct codec::Codec<claude_client::ContentBlock> {
    static void write(Writer& w, const claude_client::ContentBlock& b) {
        w.begin_object();
        w.key("type");
        // The tag and the payload key are chosen together: a text block gives "text", and the else
        // branch takes anything else to be an Image. A third alternative would make the std::get
        // below throw std::bad_variant_access, so it needs a branch of its own.
        if (const auto* t = std::get_if<claude_client::ContentBlock::Text>(&b.value)) {
            w.string("text");
            w.key("text");
            w.string(t->text);
        } else {
            w.string("image");
            w.key("source");
            // The nested codec writes a complete object, which becomes the value of the "source"
            // key just opened.
            Codec<claude_client::ImageSource>::write(w, std::get<claude_client::ContentBlock::Image>(b.value).source);
        }
        w.end_object();
    }
};

template <>
struct codec::Describe<claude_client::JsonSchemaFormat> {
    using T = claude_client::JsonSchemaFormat;
    static constexpr std::string_view name = "JsonSchemaFormat";
    static auto fields() { return std::tuple{req("type", &T::type), req("schema", &T::schema)}; }
};

template <>
struct codec::Describe<claude_client::OutputConfig> {
    using T = claude_client::OutputConfig;
    static constexpr std::string_view name = "OutputConfig";
    static auto fields() { return std::tuple{req("format", &T::format)}; }
};

template <>
struct codec::Describe<claude_client::MessagesRequest> {
    using T = claude_client::MessagesRequest;
    static constexpr std::string_view name = "MessagesRequest";
    static auto fields() {
        // This order, not that of the struct, sets the order of the keys in the body. A request
        // with only a model, a limit and messages gives exactly three keys: "model", "max_tokens",
        // "messages".
        return std::tuple{req("model", &T::model),
                          req("max_tokens", &T::max_tokens),
                          opt("temperature", &T::temperature).omit_absent(),
                          opt("system", &T::system).omit_absent(),
                          req("messages", &T::messages),
                          opt("stream", &T::stream).omit_absent(),
                          opt("output_config", &T::output_config).omit_absent()};
    }
};

template <>
struct codec::Describe<claude_client::ResponseContent::Text> {
    using T = claude_client::ResponseContent::Text;
    static constexpr std::string_view name = "Text";
    // Read from the same object that carries "type"; that key is not listed here and so is skipped
    // as unknown.
    static auto fields() { return std::tuple{req("text", &T::text)}; }
};

// Internally tagged by "type", which may stand anywhere in the block.
template <>
struct codec::Codec<claude_client::ResponseContent> {
    // Works in two passes: the loop finds the tag, then read_record goes over the same object for
    // the fields. For {"text": "Hi", "type": "text"} the tag is found second, and "Hi" is still
    // read afterwards.
    static Status read(const Value& v, claude_client::ResponseContent& out, Ctx& c) {
        if (v.kind != Kind::Object) return c.invalid_type(v, "internally tagged enum ResponseContent");
        const Value* tag = nullptr;
        for (const Member& m : v.members) {
            if (m.key != "type") continue;
            // With `c.duplicates` set, a second "type" is an error placed at that second key.
            // Without it the loop goes on and the last one wins: "image" followed by "text" reads
            // as a text block.
            if (tag && c.duplicates) return c.error("duplicate field `type`", m.key_pos);
            tag = &m.value;
        }
        // There is no key to point at, so the error is placed at the end of the object. An empty
        // object ends here too.
        if (!tag) return c.error("missing field `type`", v.end);
        if (tag->kind != Kind::String) return c.invalid_type(*tag, "variant identifier");
        // An unknown kind of block is an error, not skipped: a block tagged "image" fails here
        // even if it also has a "text" key.
        if (tag->text != "text")
            return c.error(fmt::format("unknown variant `{}`, expected `text`", tag->text), tag->end);
        claude_client::ResponseContent::Text text;
        // Decodes into a local first, so a failed read leaves `out` as it was.
        if (auto st = read_record(v, text, c); !st) return st;
        out.value = std::move(text);
        return {};
    }
};

template <>
struct codec::Describe<claude_client::Usage> {
    using T = claude_client::Usage;
    static constexpr std::string_view name = "Usage";
    static auto fields() { return std::tuple{req("input_tokens", &T::input_tokens), req("output_tokens", &T::output_tokens)}; }
};

template <>
struct codec::Describe<claude_client::MessagesResponse> {
    using T = claude_client::MessagesResponse;
    static constexpr std::string_view name = "MessagesResponse";
    static auto fields() {
        // "stop_reason" is the one key here that may be missing; `content` is read element by
        // element through Codec<ResponseContent>.
        return std::tuple{req("id", &T::id),           req("role", &T::role),
                          req("content", &T::content), req("model", &T::model),
                          opt("stop_reason", &T::stop_reason), req("usage", &T::usage)};
    }
};

template <>
struct codec::Describe<claude_client::SseMessage> {
    using T = claude_client::SseMessage;
    static constexpr std::string_view name = "SseMessage";
    static auto fields() { return std::tuple{req("id", &T::id)}; }
};
template <>
struct codec::Describe<claude_client::SseMessageStart> {
    using T = claude_client::SseMessageStart;
    static constexpr std::string_view name = "SseMessageStart";
    static auto fields() { return std::tuple{req("message", &T::message)}; }
};
template <>
struct codec::Describe<claude_client::SseContentBlockStart> {
    using T = claude_client::SseContentBlockStart;
    static constexpr std::string_view name = "SseContentBlockStart";
    static auto fields() { return std::tuple{req("index", &T::index)}; }
};
template <>
struct codec::Describe<claude_client::SseDelta> {
    using T = claude_client::SseDelta;
    static constexpr std::string_view name = "SseDelta";
    static auto fields() {
        // The two payload keys fall back to empty strings, since a delta carries one or the other;
        // making either required would reject the other kind of delta.
        return std::tuple{req("type", &T::type), def("text", &T::text), def("partial_json", &T::partial_json)};
    }
};
template <>
struct codec::Describe<claude_client::SseContentBlockDelta> {
    using T = claude_client::SseContentBlockDelta;
    static constexpr std::string_view name = "SseContentBlockDelta";
    static auto fields() { return std::tuple{req("index", &T::index), req("delta", &T::delta)}; }
};
template <>
struct codec::Describe<claude_client::SseContentBlockStop> {
    using T = claude_client::SseContentBlockStop;
    static constexpr std::string_view name = "SseContentBlockStop";
    static auto fields() { return std::tuple{req("index", &T::index)}; }
};
template <>
struct codec::Describe<claude_client::SseErrorDetail> {
    using T = claude_client::SseErrorDetail;
    static constexpr std::string_view name = "SseErrorDetail";
    static auto fields() { return std::tuple{req("message", &T::message)}; }
};
template <>
struct codec::Describe<claude_client::SseStopDelta> {
    using T = claude_client::SseStopDelta;
    static constexpr std::string_view name = "SseStopDelta";
    // Optional, so a "message_delta" without a reason still decodes.
    static auto fields() { return std::tuple{opt("stop_reason", &T::stop_reason)}; }
};
template <>
struct codec::Describe<claude_client::SseMessageDelta> {
    using T = claude_client::SseMessageDelta;
    static constexpr std::string_view name = "SseMessageDelta";
    static auto fields() { return std::tuple{req("delta", &T::delta)}; }
};
template <>
struct codec::Describe<claude_client::SseError> {
    using T = claude_client::SseError;
    static constexpr std::string_view name = "SseError";
    static auto fields() { return std::tuple{req("error", &T::error)}; }
};
