// The demo set shipped under public/demo: every solution file is exactly what
// the pretty writer makes of its record and fits its response schema.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json.hpp"
#include "codec/record.hpp"
#include "codec/yaml.hpp"
#include "generation/records.hpp"
#include "generation/schemas.hpp"
#include "support/files.hpp"
#include "support/schema_checks.hpp"
#include "util/text.hpp"

namespace fs = std::filesystem;
using generation::GeneratedSolution;
using support::slurp;

namespace {

struct Part {
    std::string dir;        // below public/demo
    std::string problems;   // its list in demo_problems.yaml
    std::string_view type;  // the files' `type` tag
    std::vector<std::string> verbosities;
    std::vector<std::string> levels;  // as the settings spell them; none for coding
};

const std::vector<Part>& parts() {
    static const std::vector<Part> all{
        {"coding", "coding", GeneratedSolution::CODING, {"clean", "normal", "explanatory"}, {}},
        {"system-design",
         "system_design",
         GeneratedSolution::SYSTEM_DESIGN,
         {"concise", "normal", "explanatory"},
         {"Junior", "Mid", "Senior", "Staff"}},
    };
    return all;
}

fs::path demo_dir(const Part& part) { return fs::path(TALLOWMERE_SOURCE_DIR) / "public" / "demo" / part.dir; }

// The solution files of a part as they are on disk, names sorted; none when
// its folder is missing (the manifest checks catch that).
std::vector<std::string> solution_files(const Part& part) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(demo_dir(part), ec)) {
        std::string name = entry.path().filename().string();
        if (name.ends_with(".json") && name != "manifest.json") names.push_back(name);
    }
    std::ranges::sort(names);
    return names;
}

// A file name's parts: id, verbosity and, for system design, level.
struct FileName {
    std::string id, verbosity, level;
};

FileName split_name(std::string_view name) {
    name.remove_suffix(std::string_view(".json").size());
    auto pieces = util::split(name, '.');
    FileName out;
    if (pieces.size() > 0) out.id = pieces[0];
    if (pieces.size() > 1) out.verbosity = pieces[1];
    if (pieces.size() > 2) out.level = pieces[2];
    return out;
}

struct Problem {
    std::string title, description;
};

// A part's problems in demo_problems.yaml, by id.
std::map<std::string, Problem> problems(const Part& part) {
    auto doc = codec::parse_yaml(slurp(fs::path(TALLOWMERE_SOURCE_DIR) / "demo_problems.yaml"));
    std::map<std::string, Problem> out;
    if (!doc) {
        ADD_FAILURE() << doc.error().display();
        return out;
    }
    const codec::Value* list = doc->find(part.problems);
    if (!list) {
        ADD_FAILURE() << "no list " << part.problems;
        return out;
    }
    for (const auto& item : list->items) {
        const codec::Value* id = item.find("id");
        const codec::Value* title = item.find("title");
        const codec::Value* description = item.find("description");
        if (!id || !title || !description) {
            ADD_FAILURE() << "a problem of " << part.problems << " lacks id, title or description";
            continue;
        }
        out[id->text] = {title->text, description->text};
    }
    return out;
}

// Where two texts first part, with a little of each; empty when equal.
std::string first_difference(std::string_view want, std::string_view got) {
    if (want == got) return {};
    size_t k = std::ranges::mismatch(want, got).in1 - want.begin();
    auto around = [k](std::string_view s) { return std::string(s.substr(k < 20 ? 0 : k - 20, 60)); };
    return "byte " + std::to_string(k) + ": file has \"" + around(want) + "\", writer gives \"" + around(got) + "\"";
}

}  // namespace

TEST(DemoFiles, NamesGiveAProblemOfTheListAKnownVerbosityAndLevel) {
    for (const auto& part : parts()) {
        auto listed = problems(part);
        for (const auto& file : solution_files(part)) {
            FileName name = split_name(file);
            EXPECT_TRUE(listed.contains(name.id)) << part.dir << "/" << file;
            EXPECT_THAT(part.verbosities, testing::Contains(name.verbosity)) << part.dir << "/" << file;
            std::vector<std::string> levels;
            for (const auto& level : part.levels) levels.push_back(util::ascii_lower(level));
            EXPECT_EQ(file, name.id + "." + name.verbosity + (levels.empty() ? "" : "." + name.level) + ".json")
                << part.dir;
            if (!levels.empty()) {
                EXPECT_THAT(levels, testing::Contains(name.level)) << part.dir << "/" << file;
            }
        }
    }
}

TEST(DemoFiles, RoundTripByteForByteThroughTheReaderAndThePrettyWriter) {
    for (const auto& part : parts()) {
        for (const auto& file : solution_files(part)) {
            std::string text = slurp(demo_dir(part) / file);
            auto solution = codec::from_json<GeneratedSolution>(text);
            ASSERT_TRUE(solution) << part.dir << "/" << file << ": " << solution.error().display();
            EXPECT_EQ(solution->type(), part.type) << part.dir << "/" << file;
            std::string difference = first_difference(text, codec::to_json(*solution, codec::Style::Pretty));
            EXPECT_TRUE(difference.empty()) << part.dir << "/" << file << ", " << difference;
        }
    }
}

TEST(DemoFiles, RecordsWithoutTheirTagMatchTheirResponseSchema) {
    for (const auto& part : parts()) {
        for (const auto& file : solution_files(part)) {
            auto record = codec::parse_json(slurp(demo_dir(part) / file));
            ASSERT_TRUE(record) << part.dir << "/" << file << ": " << record.error().display();
            std::erase_if(record->members, [](const codec::Member& m) { return m.key == "type"; });

            codec::Value schema;
            if (part.type == GeneratedSolution::SYSTEM_DESIGN) {
                schema = generation::get_system_design_schema();
            } else if (split_name(file).verbosity == "clean") {
                // A clean answer holds code and complexity; the writer adds the three lists, empty.
                for (const char* list : {"edge_cases", "assumptions", "explanation"}) {
                    const codec::Value* v = record->find(list);
                    EXPECT_TRUE(v && v->is_array() && v->items.empty()) << file << ": " << list;
                }
                std::erase_if(record->members, [](const codec::Member& m) {
                    return m.key == "edge_cases" || m.key == "assumptions" || m.key == "explanation";
                });
                schema = generation::get_coding_solution_clean_schema();
            } else {
                schema = generation::get_coding_solution_schema();
            }
            EXPECT_THAT(support::schema_violations(schema, *record), testing::IsEmpty()) << part.dir << "/" << file;
        }
    }
}
