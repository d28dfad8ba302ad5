// Generation runs of the test-endpoint variant against a loopback provider.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bin/sampleloom/output.hpp"
#include "codec/json.hpp"
#include "generation/prompts.hpp"
#include "generation/records.hpp"
#include "models/catalogue.hpp"
#include "program.hpp"
#include "support/missing_tool.hpp"

using namespace std::chrono_literals;
using sampleloom_test::DemoProvider;
using sampleloom_test::Finished;
using sampleloom_test::demo_list;

namespace {

#ifdef SAMPLELOOM_TEST_PROGRAM
const std::string kTestProgram = SAMPLELOOM_TEST_PROGRAM;
#else
const std::string kTestProgram;
#endif

std::string today_utc() {
    const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    return fmt::format("{:04}-{:02}-{:02}", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
}

std::vector<std::string> matching(const std::vector<std::string>& lines, const std::string& pattern) {
    std::vector<std::string> out;
    const std::regex re(pattern);
    for (const auto& l : lines)
        if (std::regex_match(l, re)) out.push_back(l);
    return out;
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The demo file a title's answer must give, byte for byte.
std::string expected_file(const std::string& title) {
    generation::GeneratedSolution g;
    const std::string answer = sampleloom_test::answer_for(title);
    if (title.starts_with("Coding")) g.solution = codec::from_json<generation::CodingSolution>(answer).value();
    else g.solution = codec::from_json<generation::SystemDesignSolution>(answer).value();
    return sampleloom::demo_file_text(g);
}

// The entry a demo file must have in its manifest, from its name.
sampleloom::DemoEntry expected_entry(const std::string& file) {
    static const std::regex name(R"(([cd])(\d+)\.(\w+)(?:\.(\w+))?\.json)");
    std::smatch m;
    EXPECT_TRUE(std::regex_match(file, m, name)) << file;
    sampleloom::DemoEntry e;
    e.id = m[1].str() + m[2].str();
    e.file = file;
    const bool coding = m[1] == "c";
    e.title = (coding ? "Coding " : "Design ") + m[2].str();
    e.description = coding ? "Problem " + m[2].str() + ", first line." : "Build " + m[2].str() + ".";
    e.verbosity = m[3];
    if (m[4].matched) e.level = m[4];
    return e;
}

class GenerationRun : public sampleloom_test::ProgramTest {
protected:
    void SetUp() override {
        if (kTestProgram.empty()) SKIP_WITHOUT_TOOL() << "built without TALLOWMERE_TEST_ENDPOINTS";
        ProgramTest::SetUp();
    }
    Finished run(const DemoProvider& provider, std::vector<std::string> args,
                 const std::string& program = kTestProgram) {
        return run_on_list(program, std::move(args), provider.env());
    }
    // The part's manifest, checked against the files beside it.
    void check_manifest(const std::string& part, const std::string& model, size_t count) {
        const std::filesystem::path dir = out / part;
        auto parsed = codec::parse_json(support::slurp(dir / "manifest.json"));
        ASSERT_TRUE(parsed) << parsed.error().display();
        sampleloom::OutputManifest expected{{today_utc(), model}, {}};
        std::vector<std::string> files;
        for (const auto& d : parsed->find("demos")->items) files.push_back(d.find("file")->text);
        EXPECT_TRUE(std::is_sorted(files.begin(), files.end()));
        EXPECT_EQ(files.size(), count);
        for (const auto& file : files) {
            expected.demos.push_back(expected_entry(file));
            EXPECT_EQ(support::slurp(dir / file), expected_file(expected.demos.back().title)) << file;
        }
        EXPECT_EQ(support::slurp(dir / "manifest.json"), sampleloom::manifest_text(expected));
    }
};

}  // namespace

TEST_F(GenerationRun, WritesEveryDemoAndBothManifestsWithinTheConcurrency) {
    support::put(list, demo_list(6, 24));
    DemoProvider provider(300ms);
    Finished f = run(provider, {"-j", "3"});
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(f.out, "");
    EXPECT_LE(provider.most->load(), 3);
    EXPECT_GE(provider.most->load(), 2);
    EXPECT_EQ(provider.server.request_count(), 30u);

    EXPECT_EQ(f.lines[0], "Concurrency: 3 parallel LLM calls");
    EXPECT_EQ(matching(f.lines, R"(  coding/c\d\.\w+\.json OK  \(TTFT \d+\.\d\ds, total \d+\.\ds\))").size(), 6u);
    EXPECT_EQ(matching(f.lines, R"(  system-design/d\d+\.\w+\.\w+\.json OK  \(TTFT \d+\.\d\ds, total \d+\.\ds\))")
                  .size(),
              24u);
    EXPECT_EQ(matching(f.lines, "  Wrote coding/manifest.json").size(), 1u);
    EXPECT_EQ(matching(f.lines, "  Wrote system-design/manifest.json").size(), 1u);
    EXPECT_EQ(matching(f.lines, "  Files generated:  30").size(), 1u);
    EXPECT_EQ(matching(f.lines, "  Failures:         0").size(), 1u);
    EXPECT_EQ(matching(f.lines, R"(  Wall clock time:  \d+\.\ds)").size(), 1u);
    EXPECT_EQ(matching(f.lines, R"(  Fastest: (coding|system-design)/.* \(\d+\.\ds\))").size(), 1u);
    EXPECT_EQ(f.lines.back(), std::string(60, '='));
    // the coding part ends (manifest written) before the first design demo
    auto wrote = std::find(f.lines.begin(), f.lines.end(), "  Wrote coding/manifest.json");
    auto design_header = std::find_if(f.lines.begin(), f.lines.end(),
                                      [](const std::string& l) { return l.starts_with("=== System Design"); });
    EXPECT_LT(wrote, design_header);

    const auto& defaults = models::get_models_config().defaults;
    check_manifest("coding", defaults.coding_mode.primary, 6);
    check_manifest("system-design", defaults.system_design_mode.primary, 24);
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"coding", "system-design"}));
    EXPECT_EQ(names_in(out / "coding").size(), 7u);  // nothing but demos and the manifest
}

