// One levelled logger for the whole program, to standard error.
// Each line names its target (the module that logs). The default level is
// warn, the programs' own modules log at info, and TALLOWMERE_LOG (a bare
// level, or "target=level" items separated by commas) overrides both.
#pragma once

#include <string_view>

#include <fmt/format.h>

namespace logx {

enum class Level : int { Debug = 1, Info = 2, Warn = 3, Error = 4, Off = 5 };

// Reads the filter variable; safe to call more than once.
void init();
// Replaces the filter (tests).
void set_filter(std::string_view spec);
bool enabled(std::string_view target, Level level);
void write(std::string_view target, Level level, std::string_view message);

// Test hook: every line that passes the filter also goes here.
using Sink = void (*)(std::string_view target, Level level, std::string_view message);
void set_capture(Sink sink);

template <class... A>
void log(std::string_view target, Level level, fmt::format_string<A...> f, A&&... args) {
    if (!enabled(target, level)) return;
    write(target, level, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... args) {
    log(target, Level::Error, f, std::forward<A>(args)...);
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... args) {
    log(target, Level::Warn, f, std::forward<A>(args)...);
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... args) {
    log(target, Level::Info, f, std::forward<A>(args)...);
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... args) {
    log(target, Level::Debug, f, std::forward<A>(args)...);
}

}  // namespace logx
