/*
 * Turns a WorkerSpec and a WorkerCall into one provider request and gives back the model's reply
 * text or an error string. request_reply_text picks the provider's coroutine; both check the key's
 * shape, decode a screenshot, create a client, render the prompts and send them with the spec's
 * schema, and a failure at any of these steps ends the call. The stop or finish reason is examined
 * before the text is handed on, so a cut or refused reply gets its own message and not a parse
 * error. worker_spec puts together the prompt, sketch, schema getter and names that belong to one
 * kind.
 */
#include "extraction/workers.hpp"

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "claude_client/client.hpp"
#include "extraction/guards.hpp"
#include "extraction/schemas.hpp"
#include "http/stream_endings.hpp"
#include "models/key_shapes.hpp"
#include "prompts/templates.hpp"
#include "util/text.hpp"
#include "vexo_openai_client/client.hpp"

namespace extraction {
namespace {

using namespace std::chrono_literals;

constexpr auto kRequestTimeout = 120s;
// Goes into the OpenAI client's own max_retries; request_claude sets no such field.
constexpr uint32_t kOpenAiRetries = 2;

// Both providers append their reason to this, as in "(stop_reason: max_tokens)" or
// "(finish_reason: length)". Error texts are also read by the retry classifier, so rewording one
// can change how a failure is handled.
constexpr std::string_view kTruncated =
    "Response was truncated due to token limit. The problem may be too complex. Try capturing a smaller portion "
    "of the screen or simplifying the problem.";

struct RenderedPrompt {
    std::string system;
    std::string user;
};

// Needs spec.prompt to be non-null, since it is dereferenced at once. The first template that
// fails to render ends the call with a message saying whether it was the system or the user
// prompt.
std::expected<RenderedPrompt, std::string> render_prompt(const WorkerSpec& spec, const WorkerCall& call) {
    const prompts::PromptTemplate& t = *spec.prompt;
    prompts::Vars vars = prompts::create_extraction_vars(call.language, spec.schema_sketch);
    // Only text input becomes a template variable. A screenshot travels as an image part of the
    // message, so its base64 never enters a prompt.
    if (call.source == Source::Text) vars["text"] = call.input;

    auto system = t.render_template(t.system.content, vars);
    if (!system) return std::unexpected(fmt::format("Failed to render system prompt: {}", system.error().display()));

    // Stays nullopt when the template has no user section, which is what makes default_user_text
    // fall back to the fixed sentence. A section that renders to "" still counts as present.
    std::optional<std::string> user;
    if (t.user) {
        auto rendered = t.render_template(t.user->content, vars);
        if (!rendered) return std::unexpected(fmt::format("Failed to render user prompt: {}", rendered.error().display()));
        user = std::move(*rendered);
    }
    return RenderedPrompt{std::move(*system),
                          default_user_text(spec.kind, call.provider, std::move(user), call.source)};
}

// Both parameters are taken by value so that they live in the coroutine frame across the
// suspension below. The spec holds only views and pointers, so what they refer to has to outlive
// the task.
rt::Task<std::expected<std::string, std::string>> request_claude(WorkerSpec spec, WorkerCall call) {
    // Comes first so that a malformed key costs neither an image decode nor a request.
    if (auto shape = models::validate_claude_key_shape(call.api_key); !shape) co_return std::unexpected(shape.error());

    // Empty for text input; the choice of message form below rests on this and not on call.source.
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
    auto send = [client = std::move(*client), model = call.model, messages = std::move(messages),
                 system = std::move(prompt->system), schema = spec.schema(), max_tokens]() mutable {
        // Moves the captures out, which is why the lambda is mutable and may run only once: a
        // second run would send moved-from values.
        return client.create_message_with_schema(std::move(model), std::move(messages), std::move(system),
                                                 std::move(schema), max_tokens, 0.0f);
    };
    // The coroutine is suspended while the request runs elsewhere. `send` owns all it uses through
    // its captures, so it holds no reference into this frame.
    auto reply = co_await rt::offload(std::move(send));
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    // a record cut at the output limit or refused would only fail to parse
    if (reply->stop_reason == "max_tokens")
        co_return std::unexpected(fmt::format("{} (stop_reason: max_tokens)", kTruncated));
    if (reply->stop_reason == "model_context_window_exceeded")
        co_return std::unexpected(http::context_window_text(call.model, "stop_reason: model_context_window_exceeded"));
    // Only the first block is read; the client reads no block but text.
    std::string text;
    // std::get throws std::bad_variant_access for any other kind of block, so this line depends on
    // the client delivering text blocks only.
    if (!reply->content.empty())
        text = std::move(std::get<claude_client::ResponseContent::Text>(reply->content.front().value).text);
    // Tested before the check for empty content, because a refusal may come without a block and
    // would then be reported as missing text. Any text that did come is quoted, hence the masking
    // of the key.
    if (reply->stop_reason == "refusal")
        co_return std::unexpected(util::mask_secrets(text.empty() ? std::string("Claude refused the request")
                                                                  : fmt::format("Claude refused the request: {}", text),
                                                     {call.api_key}));
    if (reply->content.empty()) co_return std::unexpected(std::string("Claude API returned no text content"));
    co_return text;
}

// Follows the same steps as request_claude, but awaits the client directly and does not go through
// the blocking pool. This client reports typed errors, which display() turns into the plain text
// that the caller expects.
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

