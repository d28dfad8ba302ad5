// The provider workers: one structured-output request to the Anthropic or
// the OpenAI API that reads a screenshot or a text into an extraction
// record. A worker checks the key's shape, takes in the image, renders its
// prompt, sends the request with the record's schema and reads the reply
// text, as it comes (no JSON recovery), into the record. It does not retry,
// fall back, log or touch shared state: the extraction operations do that.
//
// Every worker is a coroutine on the run time; the Anthropic request runs on
// the blocking pool. All arguments are owned by the call.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

#include "codec/record.hpp"
#include "extraction/records.hpp"
#include "extraction/user_text.hpp"
#include "http/endpoints.hpp"
#include "models/selection.hpp"
#include "prompts/template.hpp"
#include "runtime/async.hpp"

namespace extraction {

template <class R>
using Extracted = std::expected<R, std::string>;

// What sets one worker apart from another.
struct WorkerSpec {
    ExtractionKind kind = ExtractionKind::Problem;  // picks the default user text
    const prompts::PromptTemplate* prompt = nullptr;  // must outlive the call
    std::string_view schema_sketch;                    // the {{schema}} variable ("" for problems)
    codec::Value (*schema)() = nullptr;                // a fresh copy of the structured-output schema
    std::string_view schema_name;                      // OpenAI's name for it
    std::string_view record_label;                     // "extraction", "debug extraction", …
};

// One request: who answers it and with what.
struct WorkerCall {
    models::Provider provider = models::Provider::OpenAI;
    Source source = Source::Screenshot;
    std::string api_key;
    std::string input;  // the screenshot (base64 or data URL) or the text
    std::string model;
    std::string language;
    http::Endpoints endpoints;
};

// Sends the request and answers the model's reply text, or the worker's
// error text (the classifier of models::is_retryable_error reads it whole).
rt::Task<std::expected<std::string, std::string>> request_reply_text(WorkerSpec spec, WorkerCall call);

// "Failed to parse {label} result: {error}. Content: {content}", with the
// key that sent the request masked (util::mask_secrets): the text quotes
// the reply.
std::string parse_failure_text(std::string_view label, std::string_view error, std::string_view content,
                               std::string_view api_key);

// The generic worker: the reply text read as R.
template <class R>
rt::Task<Extracted<R>> run_worker(WorkerSpec spec, WorkerCall call) {
    const std::string api_key = call.api_key;
    auto text = co_await request_reply_text(spec, std::move(call));
    if (!text) co_return std::unexpected(std::move(text.error()));
    auto record = codec::from_json<R>(*text);
    if (!record)
        co_return std::unexpected(parse_failure_text(spec.record_label, record.error().display(), *text, api_key));
    co_return std::move(*record);
}

// The record each kind of extraction reads the reply into.
template <ExtractionKind K>
using RecordOf = std::conditional_t<K == ExtractionKind::Problem, ProblemExtraction,
                                    std::conditional_t<K == ExtractionKind::Debug, DebugExtraction,
                                                       DesignEnhanceExtraction>>;

// What the parse failure and the fallback log line call a kind's record:
// "extraction", "debug extraction" or "design enhance extraction".
std::string_view record_label(ExtractionKind kind);

// The prompt, sketch, schema and label of a kind read from a source. For
// problems `mode` "system-design" (exactly) picks the system-design prompt,
// anything else the coding prompt; the other kinds have one prompt a source.
WorkerSpec worker_spec(ExtractionKind kind, Source source, std::string_view mode = {});

// The worker of kind K for the call's source and provider: one request, its
// reply read as K's record.
template <ExtractionKind K>
rt::Task<Extracted<RecordOf<K>>> extract(WorkerCall call, std::string_view mode = {}) {
    return run_worker<RecordOf<K>>(worker_spec(K, call.source, mode), std::move(call));
}

}  // namespace extraction
