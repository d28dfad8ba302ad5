/*
 * Defines the prompt templates and the parse-once access behind them. Each constant pairs a path
 * with the address of a compiled-in TOML text, and nothing is parsed until get() is first called
 * on it, directly or through the * and -> operators. That call parses the text and publishes the
 * result through an atomic pointer; later calls only load the pointer. Each constant has its own
 * flag and pointer, so parsing one does not block users of another.
 */
#include "prompts/templates.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace prompts::embedded {
// A const at namespace scope has internal linkage by default; extern lets these names link to
// definitions in another translation unit.
extern const std::string_view coding_extract_image;
extern const std::string_view coding_extract_text;
extern const std::string_view coding_debug_extract_image;
extern const std::string_view coding_debug_extract_text;
extern const std::string_view coding_generate;
extern const std::string_view coding_generate_clean;
extern const std::string_view coding_generate_explanatory;
extern const std::string_view coding_debug;
extern const std::string_view design_extract_image;
extern const std::string_view design_extract_text;
extern const std::string_view design_enhance_extract_image;
extern const std::string_view design_enhance_extract_text;
extern const std::string_view design_generate;
extern const std::string_view design_generate_concise;
extern const std::string_view design_generate_explanatory;
extern const std::string_view design_enhance;
}  // namespace prompts::embedded

namespace prompts {

const PromptTemplate& LazyTemplate::get() const {
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the fully built template.
    if (const PromptTemplate* p = value_.load(std::memory_order_acquire)) return *p;
    // An exception leaving the lambda, such as bad_alloc, leaves once_ unset, so the next caller
    // tries again.
    std::call_once(once_, [this] {
        auto parsed = PromptTemplate::from_toml(*text_);
        if (!parsed) {
            fmt::print(stderr, "Failed to parse {}: {}\n", path_, parsed.error().debug());
            std::fflush(stderr);
            std::abort();
        }
        value_.store(new PromptTemplate(std::move(*parsed)), std::memory_order_release);
    });
    // Not null here: call_once returns only after some thread has finished the store.
    return *value_.load(std::memory_order_acquire);
}

// constinit rejects an initialiser that needs run-time code, so these objects are ready before
// dynamic initialisation begins. This works because the constructor takes only the address of the
// text and does not read it. The path is a label that get() prints on failure, here "Failed to
// parse coding/extract_image.toml: ...", so keep it in step with the text.
constinit const LazyTemplate CODING_EXTRACT_IMAGE{"coding/extract_image.toml", embedded::coding_extract_image};
constinit const LazyTemplate CODING_EXTRACT_TEXT{"coding/extract_text.toml", embedded::coding_extract_text};
constinit const LazyTemplate CODING_DEBUG_EXTRACT_IMAGE{"coding/debug_extract_image.toml",
                                                        embedded::coding_debug_extract_image};
constinit const LazyTemplate CODING_DEBUG_EXTRACT_TEXT{"coding/debug_extract_text.toml",
                                                       embedded::coding_debug_extract_text};
constinit const LazyTemplate CODING_GENERATE{"coding/generate.toml", embedded::coding_generate};
constinit const LazyTemplate CODING_GENERATE_CLEAN{"coding/generate_clean.toml", embedded::coding_generate_clean};
constinit const LazyTemplate CODING_GENERATE_EXPLANATORY{"coding/generate_explanatory.toml",
                                                         embedded::coding_generate_explanatory};
constinit const LazyTemplate CODING_DEBUG{"coding/debug.toml", embedded::coding_debug};
constinit const LazyTemplate DESIGN_EXTRACT_IMAGE{"design/extract_image.toml", embedded::design_extract_image};
constinit const LazyTemplate DESIGN_EXTRACT_TEXT{"design/extract_text.toml", embedded::design_extract_text};
constinit const LazyTemplate DESIGN_ENHANCE_EXTRACT_IMAGE{"design/enhance_extract_image.toml",
                                                          embedded::design_enhance_extract_image};
constinit const LazyTemplate DESIGN_ENHANCE_EXTRACT_TEXT{"design/enhance_extract_text.toml",
                                                         embedded::design_enhance_extract_text};
constinit const LazyTemplate DESIGN_GENERATE{"design/generate.toml", embedded::design_generate};
constinit const LazyTemplate DESIGN_GENERATE_CONCISE{"design/generate_concise.toml", embedded::design_generate_concise};
constinit const LazyTemplate DESIGN_GENERATE_EXPLANATORY{"design/generate_explanatory.toml",
                                                         embedded::design_generate_explanatory};
constinit const LazyTemplate DESIGN_ENHANCE{"design/enhance.toml", embedded::design_enhance};

}  // namespace prompts
