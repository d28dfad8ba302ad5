#include "extraction/workers.hpp"

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "claude_client/client.hpp"
#include "extraction/guards.hpp"
#include "extraction/schemas.hpp"
#include "models/key_shapes.hpp"
#include "prompts/templates.hpp"
#include "vexo_openai_client/client.hpp"

namespace extraction {
namespace {

using namespace std::chrono_literals;

constexpr auto kRequestTimeout = 120s;
constexpr uint32_t kOpenAiRetries = 2;

constexpr std::string_view kTruncated =
    "Response was truncated due to token limit. The problem may be too complex. Try capturing a smaller portion "
    "of the screen or simplifying the problem.";

struct RenderedPrompt {
    std::string system;
    std::string user;
};

std::expected<RenderedPrompt, std::string> render_prompt(const WorkerSpec& spec, const WorkerCall& call) {
    const prompts::PromptTemplate& t = *spec.prompt;
    prompts::Vars vars = prompts::create_extraction_vars(call.language, spec.schema_sketch);
    if (call.source == Source::Text) vars["text"] = call.input;

    auto system = t.render_template(t.system.content, vars);
    if (!system) return std::unexpected(fmt::format("Failed to render system prompt: {}", system.error().display()));

    std::optional<std::string> user;
    if (t.user) {
        auto rendered = t.render_template(t.user->content, vars);
        if (!rendered) return std::unexpected(fmt::format("Failed to render user prompt: {}", rendered.error().display()));
        user = std::move(*rendered);
    }
    return RenderedPrompt{std::move(*system),
                          default_user_text(spec.kind, call.provider, std::move(user), call.source)};
}

rt::Task<std::expected<std::string, std::string>> request_claude(WorkerSpec spec, WorkerCall call) {
    if (auto shape = models::validate_claude_key_shape(call.api_key); !shape) co_return std::unexpected(shape.error());

    std::optional<DecodedImage> image;
    if (call.source == Source::Screenshot) {
        auto decoded = process_base64_image(call.input);
        if (!decoded) co_return std::unexpected(std::move(decoded.error()));
        image = std::move(*decoded);
    }

    claude_client::ClaudeConfig config = claude_client::ClaudeConfig::create(call.api_key, call.endpoints);
    config.timeout = kRequestTimeout;
    auto client = claude_client::ClaudeClient::create(std::move(config));
    if (!client) co_return std::unexpected(std::move(client.error()));

    auto prompt = render_prompt(spec, call);
    if (!prompt) co_return std::unexpected(std::move(prompt.error()));

    std::vector<claude_client::Message> messages;
    if (image)
        messages.push_back(claude_client::Message::user_with_image(std::move(prompt->user), image->bytes,
                                                                   std::move(image->media_type)));
    else
        messages.push_back(claude_client::Message::user_text(std::move(prompt->user)));
    image.reset();  // the request holds its own base64 copy

    uint32_t max_tokens = models::get_model_max_tokens(call.model);
    // The client blocks: it runs on the blocking pool.
    auto send = [client = std::move(*client), model = std::move(call.model), messages = std::move(messages),
                 system = std::move(prompt->system), schema = spec.schema(), max_tokens]() mutable {
        return client.create_message_with_schema(std::move(model), std::move(messages), std::move(system),
                                                 std::move(schema), max_tokens, 0.0f);
    };
    auto reply = co_await rt::offload(std::move(send));
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    // Only the first block is read; the client reads no block but text.
    if (reply->content.empty()) co_return std::unexpected(std::string("Claude API returned no text content"));
    co_return std::move(std::get<claude_client::ResponseContent::Text>(reply->content.front().value).text);
}

rt::Task<std::expected<std::string, std::string>> request_openai(WorkerSpec spec, WorkerCall call) {
    namespace oa = vexo_openai_client;
    if (auto shape = models::validate_api_key(call.api_key); !shape) co_return std::unexpected(shape.error());

    std::optional<DecodedImage> image;
    if (call.source == Source::Screenshot) {
        auto decoded = process_base64_image(call.input);
        if (!decoded) co_return std::unexpected(std::move(decoded.error()));
        image = std::move(*decoded);
    }

    oa::ClientConfig config = oa::ClientConfig::create(call.api_key, call.endpoints);
    config.timeout = kRequestTimeout;
    config.max_retries = kOpenAiRetries;
    auto client = oa::OpenAIClient::create(std::move(config));
    if (!client) co_return std::unexpected(client.error().display());

    std::vector<oa::ImageContent> parts;
    if (image) parts.push_back(oa::ImageContent::from_base64(image->bytes, image->media_type));
    image.reset();

    auto prompt = render_prompt(spec, call);
    if (!prompt) co_return std::unexpected(std::move(prompt.error()));

    std::vector<oa::Message> messages;
    messages.push_back(oa::Message::system(std::move(prompt->system)));
    if (call.source == Source::Screenshot)
        messages.push_back(oa::Message::user_with_images(std::move(prompt->user), std::move(parts)));
    else
        messages.push_back(oa::Message::user(std::move(prompt->user)));

    oa::ModelConfig settings = oa::ModelConfig::create(call.model);
    settings.temperature = 0.0f;
    settings.max_tokens = models::get_model_max_tokens(call.model);
    settings = std::move(settings).with_json_schema(std::string(spec.schema_name), spec.schema());

    auto reply = co_await client->create_chat_completion(std::move(messages), std::move(settings));
    if (!reply) co_return std::unexpected(fmt::format("OpenAI API error: {}", reply.error().display()));

    if (reply->choices.empty()) co_return std::unexpected(std::string("OpenAI API returned no choices"));
    oa::Choice& first = reply->choices.front();
    if (first.message.refusal)
        co_return std::unexpected(fmt::format("OpenAI refused the request: {}", *first.message.refusal));
    if (!first.message.content || first.message.content->empty()) {
        std::string_view what = first.finish_reason == "length" ? kTruncated : "OpenAI returned empty content";
        co_return std::unexpected(fmt::format("{} (finish_reason: {})", what, first.finish_reason));
    }
    co_return std::move(*first.message.content);
}

// ---------------------------------------------------------------- the three families

const prompts::PromptTemplate& problem_prompt(Source source, std::string_view mode) {
    bool design = mode == "system-design";
    if (source == Source::Screenshot) return design ? *prompts::DESIGN_EXTRACT_IMAGE : *prompts::CODING_EXTRACT_IMAGE;
    return design ? *prompts::DESIGN_EXTRACT_TEXT : *prompts::CODING_EXTRACT_TEXT;
}

WorkerSpec problem_spec(Source source, std::string_view mode) {
    return {ExtractionKind::Problem, &problem_prompt(source, mode), "", &get_problem_extraction_schema,
            kProblemExtractionSchemaName, "extraction"};
}

WorkerSpec debug_spec(Source source) {
    const auto& t = source == Source::Screenshot ? prompts::CODING_DEBUG_EXTRACT_IMAGE : prompts::CODING_DEBUG_EXTRACT_TEXT;
    return {ExtractionKind::Debug, &*t, kDebugRecordSketch, &get_debug_extraction_schema,
            kDebugExtractionSchemaName, "debug extraction"};
}

WorkerSpec design_enhance_spec(Source source) {
    const auto& t =
        source == Source::Screenshot ? prompts::DESIGN_ENHANCE_EXTRACT_IMAGE : prompts::DESIGN_ENHANCE_EXTRACT_TEXT;
    return {ExtractionKind::DesignEnhance, &*t, kDesignEnhanceRecordSketch, &get_design_enhance_extraction_schema,
            kDesignEnhanceExtractionSchemaName, "design enhance extraction"};
}

WorkerCall make_call(models::Provider provider, Source source, std::string api_key, std::string input,
                     std::string model, std::string language, http::Endpoints endpoints) {
    return {provider, source, std::move(api_key), std::move(input), std::move(model), std::move(language),
            std::move(endpoints)};
}

constexpr auto Claude = models::Provider::Anthropic;
constexpr auto OpenAI = models::Provider::OpenAI;
constexpr auto Shot = Source::Screenshot;
constexpr auto Text = Source::Text;

}  // namespace

rt::Task<std::expected<std::string, std::string>> request_reply_text(WorkerSpec spec, WorkerCall call) {
    if (call.provider == models::Provider::Anthropic) return request_claude(spec, std::move(call));
    return request_openai(spec, std::move(call));
}

std::string parse_failure_text(std::string_view label, std::string_view error, std::string_view content) {
    return fmt::format("Failed to parse {} result: {}. Content: {}", label, error, content);
}

// ---------------------------------------------------------------- the twelve

rt::Task<Extracted<ProblemExtraction>> extract_with_claude(std::string key, std::string image, std::string model,
                                                           std::string language, std::string mode,
                                                           http::Endpoints e) {
    return run_worker<ProblemExtraction>(problem_spec(Shot, mode), make_call(Claude, Shot, std::move(key), std::move(image),
                                                                             std::move(model), std::move(language), std::move(e)));
}

rt::Task<Extracted<ProblemExtraction>> extract_with_openai(std::string key, std::string image, std::string model,
                                                           std::string language, std::string mode,
                                                           http::Endpoints e) {
    return run_worker<ProblemExtraction>(problem_spec(Shot, mode), make_call(OpenAI, Shot, std::move(key), std::move(image),
                                                                             std::move(model), std::move(language), std::move(e)));
}

rt::Task<Extracted<ProblemExtraction>> extract_text_with_claude(std::string key, std::string text, std::string model,
                                                                std::string language, std::string mode,
                                                                http::Endpoints e) {
    return run_worker<ProblemExtraction>(problem_spec(Text, mode), make_call(Claude, Text, std::move(key), std::move(text),
                                                                             std::move(model), std::move(language), std::move(e)));
}

rt::Task<Extracted<ProblemExtraction>> extract_text_with_openai(std::string key, std::string text, std::string model,
                                                                std::string language, std::string mode,
                                                                http::Endpoints e) {
    return run_worker<ProblemExtraction>(problem_spec(Text, mode), make_call(OpenAI, Text, std::move(key), std::move(text),
                                                                             std::move(model), std::move(language), std::move(e)));
}

rt::Task<Extracted<DebugExtraction>> extract_debug_with_claude(std::string key, std::string image, std::string model,
                                                               std::string language, http::Endpoints e) {
    return run_worker<DebugExtraction>(debug_spec(Shot), make_call(Claude, Shot, std::move(key), std::move(image),
                                                                   std::move(model), std::move(language), std::move(e)));
}

rt::Task<Extracted<DebugExtraction>> extract_debug_with_openai(std::string key, std::string image, std::string model,
                                                               std::string language, http::Endpoints e) {
    return run_worker<DebugExtraction>(debug_spec(Shot), make_call(OpenAI, Shot, std::move(key), std::move(image),
                                                                   std::move(model), std::move(language), std::move(e)));
}

rt::Task<Extracted<DebugExtraction>> extract_debug_text_with_claude(std::string key, std::string text,
                                                                    std::string model, std::string language,
                                                                    http::Endpoints e) {
    return run_worker<DebugExtraction>(debug_spec(Text), make_call(Claude, Text, std::move(key), std::move(text),
                                                                   std::move(model), std::move(language), std::move(e)));
}

rt::Task<Extracted<DebugExtraction>> extract_debug_text_with_openai(std::string key, std::string text,
                                                                    std::string model, std::string language,
                                                                    http::Endpoints e) {
    return run_worker<DebugExtraction>(debug_spec(Text), make_call(OpenAI, Text, std::move(key), std::move(text),
                                                                   std::move(model), std::move(language), std::move(e)));
}

rt::Task<Extracted<DesignEnhanceExtraction>> extract_design_enhance_with_claude(std::string key, std::string image,
                                                                                std::string model,
                                                                                std::string language,
                                                                                http::Endpoints e) {
    return run_worker<DesignEnhanceExtraction>(
        design_enhance_spec(Shot),
        make_call(Claude, Shot, std::move(key), std::move(image), std::move(model), std::move(language), std::move(e)));
}

rt::Task<Extracted<DesignEnhanceExtraction>> extract_design_enhance_with_openai(std::string key, std::string image,
                                                                                std::string model,
                                                                                std::string language,
                                                                                http::Endpoints e) {
    return run_worker<DesignEnhanceExtraction>(
        design_enhance_spec(Shot),
        make_call(OpenAI, Shot, std::move(key), std::move(image), std::move(model), std::move(language), std::move(e)));
}

rt::Task<Extracted<DesignEnhanceExtraction>> extract_design_enhance_text_with_claude(std::string key,
                                                                                     std::string text,
                                                                                     std::string model,
                                                                                     std::string language,
                                                                                     http::Endpoints e) {
    return run_worker<DesignEnhanceExtraction>(
        design_enhance_spec(Text),
        make_call(Claude, Text, std::move(key), std::move(text), std::move(model), std::move(language), std::move(e)));
}

rt::Task<Extracted<DesignEnhanceExtraction>> extract_design_enhance_text_with_openai(std::string key,
                                                                                     std::string text,
                                                                                     std::string model,
                                                                                     std::string language,
                                                                                     http::Endpoints e) {
    return run_worker<DesignEnhanceExtraction>(
        design_enhance_spec(Text),
        make_call(OpenAI, Text, std::move(key), std::move(text), std::move(model), std::move(language), std::move(e)));
}

}  // namespace extraction
