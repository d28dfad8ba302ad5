/*
 * Carries out a whole run: reads the problem list, checks ids and keys, then generates the coding
 * part and the design part one after the other. Each part shuffles its problems, gives every
 * verbosity and level combination two of them, starts one task per problem and gathers the results
 * into a sorted manifest. Timings and failures of both parts collect in one shared state, which
 * feeds the closing summary. A failed demo is recorded and the run goes on; a failed check, a
 * folder that cannot be made or a task that throws ends the run with status 1.
 */
#include "bin/sampleloom/run.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bin/sampleloom/console.hpp"
#include "bin/sampleloom/output.hpp"
#include "bin/sampleloom/problems.hpp"
#include "bin/sampleloom/summary.hpp"
#include "bin/sampleloom/tasks.hpp"
#include "codec/json.hpp"
#include "models/catalogue.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/task_set.hpp"
#include "util/atomic_write.hpp"
#include "util/file.hpp"
#include "util/text.hpp"

namespace sampleloom {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kPerCombo = 2;
// Task k is given a delay of k times this: the first 0 ms, the sixth 1000 ms, the last of 24
// design tasks 4600 ms.
constexpr uint64_t kStaggerMs = 200;

// What sets the two parts apart.
struct PartSpec {
    std::string_view list;  // the list's key in the problem file
    std::string_view dir;   // folder name, prefix of labels and failure texts
    // Must equal verbosities x max(levels, 1) x kPerCombo, here 3 x 2 = 6 and 3 x 4 x 2 = 24. A
    // larger value would let the pool index past the end of the combinations.
    size_t required;
    std::span<const std::string_view> verbosities;
    std::span<const std::string_view> levels;  // empty for coding
    // This and the next three are fmt strings checked at run time, not by the compiler, so their
    // placeholders must match the arguments run_part and run_generation pass.
    std::string_view header;     // "{} problems, {} combos x {} per combo = {} files"
    std::string_view count_error;
    std::string_view key_error;
    std::string_view manifest_error;
    // Picks the task function and the model for the part.
    bool design;
};

constexpr std::array<std::string_view, 3> kCodingVerbosities{"clean", "normal", "explanatory"};
constexpr std::array<std::string_view, 3> kDesignVerbosities{"concise", "normal", "explanatory"};
// Passed to the tasks in this spelling, but lowered in file names and manifest entries.
constexpr std::array<std::string_view, 4> kDesignLevels{"Junior", "Mid", "Senior", "Staff"};

// Filled by position, so the order of PartSpec's members must not change without changing both
// parts.
const PartSpec kCodingPart{
    "coding",
    "coding",
    6,
    kCodingVerbosities,
    {},
    "\n=== Coding demos ({} problems, {} combos x {} per combo = {} files) ===",
    "Need exactly {} coding problems ({} combos x {} per combo), got {}",
    "Error: {} (needed for coding model '{}')",
    "Failed to write coding manifest: {}",
    false,
};

const PartSpec kDesignPart{
    "system_design",
    "system-design",
    24,
    kDesignVerbosities,
    kDesignLevels,
    "\n=== System Design demos ({} problems, {} combos x {} per combo = {} files) ===",
    "Need exactly {} design problems ({} combos x {} per combo), got {}",
    "Error: {} (needed for design model '{}')",
    "Failed to write design manifest: {}",
    true,
};

// One problem of a part, in the form the tasks take.
struct PartProblem {
    std::string id;
    std::string title;
    std::string description;
    extraction::ProblemExtraction extraction;
};

// One verbosity (and level) that two problems get.
struct Combo {
    // These views point into the constant arrays above, so a Combo may be copied freely.
    std::string_view verbosity;
    std::optional<std::string_view> level;
};

// Verbosity is the outer loop, level the inner. For design, combinations 0 to 3 are concise and 4
// to 7 normal, so index 5 is normal with Mid.
std::vector<Combo> combos_of(const PartSpec& part) {
    std::vector<Combo> out;
    for (auto v : part.verbosities) {
        // A part without levels gets one combination per verbosity; the loop below then adds
        // nothing.
        if (part.levels.empty()) out.push_back({v, std::nullopt});
        for (auto l : part.levels) out.push_back({v, l});
    }
    return out;
}

// Id "chat" gives "chat.clean.json" without a level and "chat.normal.mid.json" with level Mid.
std::string file_name(std::string_view id, const Combo& combo) {
    if (!combo.level) return fmt::format("{}.{}.json", id, combo.verbosity);
    return fmt::format("{}.{}.{}.json", id, combo.verbosity, util::ascii_lower(*combo.level));
}

// The current calendar date in UTC.
std::string utc_date() {
    // system_clock counts from the Unix epoch in UTC, so flooring to days gives the UTC date,
    // whatever the local time zone.
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day ymd{today};
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                       static_cast<unsigned>(ymd.day()));
}

