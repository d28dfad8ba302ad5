// Records of the OpenAI Chat Completions API and the settings of a client:
// requests (written only: compact JSON, keys in declared order, absent
// values left out), replies and streamed chunks (read only: unknown keys
// skipped), and the library's error type. No network code here, and no
// Asio: see client.hpp for the calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "codec/record.hpp"
#include "http/http.hpp"

namespace http {
struct Endpoints;
}

namespace vexo_openai_client {

inline constexpr std::string_view kLog = "vexo_openai_client";
inline constexpr std::string_view kDefaultModel = "gpt-4.1-nano";
inline constexpr uint32_t kDefaultMaxTokens = 32123;

// ---------------------------------------------------------------- settings

// Connection settings of one client. Fields may be set directly after
// `create` (callers adjust `timeout` and `max_retries`).
struct ClientConfig {
    std::string api_key;
    // Prefix of every request URL: the API's version-1 root, no trailing
    // slash ("https://api.openai.com/v1").
    std::string base_url = default_base_url();
    std::chrono::milliseconds timeout{60'000};    // each attempt, whole exchange (streamed body included)
    std::chrono::milliseconds retry_delay{200};  // wait before the first retry; doubles after each wait
    uint32_t max_retries = 4;                    // retries after the first attempt

    static ClientConfig create(std::string api_key);
    // The same, with the base URL of the given endpoints (tests: a fake).
    static ClientConfig create(std::string api_key, const http::Endpoints& endpoints);
    // The version-1 root of this program's OpenAI endpoint.
    static std::string default_base_url();
};

// Whether the model takes `temperature` and `max_tokens`: false for ids
// that begin with "gpt-5", "o1" or "o3" (case-sensitive), which take only
// `max_completion_tokens`.
bool supports_custom_temperature(std::string_view model);

// ---------------------------------------------------------------- request records

struct ImageUrl {
    std::string url;
    std::optional<std::string> detail;
};

// An image for a message.
struct ImageContent {
    std::string url;
    std::optional<std::string> detail;

    // A data URL of the raw image bytes ("data:image/png;base64,…") with
    // detail "high".
    static ImageContent from_base64(std::span<const uint8_t> bytes, std::string_view mime_type);
    static ImageContent from_base64(std::string_view bytes, std::string_view mime_type);
};

// {"type": "text", "text": …} or {"type": "image_url", "image_url": {…}}
struct ContentPart {
    struct Text {
        std::string text;
    };
    struct ImageUrl {
        vexo_openai_client::ImageUrl image_url;
    };
    std::variant<Text, ImageUrl> value;
};

// A plain string, or a list of parts; no tag is written.
struct MessageContent {
    using Text = std::string;
    using Parts = std::vector<ContentPart>;
    std::variant<Text, Parts> value;
};

struct Message {
    std::string role;  // "system" or "user"
    MessageContent content;

    static Message system(std::string text);
    static Message user(std::string text);
    // The text part first, then one image part per image, in order.
    static Message user_with_images(std::string text, std::vector<ImageContent> images);
};

struct JsonSchemaSpec {
    std::string name;
    std::optional<std::string> description;
    codec::Value schema;  // written unchanged, keys in stored order
    std::optional<bool> strict;
};

// {"type": "text"}, {"type": "json_object"} or {"type": "json_schema", "json_schema": {…}}
struct ResponseFormat {
    struct Text {};
    struct JsonObject {};
    struct JsonSchema {
        JsonSchemaSpec json_schema;
    };
    std::variant<Text, JsonObject, JsonSchema> value;
};

// The model settings of one request.
struct ModelConfig {
    // Declared so that `ModelConfig{}` is a constructor call, not aggregate
    // initialisation, which g++ 12 destroys twice when written inside a
    // `co_await` expression.
    ModelConfig() = default;

    std::string model = std::string(kDefaultModel);
    std::optional<float> temperature = 0.2f;
    std::optional<uint32_t> max_tokens = kDefaultMaxTokens;
    std::optional<float> top_p;
    std::optional<ResponseFormat> response_format;

    static ModelConfig create(std::string model);
    // A strict JSON-schema answer format with this name and schema.
    ModelConfig with_json_schema(std::string name, codec::Value schema) &&;
    ModelConfig with_json_schema(std::string name, codec::Value schema) const&;
};

struct ChatCompletionRequest {
    std::string model;
    std::vector<Message> messages;
    bool stream = false;
    std::optional<float> temperature;
    std::optional<uint32_t> max_tokens;
    std::optional<uint32_t> max_completion_tokens;
    std::optional<float> top_p;
    std::optional<ResponseFormat> response_format;

