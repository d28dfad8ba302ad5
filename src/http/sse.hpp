// The text side of a server-sent-event body, shared by the stream decoders:
// bytes go in as they arrive, complete events ("…\n\n") come out.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace http {

// How far apart the reads of an event stream are at least (see
// Response::set_read_gap): a millisecond is far below what a reader of the
// streamed text can see, and events that come faster are read, decoded and
// handed on in batches.
inline constexpr std::chrono::microseconds kEventReadGap{1000};

// Number of bytes at the end of `bytes` that begin a UTF-8 character whose
// remaining bytes have not arrived yet (0 when none).
size_t incomplete_utf8_tail(std::string_view bytes);

class EventBuffer {
public:
    // Adds a piece of the body. A character split at the end of the piece is
    // held back until its remaining bytes arrive; any other invalid UTF-8 is
    // replaced by U+FFFD.
    void append(std::string_view bytes);

    // Takes the next complete event off the front: its text without the
    // closing "\n\n". Nothing when no complete event is buffered. The view
    // stays valid until the next `append`.
    std::optional<std::string_view> next_event();

    // Text received after the last complete event.
    std::string_view pending() const { return std::string_view(buf_).substr(start_); }
    // Bytes of an unfinished character held back.
    std::string_view held() const { return held_; }

private:
    std::string buf_;
    size_t start_ = 0;    // first byte not yet cut into an event
    size_t scanned_ = 0;  // where the search for "\n\n" resumes
    std::string held_;
};

// Joins a character that a stream splits between two of its texts: a
// service may end one text with the leading half of an escaped surrogate
// pair and begin the next with the trailing half. The texts are read with
// codec::LoneSurrogates::Keep; what comes out is valid UTF-8.
class SurrogateHalves {
public:
    // Makes `text` valid UTF-8: a held leading half is joined with a
    // trailing half at its start, a leading half at its end is held back for
    // the next text, and any other lone half becomes U+FFFD. An empty text
    // keeps a held half held.
    void join(std::string& text);
    bool holding() const { return held_ != 0; }
    // A held half that will get no partner: U+FFFD, or "" when none is held.
    // Nothing is held afterwards.
    std::string_view release();

private:
    uint32_t held_ = 0;
};

// Calls `fn` with each line of an event's text: split at each line feed, a
// carriage return right before it removed; the last line needs no line feed;
// an empty text has no lines.
template <class Fn>
void for_each_line(std::string_view event, Fn&& fn) {
    while (!event.empty()) {
        size_t nl = event.find('\n');
        std::string_view line = event.substr(0, nl);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        fn(line);
        if (nl == std::string_view::npos) break;
        event.remove_prefix(nl + 1);
    }
}

}  // namespace http
