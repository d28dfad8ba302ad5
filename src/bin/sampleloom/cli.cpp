/*
 * Turns the process arguments into run settings and looks up the key for a model. The walk over
 * the arguments has no side effects and returns either settings or a text with a status; the
 * wrapper around it does the printing and ends the process. Settings start from the defaults, so
 * an option that is not given keeps its default value, and a repeated one takes the last value.
 */
#include "bin/sampleloom/cli.hpp"

#include <charconv>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "bin/sampleloom/console.hpp"
#include "util/text.hpp"

#ifndef TALLOWMERE_PACKAGE_DIR
#error "TALLOWMERE_PACKAGE_DIR must be set by the build"
#endif

namespace sampleloom {

namespace {

// "+8", "008", "18446744073709551615"; no sign but one leading "+", digits
// only, at most 2^64 - 1. Zero would leave the run without a permit.
std::optional<uint64_t> read_concurrency(std::string_view text) {
    // At most one plus is dropped: "++8" still holds a plus and fails the digit check below.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // With digits only, from_chars can fail just by overflow, as for "18446744073709551616". "000"
    // parses to 0 and is refused here.
    if (ec != std::errc{} || end != text.data() + text.size() || value == 0) return std::nullopt;
    return value;
}

}  // namespace

CliArgs CliArgs::defaults() {
    // Fixed when the program is built, so the defaults do not depend on the working directory.
    const std::filesystem::path package_dir = TALLOWMERE_PACKAGE_DIR;
    CliArgs args;
    args.manifest = package_dir / "demo_problems.yaml";
    // the repository root is the package: its public/ is the folder the UI embeds
    args.output = package_dir / "public/demo";
    return args;
}

std::string_view usage_text() {
    return "Usage: sampleloom [OPTIONS]\n"
           "\n"
           "Options:\n"
           "  --mode <coding|design>  Generate only one mode\n"
           "  --dry-run               Show what would be generated\n"
           "  --concurrency, -j <N>   Max parallel LLM calls (default: 4)\n"
           "  --manifest <path>        Path to demo_problems.yaml\n"
           "  --output <path>          Output directory (default: public/demo)\n";
}

std::variant<CliArgs, ParseExit> parse_arguments(std::span<const std::string_view> args) {
    CliArgs out = CliArgs::defaults();
    for (size_t k = 0; k < args.size(); ++k) {
        const std::string_view arg = args[k];
        if (arg == "-h" || arg == "--help") return ParseExit{0, std::string(usage_text())};
        if (arg == "--dry-run") {
            out.dry_run = true;
            continue;
        }
        const bool takes_value =
            arg == "--mode" || arg == "--manifest" || arg == "--output" || arg == "--concurrency" || arg == "-j";
        // Unknown names are refused before a value is looked for, so they are an error even as the
        // last argument.
        if (!takes_value) return ParseExit{1, fmt::format("Unknown argument: {}\n", arg)};
        // an option with nothing after it is ignored
        if (k + 1 == args.size()) break;
        // The next argument is taken whatever it looks like: "--mode --dry-run" sets the mode to
        // "--dry-run" and leaves dry_run false. The increment keeps the loop from reading the
        // value as an option.
        const std::string_view value = args[++k];
        if (arg == "--mode") out.mode = std::string(value);
        else if (arg == "--manifest") out.manifest = std::filesystem::path(value);
        else if (arg == "--output") out.output = std::filesystem::path(value);
        else if (auto n = read_concurrency(value)) out.concurrency = *n;
        else return ParseExit{1, fmt::format("Invalid concurrency value: {}\n", value)};
    }
    return out;
}

CliArgs parse_args(int argc, char** argv) {
    std::vector<std::string_view> args;
    // Starts at 1 to leave out the program name. The views point into argv, which lasts as long as
    // the process.
    for (int k = 1; k < argc; ++k) args.emplace_back(argv[k]);
    auto outcome = parse_arguments(args);
    if (auto* exit = std::get_if<ParseExit>(&outcome)) {
        print_text(exit->message);
        // Does not return, so the std::get below is reached only when the outcome holds CliArgs.
        exit_process(exit->status);
    }
    return std::get<CliArgs>(std::move(outcome));
}

std::expected<std::string, std::string> resolve_api_key(std::string_view model) {
    const char* variable = model.starts_with("claude-") ? "ANTHROPIC_API_KEY" : "OPENAI_API_KEY";
    const char* value = std::getenv(variable);
    // A value that is not valid UTF-8 gives the same error as a variable that is not set.
    if (value == nullptr || !util::utf8_valid(value)) return std::unexpected(fmt::format("{} not set in environment", variable));
    return std::string(value);
}

}  // namespace sampleloom
