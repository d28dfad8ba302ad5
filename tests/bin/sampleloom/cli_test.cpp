#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "bin/sampleloom/cli.hpp"

using sampleloom::CliArgs;
using sampleloom::ParseExit;

namespace {

std::variant<CliArgs, ParseExit> parse(std::vector<std::string_view> args) {
    return sampleloom::parse_arguments(args);
}

CliArgs parsed(std::vector<std::string_view> args) {
    auto out = parse(args);
    EXPECT_TRUE(std::holds_alternative<CliArgs>(out)) << std::get<ParseExit>(out).message;
    return std::holds_alternative<CliArgs>(out) ? std::get<CliArgs>(out) : CliArgs{};
}

// "<status> <message>" of an argument list that ends the process.
std::string exit_of(std::vector<std::string_view> args) {
    auto out = parse(args);
    if (!std::holds_alternative<ParseExit>(out)) return "<parsed>";
    const auto& e = std::get<ParseExit>(out);
    return std::to_string(e.status) + " " + e.message;
}

}  // namespace

TEST(ParseArgs, NoArgumentsGiveTheDefaultsUnderThePackageDirectory) {
    CliArgs a = parsed({});
    const std::string root = TALLOWMERE_SOURCE_DIR;
    EXPECT_EQ(a.manifest.string(), root + "/demo_problems.yaml");
    EXPECT_EQ(a.output.string(), root + "/public/demo");
    EXPECT_FALSE(a.mode);
    EXPECT_EQ(a.concurrency, 4u);
    EXPECT_FALSE(a.dry_run);
}

TEST(ParseArgs, ValueOptionsTakeTheNextArgumentWhateverItIs) {
    CliArgs a = parsed({"--mode", "--dry-run", "--output", "-h", "--manifest", "rel/list.yaml"});
    EXPECT_EQ(a.mode, "--dry-run");
    EXPECT_FALSE(a.dry_run);
    EXPECT_EQ(a.output.string(), "-h");
    EXPECT_EQ(a.manifest.string(), "rel/list.yaml");

    // the last value wins; --dry-run twice is once
    CliArgs b = parsed({"--mode", "coding", "-j", "2", "--dry-run", "--mode", "design", "--concurrency", "7",
                        "--dry-run"});
    EXPECT_EQ(b.mode, "design");
    EXPECT_EQ(b.concurrency, 7u);
    EXPECT_TRUE(b.dry_run);

    // a value option at the very end is ignored and keeps the earlier value
    EXPECT_EQ(parsed({"-j", "3", "-j"}).concurrency, 3u);
    EXPECT_EQ(parsed({"--output", "x", "--output"}).output.string(), "x");
    EXPECT_EQ(parsed({"--mode"}).mode, std::nullopt);
}

TEST(ParseArgs, ConcurrencyValues) {
    struct Case {
        std::string_view value;
        uint64_t expected;  // 0: refused
    } cases[] = {
        {"1", 1},
        {"+8", 8},
        {"008", 8},
        {"18446744073709551615", 18446744073709551615u},
        {"2305843009213693952", 2305843009213693952u},
        {"0", 0},
        {"+0", 0},
        {"000", 0},
        {"18446744073709551616", 0},
        {"-1", 0},
        {"+", 0},
        {"++4", 0},
        {"4x", 0},
        {"0x10", 0},
        {"4.0", 0},
        {"4 ", 0},
        {" 4", 0},
        {"", 0},
        {"\xd9\xa4", 0},  // ARABIC-INDIC DIGIT FOUR
    };
    for (const auto& c : cases) {
        for (std::string_view option : {"-j", "--concurrency"}) {
            if (c.expected) {
                EXPECT_EQ(parsed({option, c.value}).concurrency, c.expected) << c.value;
            } else {
                EXPECT_EQ(exit_of({option, c.value}), "1 Invalid concurrency value: " + std::string(c.value) + "\n")
                    << c.value;
            }
        }
    }
}

TEST(ParseArgs, TheFirstHelpOrWrongArgumentDecides) {
    const std::string usage = "0 " + std::string(sampleloom::usage_text());
    struct Case {
        std::vector<std::string_view> args;
        std::string expected;
    } cases[] = {
        {{"-h"}, usage},
        {{"--help", "--bogus"}, usage},
        {{"--dry-run", "-h", "-j", "abc"}, usage},
        {{"-j", "abc", "-h"}, "1 Invalid concurrency value: abc\n"},
        {{"--bogus", "-h"}, "1 Unknown argument: --bogus\n"},
        {{"--concurrency=4"}, "1 Unknown argument: --concurrency=4\n"},
        {{"-J", "2"}, "1 Unknown argument: -J\n"},
        {{"--Help"}, "1 Unknown argument: --Help\n"},
        {{"-"}, "1 Unknown argument: -\n"},
        {{"--"}, "1 Unknown argument: --\n"},
        {{"coding"}, "1 Unknown argument: coding\n"},
        {{"-hj"}, "1 Unknown argument: -hj\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(exit_of(c.args), c.expected) << c.args.front();
}

TEST(ParseArgs, UsageTextLinesUpItsDescriptions) {
    EXPECT_EQ(sampleloom::usage_text(),
              "Usage: sampleloom [OPTIONS]\n"
              "\n"
              "Options:\n"
              "  --mode <coding|design>  Generate only one mode\n"
              "  --dry-run               Show what would be generated\n"
              "  --concurrency, -j <N>   Max parallel LLM calls (default: 4)\n"
              "  --manifest <path>        Path to demo_problems.yaml\n"
              "  --output <path>          Output directory (default: public/demo)\n");
}

TEST(ResolveApiKey, PicksTheVariableByTheModelsPrefix) {
    ::setenv("ANTHROPIC_API_KEY", "ant-key ", 1);
    ::setenv("OPENAI_API_KEY", "", 1);
    EXPECT_EQ(sampleloom::resolve_api_key("claude-sonnet-4-5"), "ant-key ");
    for (std::string_view model : {"gpt-4.1-nano", "claude", "Claude-sonnet", "claudesonnet"})
        EXPECT_EQ(sampleloom::resolve_api_key(model), "") << model;

    ::unsetenv("ANTHROPIC_API_KEY");
    ::setenv("OPENAI_API_KEY", "sk-\xff", 1);
    EXPECT_EQ(sampleloom::resolve_api_key("claude-x").error(), "ANTHROPIC_API_KEY not set in environment");
    EXPECT_EQ(sampleloom::resolve_api_key("gpt-5").error(), "OPENAI_API_KEY not set in environment");
    ::unsetenv("OPENAI_API_KEY");
}