    // Stays empty for text input.
    std::vector<oa::ImageContent> parts;
    if (image) parts.push_back(oa::ImageContent::from_base64(image->bytes, image->media_type));
    // Releases the decoded image before the wait on the network. From here on `image` is empty in
    // both cases, so the message form below has to be chosen by call.source.
    image.reset();

    auto prompt = render_prompt(spec, call);
    if (!prompt) co_return std::unexpected(std::move(prompt.error()));

    std::vector<oa::Message> messages;
    // The system prompt is the first message of the list here, while the Claude client takes it as
    // a separate argument.
    messages.push_back(oa::Message::system(std::move(prompt->system)));
    if (call.source == Source::Screenshot)
        messages.push_back(oa::Message::user_with_images(std::move(prompt->user), std::move(parts)));
    else
        messages.push_back(oa::Message::user(std::move(prompt->user)));

    oa::ModelConfig settings = oa::ModelConfig::create(call.model);
    // Zero temperature keeps sampling variation low, which suits reading out what the input shows.
    settings.temperature = 0.0f;
    settings.max_tokens = models::get_model_max_tokens(call.model);
    // `settings` is given up to the call and replaced by its result, so the assignment must stay.
    // spec.schema() makes a fresh tree for this request.
    settings = std::move(settings).with_json_schema(std::string(spec.schema_name), spec.schema());

    auto reply = co_await client->create_chat_completion(std::move(messages), std::move(settings));
    if (!reply) co_return std::unexpected(fmt::format("OpenAI API error: {}", reply.error().display()));

