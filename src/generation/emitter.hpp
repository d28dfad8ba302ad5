// Where the generation passes send their events: the desktop program hands
// in one that reaches every window of the UI, tests hand in one that
// records. Kept free of any window code so both programs can link it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace generation {

class Emitter {
public:
    virtual ~Emitter() = default;

    // Sends one named event with a JSON payload (already-encoded text).
    // Called from run-time threads, possibly several at once; must not wait
    // for the UI. An error text when the event could not be sent: callers
    // ignore it and go on.
    virtual std::expected<void, std::string> emit(std::string_view event, std::string payload_json) = 0;
};

// {"content": piece}: the payload of a chunk event.
std::string chunk_payload(std::string_view piece);

}  // namespace generation
