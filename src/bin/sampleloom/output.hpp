// What a run leaves behind: one demo solution file per generated demo and a
// manifest.json per part, all pretty JSON without a final line feed.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/record.hpp"
#include "generation/records.hpp"

namespace sampleloom {

struct GeneratedWith {
    std::string date;   // UTC "%Y-%m-%d" of the run's start
    std::string model;  // the part's model
};

struct DemoEntry {
    std::string id;
    std::string file;  // relative to the manifest's folder
    std::string title;
    std::string description;  // first line of the problem's description
    std::string verbosity;
    std::optional<std::string> level;  // system design only, lower case
};

struct OutputManifest {
    GeneratedWith generated_with;
    std::vector<DemoEntry> demos;
};

inline constexpr std::string_view kManifestFile = "manifest.json";

// The description's first line once white space is trimmed from both ends
// (a carriage return before the line feed dropped too).
std::string description_line(std::string_view description);

// By file name in byte order, stable.
void sort_entries(std::vector<DemoEntry>& entries);

std::string demo_file_text(const generation::GeneratedSolution& solution);
std::string manifest_text(const OutputManifest& manifest);

// Both write through a temporary file in the same folder renamed into
// place, so a reader never sees half a file and a failed write leaves the
// old file and no temporary. Error: "Failed to write {path}: {reason}".
std::expected<void, std::string> write_demo_file(const std::filesystem::path& dir, std::string_view file,
                                                 const generation::GeneratedSolution& solution);
std::expected<void, std::string> write_manifest(const std::filesystem::path& dir, const OutputManifest& manifest);

}  // namespace sampleloom

template <>
struct codec::Describe<sampleloom::GeneratedWith> {
    using T = sampleloom::GeneratedWith;
    static constexpr std::string_view name = "GeneratedWith";
    static auto fields() { return std::tuple{req("date", &T::date), req("model", &T::model)}; }
};

template <>
struct codec::Describe<sampleloom::DemoEntry> {
    using T = sampleloom::DemoEntry;
    static constexpr std::string_view name = "DemoEntry";
    static auto fields() {
        return std::tuple{req("id", &T::id),
                          req("file", &T::file),
                          req("title", &T::title),
                          req("description", &T::description),
                          req("verbosity", &T::verbosity),
                          opt("level", &T::level).omit_absent()};
    }
};

template <>
struct codec::Describe<sampleloom::OutputManifest> {
    using T = sampleloom::OutputManifest;
    static constexpr std::string_view name = "OutputManifest";
    static auto fields() { return std::tuple{req("generated_with", &T::generated_with), req("demos", &T::demos)}; }
};
