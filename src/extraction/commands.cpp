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

// Every worker seen through one signature; the debug and design-enhance
// workers ignore the mode.
template <class R>
using WorkerFn = rt::Task<Extracted<R>> (*)(std::string api_key, std::string input, std::string model,
                                           std::string language, std::string mode, http::Endpoints endpoints);

template <class R>
struct Operation {
    ExtractionKind kind;
    std::string_view label;         // names the model in the fallback log line
    std::string_view text_subject;  // what the size message calls a text; empty for screenshots
    WorkerFn<R> claude;
    WorkerFn<R> openai;

    WorkerFn<R> worker_for(std::string_view model) const {
        return models::provider_of(model) == models::Provider::Anthropic ? claude : openai;
    }
};

template <class R>
rt::Task<Extracted<R>> run_operation(Operation<R> op, std::string api_key, std::string input, std::string model,
                                     std::string language, std::string mode, http::Endpoints endpoints) {
    // Before the rate limit: a refused text does not start a new window.
    if (!op.text_subject.empty() && input.size() > kMaxTextBytes)
        co_return std::unexpected(fmt::format("{} too large ({} bytes). Maximum allowed: {} bytes (50KB)",
                                              op.text_subject, input.size(), kMaxTextBytes));
    if (auto allowed = check_rate_limit(); !allowed) co_return std::unexpected(std::move(allowed.error()));

    auto first = co_await op.worker_for(model)(std::move(api_key), input, model, language, mode, endpoints);
    if (first || !models::is_retryable_error(first.error())) co_return first;

    auto fallback = models::get_fallback_model(model);
    if (!fallback) co_return first;
    // (named: see rt::offload on lambdas inside co_await)
    auto look_up = [id = *fallback] { return models::get_api_key_for_model(id); };
    auto fallback_key = co_await rt::offload(std::move(look_up));
    if (!fallback_key) co_return first;

    logx::warn(kLog, "Primary {} model '{}' failed ({}), falling back to '{}'", op.label, model, first.error(),
               *fallback);
    // One attempt only: the fallback's own failure is the answer.
    co_return co_await op.worker_for(*fallback)(std::move(*fallback_key), std::move(input), *fallback,
                                                std::move(language), std::move(mode), std::move(endpoints));
}

// `model` is the user's generation model: it only picks the provider to
// warm up for the generation that usually follows.
template <class R>
rt::Task<Extracted<R>> run_command(Operation<R> op, std::string input, std::string model, std::string language,
                                   std::string mode, const http::Endpoints& endpoints) {
    std::string extraction_model = choose_extraction_model(models::get_models_config().defaults, op.kind, mode);
    // Key look-up may read the credential files: keep it off the workers.
    auto resolve = [&] {
        auto key = models::resolve_key(models::provider_of(extraction_model));
        if (key) warmup::maybe_warmup_generation_connection(extraction_model, model, endpoints);
        return key;
    };
    auto key = co_await rt::offload(resolve);
    if (!key) co_return std::unexpected(std::move(key.error()));
    co_return co_await run_operation(op, std::move(*key), std::move(input), std::move(extraction_model),
                                     std::move(language), std::move(mode), endpoints);
}

// ---------------------------------------------------------------- the six kinds

constexpr Operation<ProblemExtraction> kProblemImage{ExtractionKind::Problem, "extraction", "", &extract_with_claude,
                                                 &extract_with_openai};
constexpr Operation<ProblemExtraction> kProblemText{ExtractionKind::Problem, "extraction", "Clipboard text",
                                                &extract_text_with_claude, &extract_text_with_openai};

// Adapts a worker without a mode to the common signature.
template <class R, rt::Task<Extracted<R>> (*W)(std::string, std::string, std::string, std::string, http::Endpoints)>
rt::Task<Extracted<R>> without_mode(std::string key, std::string input, std::string model, std::string language,
                                    std::string, http::Endpoints endpoints) {
    return W(std::move(key), std::move(input), std::move(model), std::move(language), std::move(endpoints));
}

constexpr Operation<DebugExtraction> kDebugImage{ExtractionKind::Debug, "debug extraction", "",
                                             &without_mode<DebugExtraction, &extract_debug_with_claude>,
                                             &without_mode<DebugExtraction, &extract_debug_with_openai>};
constexpr Operation<DebugExtraction> kDebugText{ExtractionKind::Debug, "debug extraction", "Text",
                                            &without_mode<DebugExtraction, &extract_debug_text_with_claude>,
                                            &without_mode<DebugExtraction, &extract_debug_text_with_openai>};
