/*
 * Gathers log messages into one process-wide list while a capture object lives. The list is
 * shared, so captures must not overlap: each one empties it on construction and again on
 * destruction.
 */
#include "support/log_capture.hpp"

#include <mutex>

namespace support {
namespace {

std::mutex g_mutex;
std::vector<LogLine> g_lines;

void sink(std::string_view target, logx::Level level, std::string_view message) {
    std::lock_guard lock(g_mutex);
    // Target and message are copied, since the views need not outlive the call.
    g_lines.push_back({std::string(target), level, std::string(message)});
}

}  // namespace

LogCapture::LogCapture(std::string_view filter) {
    clear();
    logx::set_filter(filter);
    logx::set_capture(&sink);
}

LogCapture::~LogCapture() {
    // The sink is detached before the list is emptied.
    logx::set_capture(nullptr);
    logx::init();
    clear();
}

std::vector<LogLine> LogCapture::lines() const {
    std::lock_guard lock(g_mutex);
    return g_lines;
}

void LogCapture::clear() {
    std::lock_guard lock(g_mutex);
    g_lines.clear();
}

size_t LogCapture::count(logx::Level level, std::string_view text) const {
    size_t n = 0;
    // Searches a snapshot, so the lock is not held meanwhile; an empty `text` matches each line of
    // the level.
    for (const auto& l : lines())
        if (l.level == level && l.message.find(text) != std::string::npos) ++n;
    return n;
}

size_t LogCapture::count(std::string_view text) const {
    size_t n = 0;
    for (const auto& l : lines())
        if (l.message.find(text) != std::string::npos) ++n;
    return n;
}

}  // namespace support
