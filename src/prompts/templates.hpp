// The sixteen prompt templates compiled into the program, each parsed once on
// first use and shared read-only for the rest of the process.
#pragma once

#include <atomic>
#include <mutex>
#include <string_view>

#include "prompts/template.hpp"

namespace prompts {

// A template parsed from compiled-in text on first access. Several threads
// may touch it at once: one parses, the others wait. A text that does not
// parse stops the process ("Failed to parse <path>: <error>"): the texts are
// part of the program, so this is a build fault, not a user error.
class LazyTemplate {
public:
    // `path` names the file below the prompts directory; `text` must outlive
    // the object (the compiled-in constants do).
    constexpr LazyTemplate(std::string_view path, const std::string_view& text) : path_(path), text_(&text) {}
    LazyTemplate(const LazyTemplate&) = delete;
    LazyTemplate& operator=(const LazyTemplate&) = delete;

    const PromptTemplate& get() const;
    const PromptTemplate& operator*() const { return get(); }
    const PromptTemplate* operator->() const { return &get(); }

    std::string_view path() const { return path_; }
    // The compiled-in TOML text.
    std::string_view text() const { return *text_; }

private:
    std::string_view path_;
    const std::string_view* text_;
    mutable std::once_flag once_;
    // Never freed: the template lives until exit, and threads still running
    // at exit may read it.
    mutable std::atomic<const PromptTemplate*> value_{nullptr};
};

extern constinit const LazyTemplate CODING_EXTRACT_IMAGE;
extern constinit const LazyTemplate CODING_EXTRACT_TEXT;
extern constinit const LazyTemplate CODING_DEBUG_EXTRACT_IMAGE;
extern constinit const LazyTemplate CODING_DEBUG_EXTRACT_TEXT;
extern constinit const LazyTemplate CODING_GENERATE;
extern constinit const LazyTemplate CODING_GENERATE_CLEAN;
extern constinit const LazyTemplate CODING_GENERATE_EXPLANATORY;
extern constinit const LazyTemplate CODING_DEBUG;
extern constinit const LazyTemplate DESIGN_EXTRACT_IMAGE;
extern constinit const LazyTemplate DESIGN_EXTRACT_TEXT;
extern constinit const LazyTemplate DESIGN_ENHANCE_EXTRACT_IMAGE;
extern constinit const LazyTemplate DESIGN_ENHANCE_EXTRACT_TEXT;
extern constinit const LazyTemplate DESIGN_GENERATE;
extern constinit const LazyTemplate DESIGN_GENERATE_CONCISE;
extern constinit const LazyTemplate DESIGN_GENERATE_EXPLANATORY;
extern constinit const LazyTemplate DESIGN_ENHANCE;

}  // namespace prompts
