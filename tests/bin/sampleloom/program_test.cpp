// sampleloom as a whole process: dry runs with the shipped program (they
// send nothing), generation runs with the test-endpoint variant against a
// loopback provider.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "models/catalogue.hpp"
#include "program.hpp"

using namespace std::chrono_literals;
using sampleloom_test::Finished;
using sampleloom_test::demo_list;

namespace {

const std::string kProgram = SAMPLELOOM_PROGRAM;

const std::vector<std::string> kKeys = {"OPENAI_API_KEY=sk-test", "ANTHROPIC_API_KEY=sk-ant-test"};

std::string coding_model() { return models::get_models_config().defaults.coding_mode.primary; }
std::string design_model() { return models::get_models_config().defaults.system_design_mode.primary; }

class Program : public sampleloom_test::ProgramTest {
protected:
    Finished run(const std::string& program, std::vector<std::string> args, const std::vector<std::string>& env) {
        return run_on_list(program, std::move(args), env);
    }
};

}  // namespace

TEST_F(Program, DryRunPrintsThePlanOfBothPartsAndTouchesNothing) {
    support::put(list, demo_list(6, 24));
    Finished f = run(kProgram, {"--dry-run"}, kKeys);
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(f.out, "");
    ASSERT_EQ(f.lines.size(), 37u) << f.err;
    EXPECT_EQ(f.lines[0], "Concurrency: 4 parallel LLM calls");
    EXPECT_EQ(f.lines[1], "");
    EXPECT_EQ(f.lines[2], "=== Coding demos (6 problems, 3 combos x 2 per combo = 6 files) ===");
    EXPECT_EQ(f.lines[3], "Model: " + coding_model());
    EXPECT_EQ(f.lines[10], "");
    EXPECT_EQ(f.lines[11], "=== System Design demos (24 problems, 12 combos x 2 per combo = 24 files) ===");
    EXPECT_EQ(f.lines[12], "Model: " + design_model());

    const std::regex coding_line(R"(  Would generate: coding/(c\d+)\.(\w+)\.json)");
    std::vector<std::string> verbosities;
    std::set<std::string> ids;
    for (size_t k = 4; k < 10; ++k) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(f.lines[k], m, coding_line)) << f.lines[k];
        ids.insert(m[1]);
        verbosities.push_back(m[2]);
    }
    EXPECT_EQ(ids.size(), 6u);
    EXPECT_EQ(verbosities, (std::vector<std::string>{"clean", "clean", "normal", "normal", "explanatory", "explanatory"}));

    const std::regex design_line(R"(  Would generate: system-design/(d\d+)\.(\w+)\.(\w+)\.json)");
    std::vector<std::string> combos, expected;
    ids.clear();
    for (const char* v : {"concise", "normal", "explanatory"})
        for (const char* l : {"junior", "mid", "senior", "staff"})
            for (int twice = 0; twice < 2; ++twice) expected.push_back(std::string(v) + "/" + l);
    for (size_t k = 13; k < 37; ++k) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(f.lines[k], m, design_line)) << f.lines[k];
        ids.insert(m[1]);
        combos.push_back(m[2].str() + "/" + m[3].str());
    }
    EXPECT_EQ(ids.size(), 24u);
    EXPECT_EQ(combos, expected);
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Part selection, the checks before a part starts, and where each stops.
TEST_F(Program, DryRunSelectionAndChecks) {
    const std::string key_error = "Error: OPENAI_API_KEY not set in environment (needed for coding model '" +
                                  coding_model() + "')";
    struct Case {
        std::string list;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        std::vector<std::string> first_lines;  // the output begins with these
        size_t line_count;
    } cases[] = {
        // the coding list is never looked at for the design part alone
        {demo_list(5, 24), {"--mode", "design"}, kKeys, 0,
         {"Concurrency: 4 parallel LLM calls", "", "=== System Design demos (24 problems, 12 combos x 2 per combo = 24 files) ==="},
         28},
        // any other mode selects nothing and needs no key
        {demo_list(6, 24), {"--mode", "Coding"}, {}, 0, {"Concurrency: 4 parallel LLM calls"}, 1},
        {demo_list(5, 24), {"-j", "2"}, kKeys, 1,
         {"Concurrency: 2 parallel LLM calls", "Need exactly 6 coding problems (3 combos x 2 per combo), got 5"}, 2},
        {demo_list(6, 25), {}, kKeys, 1, {"Concurrency: 4 parallel LLM calls", ""}, 11},
        {demo_list(6, 24), {}, {"ANTHROPIC_API_KEY=x"}, 1, {key_error}, 1},
        // ids become file names: checked for the selected parts only
        {"coding:\n  - {id: a/b, title: t, description: d}\nsystem_design: []\n", {"--mode", "coding"}, kKeys, 1,
         {"Invalid problem id \"a/b\" in coding: use only ASCII letters, digits, '-' and '_'"}, 1},
        {"coding:\n  - {id: '', title: t, description: d}\nsystem_design: []\n", {"--mode", "coding"}, kKeys, 1,
         {"Invalid problem id \"\" in coding: use only ASCII letters, digits, '-' and '_'"}, 1},
        {demo_list(0, 2) + "  - {id: d0, title: again, description: x}\n", {}, kKeys, 1,
         {"Duplicate problem id \"d0\" in system_design: each id names its own demo files"}, 1},
        {"coding:\n  - {id: ../x, title: t, description: d}\n" + demo_list(0, 24).substr(std::string("coding: []\n").size()), {"--mode", "design"},
         kKeys, 0, {"Concurrency: 4 parallel LLM calls"}, 28},
        {"", {}, kKeys, 1, {"Failed to parse manifest: missing field `coding` at line 1 column 1"}, 1},
        {demo_list(6, 24), {"-j", "0"}, kKeys, 1, {"Invalid concurrency value: 0"}, 1},
    };
    for (const auto& c : cases) {
        support::put(list, c.list);
        std::vector<std::string> args = c.args;
        args.push_back("--dry-run");
        Finished f = run(kProgram, args, c.env);
        SCOPED_TRACE(c.list.substr(0, 60));
        EXPECT_EQ(f.status, c.status) << f.err;
        ASSERT_GE(f.lines.size(), c.first_lines.size()) << f.err;
        EXPECT_EQ(std::vector<std::string>(f.lines.begin(), f.lines.begin() + c.first_lines.size()), c.first_lines);
        EXPECT_EQ(f.lines.size(), c.line_count) << f.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    support::put(list, demo_list(6, 25));
    Finished design25 = run(kProgram, {"--dry-run"}, kKeys);
    EXPECT_EQ(design25.lines.back(), "Need exactly 24 design problems (12 combos x 2 per combo), got 25");
}

TEST_F(Program, UnreadableListsStopTheRun) {
    Finished missing = run(kProgram, {}, kKeys);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Failed to read manifest at " + list.string() + ": No such file or directory (os error 2)\n");
    support::put(list, "coding: [] # \xff\nsystem_design: []\n");
    Finished binary = run(kProgram, {}, kKeys);
    EXPECT_EQ(binary.status, 1);
    EXPECT_EQ(binary.err, "Failed to read manifest at " + list.string() + ": stream did not contain valid UTF-8\n");

    Finished help = sampleloom_test::run_program(kProgram, {"--output", "x", "-h", "--bogus"}, {}, tmp.path / "scratch");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.err.starts_with("Usage: sampleloom [OPTIONS]\n\nOptions:\n")) << help.err;
}

