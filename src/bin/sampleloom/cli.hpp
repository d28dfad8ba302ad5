// The command line of sampleloom and the API keys it takes from the
// environment.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace sampleloom {

struct CliArgs {
    std::filesystem::path manifest;  // the demo problem list
    std::filesystem::path output;    // holds coding/ and system-design/
    std::optional<std::string> mode;  // "coding" or "design" select one part
    uint64_t concurrency = 4;
    bool dry_run = false;

    // Both paths under the package directory recorded at build time.
    static CliArgs defaults();
};

// What a walk over the arguments ends with when it does not give CliArgs:
// the text to print (the usage text, or one error line) and the status.
struct ParseExit {
    int status = 0;
    std::string message;
};

// The eight lines printed for -h / --help.
std::string_view usage_text();

// Walks the arguments (the program name left out) from left to right; the
// first help option or wrong argument decides.
std::variant<CliArgs, ParseExit> parse_arguments(std::span<const std::string_view> args);

// parse_arguments over the process's arguments; prints and ends the process
// for help (status 0) and for a wrong argument (status 1).
CliArgs parse_args(int argc, char** argv);

// The provider's key for a model id: ANTHROPIC_API_KEY for ids beginning
// "claude-", OPENAI_API_KEY for every other id; taken as it stands, an
// empty value included. Error: "{VARIABLE} not set in environment".
std::expected<std::string, std::string> resolve_api_key(std::string_view model);

}  // namespace sampleloom
