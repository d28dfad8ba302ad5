// Records every log line while it lives (and widens the filter so debug
// lines are written too). One at a time per process.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "logging/log.hpp"

namespace support {

struct LogLine {
    std::string target;
    logx::Level level;
    std::string message;
};

class LogCapture {
public:
    explicit LogCapture(std::string_view filter = "debug");
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const;
    void clear();
    // Lines at `level` whose message contains `text`.
    size_t count(logx::Level level, std::string_view text) const;
    // Lines at any level whose message contains `text`.
    size_t count(std::string_view text) const;
};

}  // namespace support