// Fisher-Yates from the last position down, seeded from the system's entropy.
template <class T>
void shuffle(std::vector<T>& pool) {
    std::random_device entropy;
    std::seed_seq seed{entropy(), entropy(), entropy(), entropy()};
    std::mt19937_64 random(seed);
    // The test sees i before it is lowered: six items give i = 5 down to 1. An empty pool or a
    // single item never enters the loop.
    for (size_t i = pool.size(); i-- > 1;) {
        // Both ends are included, so an item may stay where it is; leaving i out would make some
        // orders impossible.
        std::uniform_int_distribution<size_t> pick(0, i);
        std::swap(pool[i], pool[pick(random)]);
    }
}

// Dots and slashes are refused, so an id cannot point into another folder or blur the dots that
// separate the parts of a file name.
bool valid_id(std::string_view id) {
    return !id.empty() && std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// An id names demo files: it must be a plain file-name word, and unique
// within its list (two demos would write one file).
std::optional<std::string> id_fault(const PartSpec& part, const std::vector<PartProblem>& problems) {
    // Holds views of the ids, which is sound because the problems are not changed while the set
    // lives.
    std::set<std::string_view> seen;
    for (const auto& p : problems) {
        if (!valid_id(p.id))
            return fmt::format("Invalid problem id {} in {}: use only ASCII letters, digits, '-' and '_'",
                               codec::debug_quote(p.id), part.list);
        if (!seen.insert(p.id).second)
            return fmt::format("Duplicate problem id {} in {}: each id names its own demo files",
                               codec::debug_quote(p.id), part.list);
    }
    return std::nullopt;
}

// An exception_ptr cannot be inspected directly; rethrowing it is the way to reach the message.
std::string panic_text(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

// Shared by both parts in turn. The arguments and endpoints are references and must outlive the
// run.
struct RunState {
    const CliArgs& args;
    const http::Endpoints& endpoints;
    std::string date;
    std::shared_ptr<rt::FairSemaphore> semaphore;
    std::vector<TimingRecord> timings;
    std::vector<std::string> failures;
};

// One part from its header to its manifest. Nothing: it ran (its failures
// are in the state); a status: the run ends with it.
std::optional<int> run_part(RunState& run, const PartSpec& part, std::vector<PartProblem> pool,
                            const std::string& model) {
    const std::filesystem::path dir = run.args.output / part.dir;
    const std::vector<Combo> combos = combos_of(part);
    // Must come before any use of combos[k / kPerCombo]: the exact count keeps that index in
    // range.
    if (pool.size() != part.required) {
        print_line(fmt::format(fmt::runtime(part.count_error), part.required, combos.size(), kPerCombo, pool.size()));
        return 1;
    }
    // The pairing of problems and combinations changes from run to run, so a dry run's list does
    // not foretell the file names of a later real run.
    shuffle(pool);
    print_line(fmt::format(fmt::runtime(part.header), pool.size(), combos.size(), kPerCombo,
                           combos.size() * kPerCombo));
    print_line(fmt::format("Model: {}", model));

    // Leaves before the folder is made or a task started, so nothing is written and no model is
    // called. Ids and API keys have been checked by then all the same.
    if (run.args.dry_run) {
        for (size_t k = 0; k < pool.size(); ++k)
            print_line(fmt::format("  Would generate: {}/{}", part.dir, file_name(pool[k].id, combos[k / kPerCombo])));
        return std::nullopt;
    }

    // the same unchanged environment as the check before: it is there
    std::string api_key = resolve_api_key(model).value_or("");
    std::error_code ec;
    // The error_code form reports failure instead of throwing, and a folder that already exists is
    // not an error.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        print_line(fmt::format("Failed to create {}: {}", dir.string(), util::os_error(ec.value())));
        return 1;
    }
    // what a killed run left half written goes, whether or not this run
    // writes the same names
    util::remove_stale_temps_in(dir);

    rt::TaskSet<DemoTaskResult> tasks;
    for (size_t k = 0; k < pool.size(); ++k) {
        // Integer division gives neighbours the same combination: k = 0 and 1 take combination 0,
        // k = 2 and 3 take combination 1.
        const Combo& combo = combos[k / kPerCombo];
        PartProblem& problem = pool[k];
        DemoTaskInputs in;
        // The file name is built from the id, so this must stay ahead of the move of problem.id
        // below.
        in.file = file_name(problem.id, combo);
        in.description = description_line(problem.description);
        in.extraction = std::move(problem.extraction);
        in.verbosity = std::string(combo.verbosity);
        if (combo.level) in.level = std::string(*combo.level);
        in.model = model;
        in.api_key = api_key;
        in.output_dir = dir;
        in.id = std::move(problem.id);
        in.title = std::move(problem.title);
        // All tasks of both parts share this one semaphore, which makes the concurrency limit hold
        // for the run and not per part.
        in.semaphore = run.semaphore;
        in.delay_ms = kStaggerMs * k;
        // A plain pointer: the endpoints must stay alive until the tasks are done.
        in.endpoints = &run.endpoints;
        tasks.spawn(part.design ? design_demo_task(std::move(in)) : coding_demo_task(std::move(in)));
    }

    std::vector<DemoEntry> entries;
    // Three layers: an empty outcome ends the loop, an outcome without a value carries a task's
    // exception, and a result may still hold an error of its own.
    while (auto outcome = tasks.next()) {
        if (!*outcome) {
            print_line(fmt::format("Task panicked: {}", panic_text(outcome->error())));
            // An exception ends the whole run at once: no manifest for this part, no later part
            // and no summary.
            return 1;
        }
        DemoTaskResult& result = **outcome;
        // Comes before the error check, so a demo that failed after its call was timed still
        // counts in the timings.
        if (result.timing)
            run.timings.push_back({fmt::format("{}/{}", part.dir, result.file), result.timing->ttft,
                                   result.timing->total});
        if (result.error) {
            run.failures.push_back(fmt::format("{}/{}: {}", part.dir, result.file, *result.error));
            // A failed demo gets no manifest entry, so the manifest lists just the demos that
            // succeeded.
            continue;
        }
        DemoEntry entry;
        entry.id = std::move(result.id);
        entry.file = std::move(result.file);
        entry.title = std::move(result.title);
        entry.description = std::move(result.description);
        entry.verbosity = std::move(result.verbosity);
        if (result.level) entry.level = util::ascii_lower(*result.level);
        entries.push_back(std::move(entry));
    }

    // Makes the manifest's order independent of the order in which results were taken from the
    // task set.
    sort_entries(entries);
    OutputManifest manifest{GeneratedWith{run.date, model}, std::move(entries)};
    if (auto written = write_manifest(dir, manifest); written) {
        print_line(fmt::format("  Wrote {}/{}", part.dir, kManifestFile));
    } else {
        print_line(fmt::format(fmt::runtime(part.manifest_error), written.error()));
        // Recorded like a failed demo. The part still returns nothing, so the next part runs and
        // the summary receives the failure.
        run.failures.push_back(fmt::format("{}/{}: {}", part.dir, kManifestFile, written.error()));
    }
    return std::nullopt;
}

std::vector<PartProblem> coding_pool(const DemoManifest& manifest) {
    std::vector<PartProblem> out;
    // The manifest is const, so the texts are copied; run_part may then move them out of the pool.
    for (const auto& p : manifest.coding) out.push_back({p.id, p.title, p.description, problem_to_extraction(p)});
    return out;
}

std::vector<PartProblem> design_pool(const DemoManifest& manifest) {
    std::vector<PartProblem> out;
    for (const auto& p : manifest.system_design)
        out.push_back({p.id, p.title, p.description, design_problem_to_extraction(p)});
    return out;
}

}  // namespace

