/*
 * Filters log lines by target and level, then writes them to standard error through spdlog. A
 * filter spec is parsed into a list of rules held in g_filter, which enabled() consults under a
 * shared lock and set_filter() replaces under an exclusive one. The header's log template calls
 * enabled() before formatting, and write() does no filtering of its own. Until init() runs, the
 * filter built from an empty spec applies.
 */
#include "logging/log.hpp"

#include <atomic>
#include <optional>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "util/text.hpp"

namespace logx {
namespace {

struct Directive {
    std::string target;  // empty: every target
    Level level;
};

struct Filter {
    std::vector<Directive> rules;  // later, longer rules win

    // The longest matching target wins, and on equal length the later rule does, so a
    // "tallowmere=debug" item overrides the built-in rule of the same name. A prefix must end at a
    // "::" boundary: "tallowmere" covers "tallowmere::window" but not "tallowmere_x".
    Level level_for(std::string_view target) const {
        Level best = Level::Warn;
        size_t best_len = 0;
        bool matched = false;
        for (const auto& d : rules) {
            bool hit = d.target.empty() ||
                       (target.starts_with(d.target) &&
                        (target.size() == d.target.size() || target.substr(d.target.size()).starts_with("::")));
            if (hit && (!matched || d.target.size() >= best_len)) {
                best = d.level;
                best_len = d.target.size();
                matched = true;
            }
        }
        return best;
    }
};

std::optional<Level> parse_level(std::string_view s) {
    const std::string l = util::ascii_lower(s);
    if (l == "trace" || l == "debug") return Level::Debug;
    if (l == "info") return Level::Info;
    if (l == "warn" || l == "warning") return Level::Warn;
    if (l == "error") return Level::Error;
    if (l == "off") return Level::Off;
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// For "warn,tallowmere::models=debug" the bare level drops the three built-in rules and sets the
// catch-all to Warn; then tallowmere::models logs at Debug and tallowmere::window at Warn.
Filter build(std::string_view spec) {
    Filter f;
    f.rules.push_back({"", Level::Warn});
    for (const char* own : {"tallowmere", "vexo_openai_client", "sampleloom"})
        f.rules.push_back({own, Level::Info});
    while (!spec.empty()) {
        size_t comma = spec.find(',');
        std::string_view item = trim(spec.substr(0, comma));
        spec = comma == std::string_view::npos ? std::string_view{} : spec.substr(comma + 1);
        if (item.empty()) continue;
        size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            if (auto l = parse_level(item)) {
                // a bare level applies to everything, our own modules included
                f.rules.erase(f.rules.begin() + 1, f.rules.begin() + 4);
                f.rules.front().level = *l;
            } else {
                // A bare word that is no level is taken as a target to log at Debug. An item with
                // "=" and an unknown level is ignored.
                f.rules.push_back({std::string(item), Level::Debug});
            }
        } else if (auto l = parse_level(trim(item.substr(eq + 1)))) {
            f.rules.push_back({std::string(trim(item.substr(0, eq))), *l});
        }
    }
    return f;
}

std::shared_mutex g_mutex;
Filter g_filter = build("");
std::atomic<Sink> g_capture{nullptr};

spdlog::logger& sink() {
    static std::shared_ptr<spdlog::logger> logger = [] {
        auto l = spdlog::stderr_color_mt("tallowmere");
        l->set_pattern("%Y-%m-%dT%H:%M:%S.%eZ %^%-5l%$ %v", spdlog::pattern_time_type::utc);
        // spdlog's own default level would drop debug lines, so it is opened fully and the
        // decision stays with g_filter.
        l->set_level(spdlog::level::trace);
        return l;
    }();
    return *logger;
}

}  // namespace

void init() {
    const char* env = std::getenv("TALLOWMERE_LOG");
    set_filter(env ? env : "");
}

void set_filter(std::string_view spec) {
    // Parsing happens before the lock, so readers wait only for the move.
    Filter f = build(spec);
    std::unique_lock lock(g_mutex);
    g_filter = std::move(f);
}

bool enabled(std::string_view target, Level level) {
    std::shared_lock lock(g_mutex);
    // Off is the highest value, so as a threshold it blocks even Error; the second test stops a
    // message marked Off from passing.
    return level >= g_filter.level_for(target) && level != Level::Off;
}

void set_capture(Sink s) { g_capture.store(s); }

void write(std::string_view target, Level level, std::string_view message) {
    // The pointer is loaded once, so a concurrent set_capture(nullptr) cannot clear it between the
    // test and the call.
    if (Sink cap = g_capture.load()) cap(target, level, message);
    spdlog::level::level_enum l = spdlog::level::info;
    switch (level) {
        case Level::Debug: l = spdlog::level::debug; break;
        case Level::Info: l = spdlog::level::info; break;
        case Level::Warn: l = spdlog::level::warn; break;
        case Level::Error: l = spdlog::level::err; break;
        case Level::Off: return;
    }
    sink().log(l, "{}: {}", target, message);
}

}  // namespace logx