constexpr Operation<DesignEnhanceExtraction> kEnhanceImage{
    ExtractionKind::DesignEnhance, "design enhance extraction", "",
    &without_mode<DesignEnhanceExtraction, &extract_design_enhance_with_claude>,
    &without_mode<DesignEnhanceExtraction, &extract_design_enhance_with_openai>};
constexpr Operation<DesignEnhanceExtraction> kEnhanceText{
    ExtractionKind::DesignEnhance, "design enhance extraction", "Text",
    &without_mode<DesignEnhanceExtraction, &extract_design_enhance_text_with_claude>,
    &without_mode<DesignEnhanceExtraction, &extract_design_enhance_text_with_openai>};

}  // namespace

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
    return d.coding_mode.primary;
}

// ---------------------------------------------------------------- operations

rt::Task<Extracted<ProblemExtraction>> extract_problem_from_image(std::string key, std::string image,
                                                                  std::string model, std::string language,
                                                                  std::string mode, http::Endpoints e) {
    return run_operation(kProblemImage, std::move(key), std::move(image), std::move(model), std::move(language),
                         std::move(mode), std::move(e));
}

rt::Task<Extracted<ProblemExtraction>> extract_problem_from_text(std::string key, std::string text, std::string model,
                                                                 std::string language, std::string mode,
                                                                 http::Endpoints e) {
    return run_operation(kProblemText, std::move(key), std::move(text), std::move(model), std::move(language),
                         std::move(mode), std::move(e));
}

rt::Task<Extracted<DebugExtraction>> extract_debug_from_image(std::string key, std::string image, std::string model,
                                                              std::string language, http::Endpoints e) {
    return run_operation(kDebugImage, std::move(key), std::move(image), std::move(model), std::move(language), {},
                         std::move(e));
}

rt::Task<Extracted<DebugExtraction>> extract_debug_from_text(std::string key, std::string text, std::string model,
                                                             std::string language, http::Endpoints e) {
    return run_operation(kDebugText, std::move(key), std::move(text), std::move(model), std::move(language), {},
                         std::move(e));
}

rt::Task<Extracted<DesignEnhanceExtraction>> extract_design_enhance_from_image(std::string key, std::string image,
                                                                               std::string model,
                                                                               std::string language,
                                                                               http::Endpoints e) {
    return run_operation(kEnhanceImage, std::move(key), std::move(image), std::move(model), std::move(language), {},
                         std::move(e));
}

rt::Task<Extracted<DesignEnhanceExtraction>> extract_design_enhance_from_text(std::string key, std::string text,
                                                                              std::string model,
                                                                              std::string language,
                                                                              http::Endpoints e) {
    return run_operation(kEnhanceText, std::move(key), std::move(text), std::move(model), std::move(language), {},
                         std::move(e));
}

// ---------------------------------------------------------------- commands

namespace commands {

rt::Task<Extracted<ProblemExtraction>> extract_problem(ImageExtractionArgs a, const http::Endpoints& e) {
    return run_command(kProblemImage, std::move(a.image_data), std::move(a.model), std::move(a.language),
                       std::move(a.mode), e);
}

rt::Task<Extracted<ProblemExtraction>> extract_problem_from_text(TextExtractionArgs a, const http::Endpoints& e) {
    return run_command(kProblemText, std::move(a.text), std::move(a.model), std::move(a.language), std::move(a.mode),
                       e);
}

rt::Task<Extracted<DebugExtraction>> extract_debug(ImageInputArgs a, const http::Endpoints& e) {
    return run_command(kDebugImage, std::move(a.image_data), std::move(a.model), std::move(a.language), {}, e);
}

rt::Task<Extracted<DebugExtraction>> extract_debug_from_text(TextInputArgs a, const http::Endpoints& e) {
    return run_command(kDebugText, std::move(a.text), std::move(a.model), std::move(a.language), {}, e);
}

rt::Task<Extracted<DesignEnhanceExtraction>> extract_design_enhance(ImageInputArgs a, const http::Endpoints& e) {
    return run_command(kEnhanceImage, std::move(a.image_data), std::move(a.model), std::move(a.language), {}, e);
}

rt::Task<Extracted<DesignEnhanceExtraction>> extract_design_enhance_from_text(TextInputArgs a,
                                                                              const http::Endpoints& e) {
    return run_command(kEnhanceText, std::move(a.text), std::move(a.model), std::move(a.language), {}, e);
}

}  // namespace commands
}  // namespace extraction
