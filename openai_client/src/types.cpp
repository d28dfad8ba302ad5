/*
 * Builds what the client sends, from settings and model options to messages and the chat request
 * that joins them, and turns its errors into text. A caller makes a ModelConfig, may attach a JSON
 * schema to it, and hands it with the messages to ChatCompletionRequest::build, which chooses the
 * request's fields by the model's name. Values are taken by value and moved along, so long texts
 * and encoded images need not be copied on the way.
 */
#include "vexo_openai_client/types.hpp"

#include <fmt/format.h>

#include "http/endpoints.hpp"
#include "util/base64.hpp"

namespace vexo_openai_client {

// ---------------------------------------------------------------- settings

std::string ClientConfig::default_base_url() { return http::Endpoints::program().openai + "/v1"; }

ClientConfig ClientConfig::create(std::string api_key) {
    ClientConfig c;
    c.api_key = std::move(api_key);
    return c;
}

ClientConfig ClientConfig::create(std::string api_key, const http::Endpoints& endpoints) {
    ClientConfig c = create(std::move(api_key));
    c.base_url = endpoints.openai + "/v1";
    return c;
}

// Matches by prefix and by case: "o3-mini" and "gpt-5" give false, "gpt-4o" gives true, and so
// does an unknown name. ChatCompletionRequest::build also picks the token limit's field by this
// answer, so a prefix added here changes both.
bool supports_custom_temperature(std::string_view model) {
    return !(model.starts_with("gpt-5") || model.starts_with("o1") || model.starts_with("o3"));
}

ModelConfig ModelConfig::create(std::string model) {
    ModelConfig c;
    c.model = std::move(model);
    return c;
}

// Changes this object and moves it out, so a chain on a temporary copies no config. A response
// format set earlier is replaced.
ModelConfig ModelConfig::with_json_schema(std::string name, codec::Value schema) && {
    response_format = ResponseFormat{ResponseFormat::JsonSchema{
        JsonSchemaSpec{std::move(name), std::nullopt, std::move(schema), true}}};
    return std::move(*this);
}

ModelConfig ModelConfig::with_json_schema(std::string name, codec::Value schema) const& {
    ModelConfig copy = *this;
    // The std::move picks the && overload. Without it the call would resolve to this same const&
    // overload and recurse without end. The caller's config stays as it was, since only the copy
    // changes.
    return std::move(copy).with_json_schema(std::move(name), std::move(schema));
}

// ---------------------------------------------------------------- messages

namespace {

// For "image/png" and "SGk=" the URL is "data:image/png;base64,SGk=". The MIME type goes in as
// given, and the detail is "high" for both from_base64 overloads.
ImageContent data_url(std::string_view mime_type, std::string base64) {
    return ImageContent{fmt::format("data:{};base64,{}", mime_type, base64), std::string("high")};
}

}  // namespace

ImageContent ImageContent::from_base64(std::span<const uint8_t> bytes, std::string_view mime_type) {
    return data_url(mime_type, util::base64_encode(bytes));
}

ImageContent ImageContent::from_base64(std::string_view bytes, std::string_view mime_type) {
    return data_url(mime_type, util::base64_encode(bytes));
}

Message Message::system(std::string text) { return Message{"system", MessageContent{std::move(text)}}; }

Message Message::user(std::string text) { return Message{"user", MessageContent{std::move(text)}}; }

Message Message::user_with_images(std::string text, std::vector<ImageContent> images) {
    MessageContent::Parts parts;
    parts.reserve(images.size() + 1);
    // The text part comes first, then the images in the order given. With no images the content is
    // still a list of parts, holding the text alone, not a plain string.
    parts.push_back(ContentPart{ContentPart::Text{std::move(text)}});
    for (auto& image : images)
        parts.push_back(ContentPart{ContentPart::ImageUrl{ImageUrl{std::move(image.url), std::move(image.detail)}}});
    return Message{"user", MessageContent{std::move(parts)}};
}

ChatCompletionRequest ChatCompletionRequest::build(std::vector<Message> messages, const ModelConfig& config,
                                                   bool stream) {
    ChatCompletionRequest r;
    r.model = config.model;
    r.messages = std::move(messages);
    r.stream = stream;
    // The one configured limit goes to exactly one of two fields. "gpt-4o" gets temperature and
    // max_tokens; "o3-mini" gets max_completion_tokens, and its temperature is left as the request
    // was constructed.
    if (supports_custom_temperature(config.model)) {
        r.temperature = config.temperature;
        r.max_tokens = config.max_tokens;
    } else {
        r.max_completion_tokens = config.max_tokens;
    }
    r.top_p = config.top_p;
    r.response_format = config.response_format;
    return r;
}

// ---------------------------------------------------------------- errors

std::string OpenAIError::display() const {
    // std::visit needs a matching overload for each alternative of the error, so a new alternative
    // that none accepts stops the build here.
    struct Visitor {
        std::string operator()(const Http& e) const { return fmt::format("HTTP request failed: {}", e.error.message); }
        std::string operator()(const Json& e) const {
            return fmt::format("JSON serialization error: {}", e.error.display());
        }
        // a registered status goes with its reason phrase ("503 Service
        // Unavailable"), which the retry rule of the callers recognises
        std::string operator()(const Api& e) const {
            if (http::reason_phrase(e.status)) return fmt::format("API error: {} - {}", http::status_text(e.status), e.message);
            return fmt::format("API error: {} - {}", e.status, e.message);
        }
        std::string operator()(const Timeout&) const { return "Timeout exceeded"; }
        std::string operator()(const MaxRetriesExceeded&) const { return "Maximum retries exceeded"; }
        std::string operator()(const InvalidImage&) const { return "Invalid image format"; }
        std::string operator()(const Service& e) const { return fmt::format("Service error: {}", e.message); }
    };
    return std::visit(Visitor{}, value);
}

}  // namespace vexo_openai_client
