// The six extraction commands and the operations behind them.
//
// A command picks the extraction model from the catalogue's defaults (the
// user's selected model only decides which provider's connection is warmed
// up for the generation that usually follows), resolves the key of that
// model's provider and calls its operation. An operation checks the text
// size, applies the shared two-second rate limit, calls the worker of the
// model's provider and, on an error the catalogue calls retryable, tries the
// model's fallback once with that model's own key.
//
// All are coroutines on the run time (rt::Task); every failure is one
// English text for the page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "codec/record.hpp"
#include "extraction/workers.hpp"

namespace models {
struct SmartDefaults;
}

namespace extraction {

inline constexpr std::string_view kLog = "tallowmere::extraction";

// Longest text the text operations take, in bytes of UTF-8.
inline constexpr size_t kMaxTextBytes = 51200;

// The catalogue model that extracts a record of `kind`. Problems: mode
// "system-design" (exactly) takes design_extraction, else
// system_design_mode; any other mode coding_extraction, else extraction,
// else coding_mode. Debug: coding_mode. Design enhance: system_design_mode.
std::string choose_extraction_model(const models::SmartDefaults& defaults, ExtractionKind kind,
                                    std::string_view mode = {});

// ---------------------------------------------------------------- operations
// `model` is the extraction model; the key is its provider's.

rt::Task<Extracted<ProblemExtraction>> extract_problem_from_image(std::string api_key, std::string image_data,
                                                                  std::string model, std::string language,
                                                                  std::string mode, http::Endpoints endpoints);
// "Clipboard text too large ({} bytes). Maximum allowed: 51200 bytes (50KB)"
rt::Task<Extracted<ProblemExtraction>> extract_problem_from_text(std::string api_key, std::string text,
                                                                 std::string model, std::string language,
                                                                 std::string mode, http::Endpoints endpoints);
rt::Task<Extracted<DebugExtraction>> extract_debug_from_image(std::string api_key, std::string image_data,
                                                              std::string model, std::string language,
                                                              http::Endpoints endpoints);
// "Text too large ({} bytes). Maximum allowed: 51200 bytes (50KB)"
rt::Task<Extracted<DebugExtraction>> extract_debug_from_text(std::string api_key, std::string text,
                                                             std::string model, std::string language,
                                                             http::Endpoints endpoints);
rt::Task<Extracted<DesignEnhanceExtraction>> extract_design_enhance_from_image(std::string api_key,
                                                                               std::string image_data,
                                                                               std::string model,
                                                                               std::string language,
                                                                               http::Endpoints endpoints);
rt::Task<Extracted<DesignEnhanceExtraction>> extract_design_enhance_from_text(std::string api_key, std::string text,
                                                                              std::string model,
                                                                              std::string language,
                                                                              http::Endpoints endpoints);

// ---------------------------------------------------------------- commands

// `extract_problem`: imageData, model, language, mode.
struct ImageExtractionArgs {
    std::string image_data;  // base64, bare (PNG) or as a data URL
    std::string model;       // the user's generation model: warm-up only
    std::string language;
    std::string mode;
};

// `extract_problem_from_text`: text, model, language, mode.
struct TextExtractionArgs {
    std::string text;
    std::string model;
    std::string language;
    std::string mode;
};

// `extract_debug` and `extract_design_enhance`: imageData, model, language.
struct ImageInputArgs {
    std::string image_data;
    std::string model;
    std::string language;
};

// `extract_debug_from_text` and `extract_design_enhance_from_text`: text,
// model, language.
struct TextInputArgs {
    std::string text;
    std::string model;
    std::string language;
};

// The argument record of the command of kind K read from source S.
template <ExtractionKind K, Source S>
using CommandArgs =
    std::conditional_t<K == ExtractionKind::Problem,
                       std::conditional_t<S == Source::Screenshot, ImageExtractionArgs, TextExtractionArgs>,
                       std::conditional_t<S == Source::Screenshot, ImageInputArgs, TextInputArgs>>;

// The page's commands, one a kind and source (in namespace
// extraction::commands: the operations above are extract_* too). The
// endpoints must outlive the task. The command table reads the arguments
// (codec::read_args, in the order of the records above) and writes the
// record as the answer (codec::to_json). Made for the six pairs only.
namespace commands {

template <ExtractionKind K, Source S>
rt::Task<Extracted<RecordOf<K>>> extract(CommandArgs<K, S> args, const http::Endpoints& endpoints);

}  // namespace commands
}  // namespace extraction

template <>
struct codec::Describe<extraction::ImageExtractionArgs> {
    using T = extraction::ImageExtractionArgs;
    static constexpr std::string_view name = "ImageExtractionArgs";
    static auto fields() {
        return std::tuple{req("imageData", &T::image_data), req("model", &T::model), req("language", &T::language),
                          req("mode", &T::mode)};
    }
};

template <>
struct codec::Describe<extraction::TextExtractionArgs> {
    using T = extraction::TextExtractionArgs;
    static constexpr std::string_view name = "TextExtractionArgs";
    static auto fields() {
        return std::tuple{req("text", &T::text), req("model", &T::model), req("language", &T::language),
                          req("mode", &T::mode)};
    }
};

template <>
struct codec::Describe<extraction::ImageInputArgs> {
    using T = extraction::ImageInputArgs;
    static constexpr std::string_view name = "ImageInputArgs";
    static auto fields() {
        return std::tuple{req("imageData", &T::image_data), req("model", &T::model), req("language", &T::language)};
    }
};

template <>
struct codec::Describe<extraction::TextInputArgs> {
    using T = extraction::TextInputArgs;
    static constexpr std::string_view name = "TextInputArgs";
    static auto fields() {
        return std::tuple{req("text", &T::text), req("model", &T::model), req("language", &T::language)};
    }
};
