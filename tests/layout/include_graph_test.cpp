// The shape of src/: folders include each other without circles, and the
// shell layer stands on the base alone. Read from the sources themselves,
// so a new include that breaks either rule fails here with its file.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSrc = fs::path(TALLOWMERE_SOURCE_DIR) / "src";

// One include of one folder into another: where it is written.
struct Edge {
    std::string from_file;
    std::string included;
};

// folder -> folder it includes from -> the first include that does it.
using Graph = std::map<std::string, std::map<std::string, Edge>>;

// Folders are named by their path under src/ ("capture", "platform/x11").
// Files directly in src/ belong to no folder.
Graph read_graph() {
    static const std::regex include_line(R"re(^\s*#\s*include\s+"([^"]+)")re");
    Graph graph;
    for (const auto& entry : fs::recursive_directory_iterator(kSrc)) {
        const fs::path& path = entry.path();
        if (!entry.is_regular_file() || (path.extension() != ".hpp" && path.extension() != ".cpp")) continue;
        const std::string from = path.parent_path().lexically_relative(kSrc).generic_string();
        if (from == ".") continue;
        std::ifstream in(path);
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            if (!std::regex_search(line, m, include_line)) continue;
            const fs::path included = m[1].str();
            // Only includes of the program's own headers, written from src/.
            if (!included.has_parent_path() || !fs::is_regular_file(kSrc / included)) continue;
            const std::string to = included.parent_path().generic_string();
            if (to == from) continue;
            graph[from].try_emplace(to, Edge{path.lexically_relative(kSrc).generic_string(), included.generic_string()});
        }
    }
    return graph;
}

// The folders `start` includes from, directly or through others, each with
// the folder it was first reached from (breadth first: the shortest ways).
std::map<std::string, std::string> reached_from(const Graph& graph, const std::string& start) {
    std::map<std::string, std::string> parent;
    std::deque<std::string> todo{start};
    while (!todo.empty()) {
        std::string at = todo.front();
        todo.pop_front();
        auto out = graph.find(at);
        if (out == graph.end()) continue;
        for (const auto& [to, edge] : out->second)
            if (parent.try_emplace(to, at).second) todo.push_back(to);
    }
    return parent;
}

std::string describe(const Graph& graph, const std::string& from, const std::string& to) {
    const Edge& e = graph.at(from).at(to);
    return "  src/" + e.from_file + " includes \"" + e.included + "\"\n";
}

TEST(SourceLayout, NoFolderIncludesFromAFolderThatIncludesFromIt) {
    const Graph graph = read_graph();
    ASSERT_TRUE(graph.contains("app")) << "no sources read from " << kSrc;
    std::map<std::string, std::map<std::string, std::string>> reach;
    for (const auto& [folder, targets] : graph) reach[folder] = reached_from(graph, folder);
    // One report per group of folders that all reach each other, with the
    // shortest circle through its first folder.
    std::set<std::string> reported;
    for (const auto& [folder, reached] : reach) {
        if (reported.contains(folder) || !reached.contains(folder)) continue;
        std::string members;
        for (const auto& [other, parent] : reached) {
            if (other != folder && !(reach.contains(other) && reach[other].contains(folder))) continue;
            reported.insert(other);
            members += " src/" + other;
        }
        std::vector<std::string> way{folder};
        do way.push_back(reached.at(way.back()));
        while (way.back() != folder);
        std::string text;
        for (size_t i = way.size() - 1; i > 0; --i) text += describe(graph, way[i], way[i - 1]);
        ADD_FAILURE() << "these folders include from each other:" << members << "\n" << text;
    }
}

TEST(SourceLayout, ShellStandsOnTheBaseOnly) {
    const std::set<std::string> base = {"codec", "logging", "runtime", "util"};
    const Graph graph = read_graph();
    for (const auto& [from, targets] : graph) {
        if (from != "shell" && !from.starts_with("shell/")) continue;
        for (const auto& [to, edge] : targets) {
            if (base.contains(to) || to == "shell" || to.starts_with("shell/")) continue;
            ADD_FAILURE() << "the shell layer reaches beyond the base:\n" << describe(graph, from, to);
        }
    }
}

}  // namespace
