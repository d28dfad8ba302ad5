// Named events with a JSON payload, pushed from the back end to the web UI.
// The desktop program implements it over its window; tests record.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace util {

class Emitter {
public:
    virtual ~Emitter() = default;
    // Queues `payload_json` for the page under `event`. Any thread; never
    // waits for the page, so it may be called while holding a lock.
    virtual std::expected<void, std::string> emit(std::string_view event, std::string payload_json) = 0;
};

}  // namespace util