int run_generation(const CliArgs& args, const http::Endpoints& endpoints) {
    auto text = util::read_file(args.manifest);
    if (!text || !util::utf8_valid(*text)) {
        // A file that was read but is not UTF-8 has no system error, so it gets a fixed reason.
        std::string reason = text ? "stream did not contain valid UTF-8" : util::os_error(text.error());
        print_line(fmt::format("Failed to read manifest at {}: {}", args.manifest.string(), reason));
        return 1;
    }
    auto manifest = parse_demo_manifest(*text);
    if (!manifest) {
        print_line(fmt::format("Failed to parse manifest: {}", manifest.error()));
        return 1;
    }
    const models::ModelsConfig& catalogue = models::get_models_config();
    const std::string coding_model = catalogue.defaults.coding_mode.primary;
    const std::string design_model = catalogue.defaults.system_design_mode.primary;
    // The semaphore stays null until the checks below have passed; it must be set before the first
    // run_part.
    RunState run{args, endpoints, utc_date(), nullptr, {}, {}};

    // Without a mode both parts are selected.
    const bool coding = !args.mode || *args.mode == "coding";
    const bool design = !args.mode || *args.mode == "design";

    // Problems in the form the tasks take; their ids become file names.
    std::vector<PartProblem> coding_problems, design_problems;
    if (coding) coding_problems = coding_pool(*manifest);
    if (design) design_problems = design_pool(*manifest);
    // Both lists are checked before any work starts, and the coding fault is the one reported when
    // both have one. A part that is not selected is not checked.
    for (auto fault : {coding ? id_fault(kCodingPart, coding_problems) : std::nullopt,
                       design ? id_fault(kDesignPart, design_problems) : std::nullopt}) {
        if (fault) {
            print_line(*fault);
            return 1;
        }
    }

    // Keys for all selected parts are looked up first, so a missing design key stops the run
    // before the coding part has made any calls.
    const std::pair<bool, const PartSpec*> parts[] = {{coding, &kCodingPart}, {design, &kDesignPart}};
    for (const auto& [selected, part] : parts) {
        if (!selected) continue;
        const std::string& model = part->design ? design_model : coding_model;
        if (auto key = resolve_api_key(model); !key) {
            print_line(fmt::format(fmt::runtime(part->key_error), key.error(), model));
            return 1;
        }
    }

    // Taken after the checks, so the time handed to the summary leaves out reading and validating
    // the list.
    const auto run_start = Clock::now();
    run.semaphore = std::make_shared<rt::FairSemaphore>(args.concurrency);
    print_line(fmt::format("Concurrency: {} parallel LLM calls", args.concurrency));

    if (coding)
        if (auto status = run_part(run, kCodingPart, std::move(coding_problems), coding_model)) return *status;
    if (design)
        if (auto status = run_part(run, kDesignPart, std::move(design_problems), design_model)) return *status;

    // Reached when no part ended the run early; its result becomes the status of the process.
    return run_summary(run.timings, run.failures, run_start);
}

}  // namespace sampleloom
