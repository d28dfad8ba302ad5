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
        {"coding", "coding", GeneratedSolution::kCoding, {"clean", "normal", "explanatory"}, {}},
        {"system-design",
         "system_design",
         GeneratedSolution::kSystemDesign,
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

// Where a file and the writer's text first part, with a little of each;
// empty when they are equal.
std::string first_difference(std::string_view file, std::string_view written) {
    if (file == written) return {};
    size_t k = std::ranges::mismatch(file, written).in1 - file.begin();
    auto around = [k](std::string_view s) { return std::string(s.substr(k < 20 ? 0 : k - 20, 60)); };
    return "byte " + std::to_string(k) + ": file has \"" + around(file) + "\", writer gives \"" + around(written) +
           "\"";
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
            if (part.type == GeneratedSolution::kSystemDesign) {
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

namespace {

// Figures of the design answers re-derived from their own inputs: the wording
// a review found wrong is gone and the corrected one is there.
struct Correction {
    std::string file;  // below public/demo/system-design
    std::vector<std::string_view> gone, present;
};

const std::vector<Correction>& corrections() {
    static const std::vector<Correction> all{
        // 300 bookings/s × 100 looks per booking; the hotel's own overbooking share.
        {"design-hotel-reservation-system.normal.senior.json",
         {"~3K search QPS", "at 3K QPS", "* 1.1", "× 1.1"},
         {"~30K search QPS", "at 30K QPS", "3 read replicas", "* (100 + h.overbooking_pct) / 100"}},
        // Partitioned by city means the trip state too, in the text and the diagrams.
        {"design-uber.explanatory.mid.json",
         {"fits a single PostgreSQL primary", "TripDB[(Trip DB)]", "TripDB[(PostgreSQL Trip DB)]"},
         {"split by `city_id` over **8 shards**", "TripDB[(Trip DB Shards by City)]",
          "TripDB[(PostgreSQL City Shards x8)]"}},
        // 80K small streams still pay for a 360p rung; one threshold of 20 viewers.
        {"design-facebook-live.explanatory.staff.json",
         {"~80% less", "$1.3M", "fewer than 10 viewers", "passes 20"},
         {"80K × 0.5 + 20K × 3", "~67% less", "reaches 20"}},
        // 2 × ~80 km of fibre at ~5 µs/km.
        {"design-stock-exchange.explanatory.staff.json",
         {"~0.5 ms", "five times", "5x slower"},
         {"at least ~0.8 ms", "eight times the whole 100 µs budget"}},
        // 256 random tokens a node leave the busiest of 500 nodes ~20% above the mean.
        {"design-consistent-hashing.concise.senior.json",
         {"256 vnodes per weight unit", "~6% std dev (1/√256)"},
         {"2,048 vnodes per weight unit", "busiest of 500 nodes +5.6-8.4%"}},
        // The 95% is edge and shield together; the edge alone misses 10%.
        {"design-cdn.concise.staff.json",
         {"5% miss of 100 Tbps"},
         {"bytes served by edge or shield", "10% edge miss of 100 Tbps", "~3 Tbps** to origins"}},
        // The synchronous standby the ledger's reliability rests on is drawn.
        {"design-payment-system.normal.staff.json", {}, {"LedgerDB -->|sync| LedgerStandby"}},
        // 2.3K searches/s at 200:1.
        {"design-proximity-service.normal.senior.json", {"~23 edits/s"}, {"~12 edits/s"}},
        // INCR, EXPIRE on a new window and GET of the previous one.
        {"design-rate-limiter.concise.junior.json",
         {"one Redis primary (~100K ops/s)"},
         {"50K checks/s × 2-3 Redis ops", "100-150K ops/s", "3 Redis primaries"}},
        // 100 PB ÷ 5 MB = 2×10¹⁰ files × ~200 B = 4 TB of metadata at launch, past one primary.
        {"design-google-drive.explanatory.junior.json",
         {"Metadata DB Primary", "Metadata passes a few TB", "A single PostgreSQL primary can no longer"},
         {"2×10¹⁰ files × ~200 B ≈ 4 TB", "**sharded by `owner_id`** from the start", "over 8 shards** (~500 GB each)",
          "Metadata Shard Primaries x8", "~16 TB, 4× launch"}},
        // 26 billion samples a day × ~80 B a PostgreSQL row with its index entry.
        {"design-metrics-monitoring.explanatory.junior.json",
         {"~400 GB", "about ten times"},
         {"~80 bytes per sample", "~2.1 TB/day", "~2.1 TB of disk a day", "about fifty times"}},
        // 4 requests/s at 0.5 s parts against 0.33-0.5/s at 6 s segments.
        {"design-facebook-live.explanatory.staff.json", {"~4x more requests"}, {"~8-12x the requests per viewer"}},
        // A 3×3 block covers only the cell's shorter side; three precisions are stored.
        {"design-proximity-service.normal.senior.json",
         {"guarantees full coverage", "≈ **6 GB**", "the 6 GB index", "~60 GB", "4 ≈ 39 km"},
         {"**× 3 precisions** (4, 5, 6) ≈ **18 GB**", "the 18 GB index", "~180 GB", "bounding box touches",
          "exceeds precision 4's 19.5 km height", "up to 16 below 60° latitude"}},
        // 1M tokens × 12 B is 7.8× etcd's request limit; 500 nodes, 1,000 random rings.
        {"design-consistent-hashing.concise.senior.json",
         {"±50%", "+15-22%", "+5-9%", "etcd** holds the versioned ring", "tokens: list"},
         {"7.8× etcd's 1.5 MiB request limit", "etcd stores node records only", "load std dev ~100%",
          "p5-p95 of 1,000 simulated rings", "busiest node re-salted", "busiest node +16-25%"}},
    };
    return all;
}

}  // namespace

TEST(DemoFiles, DesignAnswersStateTheirReDerivedFigures) {
    const fs::path dir = fs::path(TALLOWMERE_SOURCE_DIR) / "public" / "demo" / "system-design";
    for (const auto& correction : corrections()) {
        std::string text = slurp(dir / correction.file);
        ASSERT_FALSE(text.empty()) << correction.file;
        for (auto wrong : correction.gone) EXPECT_FALSE(text.contains(wrong)) << correction.file << " says " << wrong;
        for (auto right : correction.present) EXPECT_TRUE(text.contains(right)) << correction.file << " lacks " << right;
    }
}

namespace {

// A part's manifest.json, parsed; a failure of the test when it is missing or
// not JSON.
codec::Value manifest(const Part& part) {
    auto v = codec::parse_json(slurp(demo_dir(part) / "manifest.json"));
    if (!v) {
        ADD_FAILURE() << part.dir << "/manifest.json: " << v.error().display();
        return codec::Value::object();
    }
    return *v;
}

const std::vector<codec::Value>& entries(const codec::Value& manifest) {
    static const std::vector<codec::Value> none;
    const codec::Value* demos = manifest.find("demos");
    return demos ? demos->items : none;
}

std::string text_of(const codec::Value& entry, std::string_view key) {
    const codec::Value* v = entry.find(key);
    return v && v->is_string() ? v->text : "<absent>";
}

// What a manifest entry shows of a problem's description: its first line,
// once white space is trimmed from both ends.
std::string first_line(std::string_view description) {
    std::string_view text = util::trim_unicode(description);
    text = text.substr(0, text.find('\n'));
    if (text.ends_with('\r')) text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

TEST(DemoManifests, PrettyJsonWithTheHeaderAndEntryKeysInOrder) {
    for (const auto& part : parts()) {
        std::string text = slurp(demo_dir(part) / "manifest.json");
        codec::Value m = manifest(part);
        std::string difference = first_difference(text, codec::to_text(m, codec::Style::Pretty));
        EXPECT_TRUE(difference.empty()) << part.dir << "/manifest.json, " << difference;
        EXPECT_EQ(support::keys(m), (std::vector<std::string>{"generated_with", "demos"})) << part.dir;
        const codec::Value* header = m.find("generated_with");
        ASSERT_TRUE(header) << part.dir;
        EXPECT_EQ(support::keys(*header), (std::vector<std::string>{"date", "model"})) << part.dir;
        EXPECT_THAT(text_of(*header, "date"), testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}")) << part.dir;
        EXPECT_NE(text_of(*header, "model"), "") << part.dir;

        std::vector<std::string> keys{"id", "file", "title", "description", "verbosity"};
        if (!part.levels.empty()) keys.push_back("level");
        for (const auto& entry : entries(m)) {
            EXPECT_EQ(support::keys(entry), keys) << part.dir << ": " << text_of(entry, "file");
            for (const auto& member : entry.members) EXPECT_TRUE(member.value.is_string()) << member.key;
        }
    }
}

TEST(DemoManifests, EntriesMatchTheProblemListAndAreSortedByFileName) {
    for (const auto& part : parts()) {
        auto listed = problems(part);
        codec::Value m = manifest(part);
        std::vector<std::string> files;
        for (const auto& entry : entries(m)) {
            std::string id = text_of(entry, "id");
            std::string file = text_of(entry, "file");
            files.push_back(file);
            auto problem = listed.find(id);
            ASSERT_NE(problem, listed.end()) << part.dir << ": " << id;
            EXPECT_EQ(text_of(entry, "title"), problem->second.title) << file;
            EXPECT_EQ(text_of(entry, "description"), first_line(problem->second.description)) << file;
            FileName name = split_name(file);
            EXPECT_EQ(name.id, id) << file;
            EXPECT_EQ(name.verbosity, text_of(entry, "verbosity")) << file;
            if (!part.levels.empty()) {
                EXPECT_EQ(name.level, text_of(entry, "level")) << file;
            }
        }
        // Byte order: std::string compares its chars as unsigned bytes.
        EXPECT_TRUE(std::ranges::is_sorted(files)) << part.dir;
    }
}

TEST(DemoManifests, ListEveryFileOfTheirFolderAndEveryProblemOnce) {
    for (const auto& part : parts()) {
        codec::Value m = manifest(part);
        std::vector<std::string> files, ids;
        for (const auto& entry : entries(m)) {
            files.push_back(text_of(entry, "file"));
            ids.push_back(text_of(entry, "id"));
        }
        std::ranges::sort(files);
        std::ranges::sort(ids);
        EXPECT_EQ(files, solution_files(part)) << part.dir;

        std::vector<std::string> problem_ids;
        for (const auto& [id, problem] : problems(part)) problem_ids.push_back(id);
        EXPECT_EQ(ids, problem_ids) << part.dir;
    }
}

// Demo mode keeps the entries whose verbosity equals the setting exactly and,
// for system design, whose level equals it ignoring case.
TEST(DemoMode, FindsTwoDemosForEveryVerbosityAndLevel) {
    for (const auto& part : parts()) {
        codec::Value m = manifest(part);
        std::vector<std::string> levels = part.levels.empty() ? std::vector<std::string>{""} : part.levels;
        for (const auto& verbosity : part.verbosities) {
            for (const auto& level : levels) {
                auto matches = std::ranges::count_if(entries(m), [&](const codec::Value& entry) {
                    return text_of(entry, "verbosity") == verbosity &&
                           (level.empty() || util::ascii_lower(text_of(entry, "level")) == util::ascii_lower(level));
                });
                EXPECT_EQ(matches, 2) << part.dir << ": " << verbosity << " " << level;
            }
        }
    }
}