// Under an address-space limit too small for all the run time's threads,
// the program ends at once with the run time's message and status 101:
// with a thread that cannot start, it never waits for those that did.
// Limits from too small to load the program up to enough for its help.
TEST_F(Program, UnderAMemoryLimitTheRunTimeFailsWith101AndNeverHangs) {
    size_t refused = 0, helped = 0;
    for (int kb = 20000; kb <= 200000; kb += 4000) {
        SCOPED_TRACE(kb);
        Finished f =
            sampleloom_test::run_program("/bin/sh", {"-c", fmt::format("ulimit -v {} && exec {} --help", kb, kProgram)},
                                         {}, tmp.path / "scratch", 5s);
        ASSERT_GE(f.status, 0) << "still running after 5 s";
        if (f.err.find("Failed building the Runtime") != std::string::npos) {
            ++refused;
            EXPECT_EQ(f.status, 101);
            EXPECT_EQ(f.err, "Failed building the Runtime: Resource temporarily unavailable\n");
        } else if (f.status == 0) {
            ++helped;
            EXPECT_TRUE(f.err.starts_with("Usage: sampleloom [OPTIONS]")) << f.err;
        }
    }
    EXPECT_GT(refused, 0u);
    EXPECT_GT(helped, 0u);
}

// The demo generator is a command-line tool: nothing of the desktop.
TEST(ProgramLinks, NoDesktopLibraries) {
    FILE* pipe = ::popen(("ldd " + kProgram).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string libraries;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) libraries.append(buf, n);
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_NE(libraries.find("libcurl"), std::string::npos) << libraries;
    for (const char* desktop : {"libgtk", "libwebkit", "libgdk", "libxcb", "libwayland"})
        EXPECT_EQ(libraries.find(desktop), std::string::npos) << desktop;
}