    // The body for these messages and settings: models that take no custom
    // temperature get the token budget as `max_completion_tokens` only.
    static ChatCompletionRequest build(std::vector<Message> messages, const ModelConfig& config, bool stream);
};

// ---------------------------------------------------------------- reply records

struct ResponseMessage {
    std::string role;
    std::optional<std::string> content;
    std::optional<std::string> refusal;
    bool operator==(const ResponseMessage&) const = default;
};

struct Choice {
    uint32_t index = 0;
    ResponseMessage message;
    std::string finish_reason;
    bool operator==(const Choice&) const = default;
};

struct Usage {
    uint32_t prompt_tokens = 0;
    uint32_t completion_tokens = 0;
    uint32_t total_tokens = 0;
    bool operator==(const Usage&) const = default;
};

struct ChatCompletionResponse {
    std::string id;
    std::string object;
    uint64_t created = 0;  // Unix seconds
    std::string model;
    std::vector<Choice> choices;
    Usage usage;
    bool operator==(const ChatCompletionResponse&) const = default;
};

// ---------------------------------------------------------------- stream records

struct Delta {
    std::optional<std::string> role;
    std::optional<std::string> content;
    std::optional<std::string> refusal;  // a piece of the model's refusal, in place of content
    bool operator==(const Delta&) const = default;
};

struct StreamChoice {
    uint32_t index = 0;
    Delta delta;
    std::optional<std::string> finish_reason;
    bool operator==(const StreamChoice&) const = default;
};

struct StreamChunk {
    std::string id;
    std::string object;
    uint64_t created = 0;
    std::string model;
    std::vector<StreamChoice> choices;  // may be empty
    bool operator==(const StreamChunk&) const = default;
};

// ---------------------------------------------------------------- errors

// The library's error; `display()` is the text callers show or wrap.
struct OpenAIError {
    struct Http {  // "HTTP request failed: {}"
        http::Error error;
    };
    struct Json {  // "JSON serialization error: {}" (with line and column)
        codec::Error error;
    };
    struct Api {  // "API error: {status} - {message}", a registered status with its reason phrase
        uint16_t status = 0;
        std::string message;
    };
    struct Timeout {};             // "Timeout exceeded"
    struct MaxRetriesExceeded {};  // "Maximum retries exceeded"
    struct InvalidImage {};        // "Invalid image format"
    struct Service {               // "Service error: {}": the message of an error the service sent inside a stream
        std::string message;
    };

    std::variant<Http, Json, Api, Timeout, MaxRetriesExceeded, InvalidImage, Service> value;

    static OpenAIError http(http::Error e) { return {Http{std::move(e)}}; }
    static OpenAIError json(codec::Error e) { return {Json{std::move(e)}}; }
    static OpenAIError api(uint16_t status, std::string message) { return {Api{status, std::move(message)}}; }