// With one permit the calls run one after another in task order: two of
// each verbosity, clean first.
TEST_F(GenerationRun, OnePermitCallsTheModelInTaskOrder) {
    support::put(list, demo_list(6, 24));
    DemoProvider provider(250ms);
    Finished f = run(provider, {"--mode", "coding", "-j", "1"});
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(provider.most->load(), 1);

    std::vector<std::string> verbosities, titles;
    for (const auto& r : provider.server.requests()) {
        auto body = codec::parse_json(r.body).value();
        const std::string system = body.find("messages")->items.at(0).find("content")->text;
        for (const char* v : {"clean", "normal", "explanatory"})
            if (system == generation::Mode(generation::Mode::Coding).system_prompt("English", "Python", "", v).value())
                verbosities.push_back(v);
        titles.push_back(sampleloom_test::requested_title(r));
    }
    EXPECT_EQ(verbosities, (std::vector<std::string>{"clean", "clean", "normal", "normal", "explanatory", "explanatory"}));
    // the progress lines follow the same order
    auto ok = matching(f.lines, R"(  coding/.* OK  .*)");
    ASSERT_EQ(ok.size(), 6u);
    for (size_t k = 0; k < 6; ++k)
        EXPECT_TRUE(ok[k].starts_with("  coding/c" + titles[k].substr(7) + "." + verbosities[k] + ".json OK")) << ok[k];
    EXPECT_FALSE(std::filesystem::exists(out / "system-design"));
}