    // Guards front() below, which is undefined on an empty vector.
    if (reply->choices.empty()) co_return std::unexpected(std::string("OpenAI API returned no choices"));
    oa::Choice& first = reply->choices.front();
    // A refusal arrives in its own field, so it is looked at before the content, which would
    // otherwise be reported as empty. The text quotes the server, hence the masking.
    if (first.message.refusal)
        co_return std::unexpected(
            util::mask_secrets(fmt::format("OpenAI refused the request: {}", *first.message.refusal), {call.api_key}));
    // content cut at the output limit or by the filter is no record either
    if (first.finish_reason == "content_filter")
        co_return std::unexpected(http::content_filter_text(call.model, "finish_reason: content_filter"));
    // A missing content is tested first, which makes the dereference after it valid. The reason
    // "length" fails even when some content came: a reply cut off at {"title": "Two gives
    // kTruncated, while an empty one with the reason "stop" gives "OpenAI returned empty content
    // (finish_reason: stop)".
    if (!first.message.content || first.message.content->empty() || first.finish_reason == "length") {
        std::string_view what = first.finish_reason == "length" ? kTruncated : "OpenAI returned empty content";
        co_return std::unexpected(fmt::format("{} (finish_reason: {})", what, first.finish_reason));
    }
    co_return std::move(*first.message.content);
}

// `mode` matters for Problem only; Debug and DesignEnhance ignore it. worker_spec keeps the
// address of the returned template, so this must refer to a lasting object and never to a local
// copy.
const prompts::PromptTemplate& prompt_of(ExtractionKind kind, Source source, std::string_view mode) {
    bool shot = source == Source::Screenshot;
    switch (kind) {
        case ExtractionKind::Problem:
            if (mode == "system-design") return shot ? *prompts::DESIGN_EXTRACT_IMAGE : *prompts::DESIGN_EXTRACT_TEXT;
            return shot ? *prompts::CODING_EXTRACT_IMAGE : *prompts::CODING_EXTRACT_TEXT;
        case ExtractionKind::Debug:
            return shot ? *prompts::CODING_DEBUG_EXTRACT_IMAGE : *prompts::CODING_DEBUG_EXTRACT_TEXT;
        case ExtractionKind::DesignEnhance:
            return shot ? *prompts::DESIGN_ENHANCE_EXTRACT_IMAGE : *prompts::DESIGN_ENHANCE_EXTRACT_TEXT;
    }
    // Reached only by a value outside the enumerators; a function returning a reference has to
    // name some template.
    return *prompts::CODING_EXTRACT_IMAGE;
}

}  // namespace

// Not a coroutine itself: it passes on the task of the chosen worker. Every provider other than
// Anthropic goes to the OpenAI worker.
rt::Task<std::expected<std::string, std::string>> request_reply_text(WorkerSpec spec, WorkerCall call) {
    if (call.provider == models::Provider::Anthropic) return request_claude(spec, std::move(call));
    return request_openai(spec, std::move(call));
}

// Masking runs over the finished sentence, so a key is covered in the parser's error as well as in
// the quoted reply. The label "debug extraction" gives "Failed to parse debug extraction result:
// ...".
std::string parse_failure_text(std::string_view label, std::string_view error, std::string_view content,
                               std::string_view api_key) {
    return util::mask_secrets(fmt::format("Failed to parse {} result: {}. Content: {}", label, error, content),
                              {api_key});
}

std::string_view record_label(ExtractionKind kind) {
    switch (kind) {
        case ExtractionKind::Problem:
            return "extraction";
        case ExtractionKind::Debug:
            return "debug extraction";
        case ExtractionKind::DesignEnhance:
            return "design enhance extraction";
    }
    return "extraction";
}

// The schema is stored as a function pointer, so building a spec copies no tree; the copy is made
// when a worker calls spec.schema(). A new kind needs a case here and also in prompt_of,
// record_label and fixed_user_text.
WorkerSpec worker_spec(ExtractionKind kind, Source source, std::string_view mode) {
    const prompts::PromptTemplate* prompt = &prompt_of(kind, source, mode);
    switch (kind) {
        case ExtractionKind::Problem:
            return {kind, prompt, "", &get_problem_extraction_schema, kProblemExtractionSchemaName,
                    record_label(kind)};
        case ExtractionKind::Debug:
            return {kind, prompt, kDebugRecordSketch, &get_debug_extraction_schema, kDebugExtractionSchemaName,
                    record_label(kind)};
        case ExtractionKind::DesignEnhance:
            return {kind, prompt, kDesignEnhanceRecordSketch, &get_design_enhance_extraction_schema,
                    kDesignEnhanceExtractionSchemaName, record_label(kind)};
    }
    // Reached only by a value outside the enumerators. The default spec has null prompt and schema
    // pointers, so it must not be given to request_reply_text.
    return {};
}

}  // namespace extraction
