#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bin/sampleloom/output.hpp"
#include "support/files.hpp"

using sampleloom::DemoEntry;
using sampleloom::OutputManifest;

namespace {

generation::GeneratedSolution clean_solution() {
    generation::CodingSolution s;
    s.code = "def f(a):\n\treturn \"x\\\\\" + '\x01' / \u00e9";
    s.complexity = {"O(n)", "one pass", "O(1)", "constant"};
    generation::GeneratedSolution g;
    g.solution = s;
    return g;
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(DemoFiles, SolutionFileIsPrettyJsonWithEveryFieldAndNoFinalLineFeed) {
    support::TempDir tmp;
    ASSERT_TRUE(sampleloom::write_demo_file(tmp.path, "two-sum.clean.json", clean_solution()));
    EXPECT_EQ(support::slurp(tmp.path / "two-sum.clean.json"),
              "{\n"
              "  \"type\": \"coding\",\n"
              "  \"code\": \"def f(a):\\n\\treturn \\\"x\\\\\\\\\\\" + '\\u0001' / \u00e9\",\n"
              "  \"complexity\": {\n"
              "    \"time\": \"O(n)\",\n"
              "    \"time_explanation\": \"one pass\",\n"
              "    \"space\": \"O(1)\",\n"
              "    \"space_explanation\": \"constant\"\n"
              "  },\n"
              "  \"edge_cases\": [],\n"
              "  \"assumptions\": [],\n"
              "  \"explanation\": []\n"
              "}");

    // replaced whole, not appended to
    generation::CodingSolution shorter;
    shorter.code = "x";
    generation::GeneratedSolution g;
    g.solution = shorter;
    ASSERT_TRUE(sampleloom::write_demo_file(tmp.path, "two-sum.clean.json", g));
    EXPECT_EQ(support::slurp(tmp.path / "two-sum.clean.json").back(), '}');
    EXPECT_EQ(support::slurp(tmp.path / "two-sum.clean.json").find("O(n)"), std::string::npos);
    EXPECT_EQ(names_in(tmp.path), std::vector<std::string>{"two-sum.clean.json"});
}

TEST(DemoFiles, ManifestListsEntriesInItsFieldOrderLevelOnlyForDesign) {
    support::TempDir tmp;
    OutputManifest m;
    m.generated_with = {"2025-01-31", "gpt-5.4"};
    m.demos.push_back({"a", "a.normal.json", "A", "First", "normal", std::nullopt});
    m.demos.push_back({"b", "b.concise.staff.json", "B", "", "concise", "staff"});
    ASSERT_TRUE(sampleloom::write_manifest(tmp.path, m));
    EXPECT_EQ(support::slurp(tmp.path / "manifest.json"),
              "{\n"
              "  \"generated_with\": {\n"
              "    \"date\": \"2025-01-31\",\n"
              "    \"model\": \"gpt-5.4\"\n"
              "  },\n"
              "  \"demos\": [\n"
              "    {\n"
              "      \"id\": \"a\",\n"
              "      \"file\": \"a.normal.json\",\n"
              "      \"title\": \"A\",\n"
              "      \"description\": \"First\",\n"
              "      \"verbosity\": \"normal\"\n"
              "    },\n"
              "    {\n"
              "      \"id\": \"b\",\n"
              "      \"file\": \"b.concise.staff.json\",\n"
              "      \"title\": \"B\",\n"
              "      \"description\": \"\",\n"
              "      \"verbosity\": \"concise\",\n"
              "      \"level\": \"staff\"\n"
              "    }\n"
              "  ]\n"
              "}");
    m.demos.clear();
    ASSERT_TRUE(sampleloom::write_manifest(tmp.path, m));
    EXPECT_TRUE(support::slurp(tmp.path / "manifest.json").ends_with("\"demos\": []\n}"));
}

// A write that cannot happen names the final path and leaves no temporary
// file behind (nor anything else).
TEST(DemoFiles, FailedWritesNameThePathAndLeaveNothing) {
    support::TempDir tmp;
    std::filesystem::create_directory(tmp.path / "x.clean.json");
    std::filesystem::create_directory(tmp.path / "manifest.json");
    auto demo = sampleloom::write_demo_file(tmp.path, "x.clean.json", clean_solution());
    ASSERT_FALSE(demo);
    EXPECT_EQ(demo.error(), "Failed to write " + (tmp.path / "x.clean.json").string() +
                                ": Is a directory (os error 21)");
    auto manifest = sampleloom::write_manifest(tmp.path, OutputManifest{});
    ASSERT_FALSE(manifest);
    EXPECT_TRUE(manifest.error().starts_with("Failed to write " + (tmp.path / "manifest.json").string() + ": "));
    EXPECT_EQ(names_in(tmp.path), (std::vector<std::string>{"manifest.json", "x.clean.json"}));

    auto missing = sampleloom::write_demo_file(tmp.path / "nope", "y.json", clean_solution());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Failed to write " + (tmp.path / "nope" / "y.json").string() +
                                   ": No such file or directory (os error 2)");
}

TEST(DemoFiles, DescriptionLine) {
    struct Case {
        const char* description;
        const char* line;
    } cases[] = {
        {"One line", "One line"},
        {"\n\n   Indented first\r\nsecond\n", "Indented first"},
        {"first\rstill first\nsecond", "first\rstill first"},
        {"\u00a0 No-break space around \u00a0\n", "No-break space around"},
        {"   \t\n  ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sampleloom::description_line(c.description), c.line) << c.description;
}

TEST(DemoFiles, EntriesSortByFileNameBytesAndKeepFinishingOrderOnTies) {
    std::vector<DemoEntry> e;
    for (const char* file : {"two-sum.normal.json", "two-sum-ii.clean.json", "Zeta.clean.json", "two-sum.clean.json",
                             "alpha.clean.json", "two-sum.clean.json"})
        e.push_back({std::to_string(e.size()), file, "", "", "", std::nullopt});
    sampleloom::sort_entries(e);
    std::vector<std::string> order;
    for (const auto& x : e) order.push_back(x.file + "#" + x.id);
    EXPECT_EQ(order, (std::vector<std::string>{"Zeta.clean.json#2", "alpha.clean.json#4", "two-sum-ii.clean.json#1",
                                               "two-sum.clean.json#3", "two-sum.clean.json#5",
                                               "two-sum.normal.json#0"}));
}