// A failed call and a failed write are listed at the end, the run goes on,
// the manifest lists only what was written, and the status is 1; a manifest
// that cannot be written is listed after the demos.
TEST_F(GenerationRun, FailuresAreListedAndTheRunGoesOn) {
    support::put(list, demo_list(6, 0));
    DemoProvider provider(100ms);
    provider.failing_titles = {"Coding 1"};
    for (const char* v : {"clean", "normal", "explanatory"})
        std::filesystem::create_directories(out / "coding" / fmt::format("c2.{}.json", v));
    Finished f = run(provider, {"--mode", "coding"});
    EXPECT_EQ(f.status, 1) << f.err;
    auto failed = matching(f.lines, R"(  coding/c1\.\w+\.json FAILED: .*)");
    ASSERT_EQ(failed.size(), 1u) << f.err;
    EXPECT_TRUE(failed[0].ends_with(" FAILED: OpenAI API error: API error: 400 Bad Request - refused Coding 1"))
        << failed[0];
    EXPECT_EQ(matching(f.lines, R"(  coding/c2\.\w+\.json OK  .*)").size(), 1u);
    EXPECT_EQ(matching(f.lines, R"(.*FAILED.*)").size(), 1u);
    EXPECT_EQ(matching(f.lines, "  Files generated:  5").size(), 1u);
    EXPECT_EQ(matching(f.lines, "  Failures:         2").size(), 1u);
    auto listed = std::find(f.lines.begin(), f.lines.end(), "2 failure(s):");
    ASSERT_NE(listed, f.lines.end()) << f.err;
    ASSERT_EQ(f.lines.end() - listed, 3);
    EXPECT_TRUE(std::regex_match(listed[1] + "\n" + listed[2],
                                 std::regex(R"(  1\. coding/c[12]\.\w+\.json: .*\n  2\. coding/c[12]\.\w+\.json: .*)")));
    const std::string unwritten = listed[1].find("/c2.") != std::string::npos ? listed[1] : listed[2];
    EXPECT_TRUE(std::regex_search(unwritten, std::regex(R"(: Failed to write .*/out/coding/c2\.\w+\.json: Is a directory \(os error 21\)$)")))
        << unwritten;
    check_manifest("coding", models::get_models_config().defaults.coding_mode.primary, 4);

    // now the manifest cannot be written either
    std::filesystem::remove(out / "coding" / "manifest.json");
    std::filesystem::create_directory(out / "coding" / "manifest.json");
    provider.failing_titles.clear();
    Finished m = run(provider, {"--mode", "coding"});
    EXPECT_EQ(m.status, 1);
    const std::string reason = "Failed to write " + (out / "coding" / "manifest.json").string() +
                               ": Is a directory (os error 21)";
    EXPECT_EQ(matching(m.lines, "Failed to write coding manifest: " + std::regex_replace(reason, std::regex(R"([().])"), R"(\$&)"))
                  .size(),
              1u)
        << m.err;
    EXPECT_EQ(m.lines.back(), "  2. coding/manifest.json: " + reason);
    // no temporary file is left anywhere
    for (const auto& name : names_in(out / "coding")) EXPECT_FALSE(name.starts_with(".")) << name;
}

// A killed run leaves a hidden, half-written temporary in the output
// folder: the next run removes it before its tasks start, even when it
// writes no file of that name (here every demo fails), while a temporary
// that a live writer holds stays.
TEST_F(GenerationRun, AKilledRunsTemporariesGoWithTheNextRun) {
    support::put(list, demo_list(6, 0));
    DemoProvider provider;
    for (int k = 0; k < 6; ++k) provider.failing_titles.push_back(fmt::format("Coding {}", k));
    const std::filesystem::path dir = out / "coding";
    support::put(dir / ".c0.clean.json.tmp-0123456789ab", std::string(4096, '{'));
    support::put(dir / ".retired.normal.json.tmp-abcdef012345", "{");
    support::put(dir / ".manifest.json.tmp-ffffffffffff", "{");
    support::put(dir / ".c1.normal.json.tmp-cccccccccccc", "{");
    int held = ::open((dir / ".c1.normal.json.tmp-cccccccccccc").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    Finished f = run(provider, {"--mode", "coding"});
    ::close(held);
    EXPECT_EQ(f.status, 1) << f.err;
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{".c1.normal.json.tmp-cccccccccccc", "manifest.json"}));
}

// Anthropic models (from a catalogue beside a copy of the program): the
// calls go to the Messages API; a design list of the wrong length stops the
// run after the coding part has written its files and manifest.
TEST_F(GenerationRun, AnthropicModelsAndAStopAfterTheCodingPart) {
    const std::filesystem::path bin = tmp.path / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(kTestProgram, bin / "sampleloom");
    std::string catalogue = support::slurp(std::filesystem::path(TALLOWMERE_SOURCE_DIR) / "models.yaml");
    catalogue = std::regex_replace(catalogue, std::regex(R"((coding_mode:\s*\n\s*primary:\s*)\S+)"), "$1claude-sonnet-4-5");
    support::put(bin / "models.yaml", catalogue);

    support::put(list, demo_list(6, 25));
    DemoProvider provider(50ms);
    Finished f = run(provider, {}, (bin / "sampleloom").string());
    EXPECT_EQ(f.status, 1) << f.err;
    EXPECT_EQ(f.lines.back(), "Need exactly 24 design problems (12 combos x 2 per combo), got 25");
    EXPECT_EQ(matching(f.lines, ".*GENERATION SUMMARY.*").size(), 0u);
    ASSERT_EQ(provider.server.request_count(), 6u);
    for (const auto& r : provider.server.requests()) {
        EXPECT_EQ(r.path, "/v1/messages");
        EXPECT_EQ(r.header("x-api-key"), "sk-ant-test");
    }
    check_manifest("coding", "claude-sonnet-4-5", 6);
    EXPECT_FALSE(std::filesystem::exists(out / "system-design"));
}
