/*
 * Carries an extraction from the page's arguments to a typed record or an error text. A command
 * moves its arguments into plain strings, picks a model and finds its key, then hands over to
 * run_operation, which the extract_* operations also enter directly with a key of their own. Kind
 * and record type are fixed at compile time, while the source travels as a value. A step that
 * fails returns its error at once, so nothing after it runs.
 */
#include "extraction/commands.hpp"

#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "extraction/guards.hpp"
#include "logging/log.hpp"
#include "models/catalogue.hpp"
#include "models/selection.hpp"
#include "warmup/warmup.hpp"

namespace extraction {
namespace {

// What the size message calls a text.
std::string_view text_subject(ExtractionKind kind) {
    // Only text input reaches the size message, so the kind alone picks the wording.
    return kind == ExtractionKind::Problem ? "Clipboard text" : "Text";
}

// The parameters are values because a coroutine keeps them in its frame: they survive each
// suspension, where a reference to a caller's string could dangle.
template <ExtractionKind K>
rt::Task<Extracted<RecordOf<K>>> run_operation(Source source, std::string api_key, std::string input,
                                               std::string model, std::string language, std::string mode,
                                               http::Endpoints endpoints) {
    // Before the rate limit: a refused text does not start a new window.
    if (source == Source::Text && input.size() > kMaxTextBytes)
        co_return std::unexpected(fmt::format("{} too large ({} bytes). Maximum allowed: {} bytes (50KB)",
                                              text_subject(K), input.size(), kMaxTextBytes));
    // One pass covers the whole operation. The fallback does not ask again: a primary that fails
    // after 0.5 s would find 1.5 s of its own window left and be refused.
    if (auto allowed = check_rate_limit(); !allowed) co_return std::unexpected(std::move(allowed.error()));

    // Only the key is moved, as the fallback brings its own. Input, model, language and endpoints
    // are copied because the look-up, the log line or the second call still reads them.
    WorkerCall call{models::provider_of(model), source, std::move(api_key), input, model, language, endpoints};
    auto first = co_await extract<K>(std::move(call), mode);
    // Success and final errors both leave here. The retry rule is given the error text, so
    // rewording a message can change whether the fallback runs.
    if (first || !models::is_retryable_error(first.error())) co_return first;

    auto fallback = models::get_fallback_model(model);
    if (!fallback) co_return first;
    // (named: see rt::offload on lambdas inside co_await)
    auto look_up = [id = *fallback] { return models::get_api_key_for_model(id); };
    auto fallback_key = co_await rt::offload(std::move(look_up));
    // The primary's error is returned, not one about the missing key, so the page learns why its
    // request failed.
    if (!fallback_key) co_return first;

    // The record does not say which model produced it; this line is where the switch becomes
    // visible.
    logx::warn(kLog, "Primary {} model '{}' failed ({}), falling back to '{}'", record_label(K), model,
               first.error(), *fallback);
    // One attempt only: the fallback's own failure is the answer.
    WorkerCall again{models::provider_of(*fallback), source, std::move(*fallback_key), std::move(input), *fallback,
                     std::move(language), std::move(endpoints)};
    co_return co_await extract<K>(std::move(again), mode);
}

// `model` is the user's generation model: it only picks the provider to
// warm up for the generation that usually follows.
template <ExtractionKind K>
rt::Task<Extracted<RecordOf<K>>> run_command(Source source, std::string input, std::string model,
                                             std::string language, std::string mode,
                                             const http::Endpoints& endpoints) {
    // The user's model plays no part in this choice. For kinds other than Problem the mode arrives
    // empty and is not looked at.
    std::string extraction_model = choose_extraction_model(models::get_models_config().defaults, K, mode);
    // Key look-up may read the credential files: keep it off the workers.
    auto resolve = [&] {
        auto key = models::resolve_key(models::provider_of(extraction_model));
        // Without a key the command ends with an error, so there is no connection to prepare.
        if (key) warmup::maybe_warmup_generation_connection(extraction_model, model, endpoints);
        return key;
    };
    auto key = co_await rt::offload(resolve);
    if (!key) co_return std::unexpected(std::move(key.error()));
    // The operation takes the endpoints by value and so has its own copy from here on. Until this
    // line, across the key look-up, the caller's object is still being read.
    co_return co_await run_operation<K>(source, std::move(*key), std::move(input), std::move(extraction_model),
                                        std::move(language), std::move(mode), endpoints);
}

}  // namespace

// Optional entries are tried from the specific to the general, and each chain ends in a mode entry
// that is read without a check. With coding_extraction absent and extraction set, mode "coding"
// gives extraction's primary. The comparison is exact, so "System-Design" also takes the coding
// chain.
std::string choose_extraction_model(const models::SmartDefaults& d, ExtractionKind kind, std::string_view mode) {
    switch (kind) {
        case ExtractionKind::Problem:
            if (mode == "system-design")
                return d.design_extraction ? d.design_extraction->primary : d.system_design_mode.primary;
            if (d.coding_extraction) return d.coding_extraction->primary;
            if (d.extraction) return d.extraction->primary;
            return d.coding_mode.primary;
        case ExtractionKind::Debug:
            return d.coding_mode.primary;
        case ExtractionKind::DesignEnhance:
            return d.system_design_mode.primary;
    }
    // Reached only by a value outside the three cases. The switch has no default label, which lets
    // compilers warn when a new kind is not handled.
    return d.coding_mode.primary;
}

// ---------------------------------------------------------------- operations

rt::Task<Extracted<ProblemExtraction>> extract_problem_from_image(std::string key, std::string image,
                                                                  std::string model, std::string language,
                                                                  std::string mode, http::Endpoints e) {
    // This is a plain function, not a coroutine: it returns the task of run_operation, whose frame
    // owns the moved strings. The same goes for the other five operations.
    return run_operation<ExtractionKind::Problem>(Source::Screenshot, std::move(key), std::move(image),
                                                  std::move(model), std::move(language), std::move(mode),
                                                  std::move(e));
}

rt::Task<Extracted<ProblemExtraction>> extract_problem_from_text(std::string key, std::string text, std::string model,
                                                                 std::string language, std::string mode,
                                                                 http::Endpoints e) {
    // Source::Text is what turns on the byte limit: 51200 bytes pass and 51201 are refused. The
    // image form skips that check.
    return run_operation<ExtractionKind::Problem>(Source::Text, std::move(key), std::move(text), std::move(model),
                                                  std::move(language), std::move(mode), std::move(e));
}

rt::Task<Extracted<DebugExtraction>> extract_debug_from_image(std::string key, std::string image, std::string model,
                                                              std::string language, http::Endpoints e) {
    // The empty braces become an empty mode string, as debug extraction has no mode.
    return run_operation<ExtractionKind::Debug>(Source::Screenshot, std::move(key), std::move(image),
                                                std::move(model), std::move(language), {}, std::move(e));
}

rt::Task<Extracted<DebugExtraction>> extract_debug_from_text(std::string key, std::string text, std::string model,
                                                             std::string language, http::Endpoints e) {
    // A text of 60000 bytes is refused here as "Text too large (60000 bytes)", since the subject
    // follows the kind.
    return run_operation<ExtractionKind::Debug>(Source::Text, std::move(key), std::move(text), std::move(model),
                                                std::move(language), {}, std::move(e));
}

rt::Task<Extracted<DesignEnhanceExtraction>> extract_design_enhance_from_image(std::string key, std::string image,
                                                                               std::string model,
                                                                               std::string language,
                                                                               http::Endpoints e) {
    return run_operation<ExtractionKind::DesignEnhance>(Source::Screenshot, std::move(key), std::move(image),
                                                        std::move(model), std::move(language), {}, std::move(e));
}

rt::Task<Extracted<DesignEnhanceExtraction>> extract_design_enhance_from_text(std::string key, std::string text,
                                                                              std::string model,
                                                                              std::string language,
                                                                              http::Endpoints e) {
    return run_operation<ExtractionKind::DesignEnhance>(Source::Text, std::move(key), std::move(text),
                                                        std::move(model), std::move(language), {}, std::move(e));
}

// ---------------------------------------------------------------- commands

namespace commands {

// The branches must be `if constexpr`: the one not taken is discarded, so it may name a field the
// argument record lacks. For Debug from a screenshot, `a` is an ImageInputArgs with neither text
// nor mode, and only image_data is read.
template <ExtractionKind K, Source S>
rt::Task<Extracted<RecordOf<K>>> extract(CommandArgs<K, S> a, const http::Endpoints& e) {
    std::string input, mode;
    if constexpr (S == Source::Screenshot) input = std::move(a.image_data);
    else input = std::move(a.text);
    if constexpr (K == ExtractionKind::Problem) mode = std::move(a.mode);
    // `a` ends with this call, so its strings are moved into the task. `e` stays a reference
    // inside that task.
    return run_command<K>(S, std::move(input), std::move(a.model), std::move(a.language), std::move(mode), e);
}

// The template's body is in this source file, so callers elsewhere link only against the pairs
// instantiated here; a new kind or source needs its own line. The argument type written out must
// be the one CommandArgs yields for the pair, or the line matches no template.
template rt::Task<Extracted<ProblemExtraction>> extract<ExtractionKind::Problem, Source::Screenshot>(
    ImageExtractionArgs, const http::Endpoints&);
template rt::Task<Extracted<ProblemExtraction>> extract<ExtractionKind::Problem, Source::Text>(TextExtractionArgs,
                                                                                                const http::Endpoints&);
template rt::Task<Extracted<DebugExtraction>> extract<ExtractionKind::Debug, Source::Screenshot>(
    ImageInputArgs, const http::Endpoints&);
template rt::Task<Extracted<DebugExtraction>> extract<ExtractionKind::Debug, Source::Text>(TextInputArgs,
                                                                                            const http::Endpoints&);
template rt::Task<Extracted<DesignEnhanceExtraction>> extract<ExtractionKind::DesignEnhance, Source::Screenshot>(
    ImageInputArgs, const http::Endpoints&);
template rt::Task<Extracted<DesignEnhanceExtraction>> extract<ExtractionKind::DesignEnhance, Source::Text>(
    TextInputArgs, const http::Endpoints&);

}  // namespace commands
}  // namespace extraction