    template <class T>
    const T* get_if() const { return std::get_if<T>(&value); }
    std::string display() const;
};

}  // namespace vexo_openai_client

// ---------------------------------------------------------------- codecs

namespace codec {

template <>
struct Codec<vexo_openai_client::ImageUrl> {
    static void write(Writer& w, const vexo_openai_client::ImageUrl& u) {
        w.begin_object();
        w.key("url");
        w.string(u.url);
        if (u.detail) {
            w.key("detail");
            w.string(*u.detail);
        }
        w.end_object();
    }
};

template <>
struct Codec<vexo_openai_client::ContentPart> {
    static void write(Writer& w, const vexo_openai_client::ContentPart& p) {
        using P = vexo_openai_client::ContentPart;
        w.begin_object();
        w.key("type");
        if (const auto* t = std::get_if<P::Text>(&p.value)) {
            w.string("text");
            w.key("text");
            w.string(t->text);
        } else {
            w.string("image_url");
            w.key("image_url");
            Codec<vexo_openai_client::ImageUrl>::write(w, std::get<P::ImageUrl>(p.value).image_url);
        }
        w.end_object();
    }
};

template <>
struct Codec<vexo_openai_client::MessageContent> {
    static void write(Writer& w, const vexo_openai_client::MessageContent& c) {
        if (const auto* text = std::get_if<vexo_openai_client::MessageContent::Text>(&c.value)) {
            w.string(*text);
            return;
        }
        w.begin_array();
        for (const auto& part : std::get<vexo_openai_client::MessageContent::Parts>(c.value))
            Codec<vexo_openai_client::ContentPart>::write(w, part);
        w.end_array();
    }
};

template <>
struct Describe<vexo_openai_client::Message> {
    using T = vexo_openai_client::Message;
    static constexpr std::string_view name = "Message";
    static auto fields() { return std::tuple{req("role", &T::role), req("content", &T::content)}; }
};

template <>
struct Describe<vexo_openai_client::JsonSchemaSpec> {
    using T = vexo_openai_client::JsonSchemaSpec;
    static constexpr std::string_view name = "JsonSchemaSpec";
    static auto fields() {
        return std::tuple{req("name", &T::name), opt("description", &T::description).omit_absent(),
                          req("schema", &T::schema), opt("strict", &T::strict).omit_absent()};
    }
};

template <>
struct Codec<vexo_openai_client::ResponseFormat> {
    static void write(Writer& w, const vexo_openai_client::ResponseFormat& f) {
        using F = vexo_openai_client::ResponseFormat;
        w.begin_object();
        w.key("type");
        if (std::holds_alternative<F::Text>(f.value)) {
            w.string("text");
        } else if (std::holds_alternative<F::JsonObject>(f.value)) {
            w.string("json_object");
        } else {
            w.string("json_schema");
            w.key("json_schema");
            Codec<vexo_openai_client::JsonSchemaSpec>::write(w, std::get<F::JsonSchema>(f.value).json_schema);
        }
        w.end_object();
    }
};

template <>
struct Describe<vexo_openai_client::ChatCompletionRequest> {
    using T = vexo_openai_client::ChatCompletionRequest;
    static constexpr std::string_view name = "ChatCompletionRequest";
    static auto fields() {
        return std::tuple{req("model", &T::model),
                          req("messages", &T::messages),
                          req("stream", &T::stream),
                          opt("temperature", &T::temperature).omit_absent(),
                          opt("max_tokens", &T::max_tokens).omit_absent(),
                          opt("max_completion_tokens", &T::max_completion_tokens).omit_absent(),
                          opt("top_p", &T::top_p).omit_absent(),
                          opt("response_format", &T::response_format).omit_absent()};
    }
};

template <>
struct Describe<vexo_openai_client::ResponseMessage> {
    using T = vexo_openai_client::ResponseMessage;
    static constexpr std::string_view name = "ResponseMessage";
    static auto fields() {
        return std::tuple{req("role", &T::role), opt("content", &T::content), opt("refusal", &T::refusal)};
    }
};

template <>
struct Describe<vexo_openai_client::Choice> {
    using T = vexo_openai_client::Choice;
    static constexpr std::string_view name = "Choice";
    static auto fields() {
        return std::tuple{req("index", &T::index), req("message", &T::message), req("finish_reason", &T::finish_reason)};
    }
};

template <>
struct Describe<vexo_openai_client::Usage> {
    using T = vexo_openai_client::Usage;
    static constexpr std::string_view name = "Usage";
    static auto fields() {
        return std::tuple{req("prompt_tokens", &T::prompt_tokens), req("completion_tokens", &T::completion_tokens),
                          req("total_tokens", &T::total_tokens)};
    }
};

template <>
struct Describe<vexo_openai_client::ChatCompletionResponse> {
    using T = vexo_openai_client::ChatCompletionResponse;
    static constexpr std::string_view name = "ChatCompletionResponse";
    static auto fields() {
        return std::tuple{req("id", &T::id),           req("object", &T::object), req("created", &T::created),
                          req("model", &T::model),     req("choices", &T::choices), req("usage", &T::usage)};
    }
};

template <>
struct Describe<vexo_openai_client::Delta> {
    using T = vexo_openai_client::Delta;
    static constexpr std::string_view name = "Delta";
    static auto fields() {
        return std::tuple{opt("role", &T::role), opt("content", &T::content), opt("refusal", &T::refusal)};
    }
};

template <>
struct Describe<vexo_openai_client::StreamChoice> {
    using T = vexo_openai_client::StreamChoice;
    static constexpr std::string_view name = "StreamChoice";
    static auto fields() {
        return std::tuple{req("index", &T::index), req("delta", &T::delta), opt("finish_reason", &T::finish_reason)};
    }
};

template <>
struct Describe<vexo_openai_client::StreamChunk> {
    using T = vexo_openai_client::StreamChunk;
    static constexpr std::string_view name = "StreamChunk";
    static auto fields() {
        return std::tuple{req("id", &T::id), req("object", &T::object), req("created", &T::created),
                          req("model", &T::model), req("choices", &T::choices)};
    }
};

}  // namespace codec
