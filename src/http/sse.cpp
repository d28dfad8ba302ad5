/*
 * Cuts a byte stream that arrives in arbitrary pieces into text events, and mends surrogate halves
 * split between texts. EventBuffer takes pieces through append, holding back an unfinished
 * character, and next_event then yields the text before each blank line. SurrogateHalves works on
 * text alone, carrying a leading half from one join to the next until release gives it up.
 */
#include "http/sse.hpp"

#include "util/text.hpp"

namespace http {

// Three bytes back is enough, as an unfinished character has at most three. For E2 82, 82 is a
// continuation and E2 needs three bytes but has two, so the result is 2.
size_t incomplete_utf8_tail(std::string_view bytes) {
    size_t n = bytes.size();
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        auto c = static_cast<unsigned char>(bytes[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // continuation: look further back
        const util::Utf8Lead lead = util::utf8_lead(c);
        if (lead.len <= back) return 0;  // complete, or not a lead byte at all
        if (back >= 2) {
            auto second = static_cast<unsigned char>(bytes[n - back + 1]);
            if (second < lead.lo || second > lead.hi) return 0;  // already invalid: decoded lossily now
        }
        return back;
    }
    return 0;
}

// Erasing or appending can move the text, so views from next_event end here.
void EventBuffer::append(std::string_view bytes) {
    // drop the text already cut into events; what remains is one partial event
    if (start_ > 0) {
        buf_.erase(0, start_);
        // next_event leaves scanned_ at or past start_, so this can't wrap.
        scanned_ -= start_;
        start_ = 0;
    }
    std::string joined;
    std::string_view in = bytes;
    if (!held_.empty()) {
        joined.reserve(held_.size() + bytes.size());
        joined.append(held_).append(bytes);
        held_.clear();
        in = joined;
    }
    size_t tail = incomplete_utf8_tail(in);
    held_.assign(in.substr(in.size() - tail));
    in.remove_suffix(tail);
    if (util::utf8_valid(in)) buf_.append(in);
    else buf_ += util::utf8_lossy(in);
}

std::optional<std::string_view> EventBuffer::next_event() {
    // After "data: a\n" scanned_ is 7, so the search resumes at that newline instead of rescanning
    // the event.
    size_t from = scanned_ > start_ ? scanned_ : start_;
    size_t pos = buf_.find("\n\n", from);
    if (pos == std::string::npos) {
        // a final "\n" may pair with the first byte of the next piece
        scanned_ = buf_.size() > start_ ? buf_.size() - 1 : start_;
        return std::nullopt;
    }
    std::string_view event = std::string_view(buf_).substr(start_, pos - start_);
    // Two separators in a row yield an empty view, which still counts as an event, unlike nullopt.
    start_ = pos + 2;
    scanned_ = start_;
    return event;
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The surrogate whose kept three-byte form begins at `k`, or 0.
uint32_t surrogate_at(std::string_view s, size_t k) {
    if (k + 3 > s.size() || static_cast<unsigned char>(s[k]) != 0xED) return 0;
    const auto b1 = static_cast<unsigned char>(s[k + 1]), b2 = static_cast<unsigned char>(s[k + 2]);
    if (b1 < 0xA0 || b1 > 0xBF || (b2 & 0xC0) != 0x80) return 0;  // ED 80-9F: Hangul, not a half
    // ED A0 BD gives 0xD83D.
    return 0xD000u | (uint32_t(b1 & 0x3F) << 6) | uint32_t(b2 & 0x3F);
}

bool leading(uint32_t half) { return half >= 0xD800 && half <= 0xDBFF; }
bool trailing(uint32_t half) { return half >= 0xDC00 && half <= 0xDFFF; }

size_t find_half(std::string_view s, size_t from) {
    for (size_t k = s.find('\xED', from); k != std::string_view::npos; k = s.find('\xED', k + 1))
        if (surrogate_at(s, k)) return k;
    return std::string_view::npos;
}

void put_pair(std::string& out, uint32_t lead, uint32_t trail) {
    // 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
    const uint32_t cp = 0x10000 + ((lead - 0xD800) << 10) + (trail - 0xDC00);
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
}

}  // namespace

void SurrogateHalves::join(std::string& text) {
    size_t half = find_half(text, 0);
    if (half == std::string::npos && held_ == 0) return;  // the usual text
    // An empty text leaves the held half waiting for the next one.
    if (text.empty()) return;
    std::string out;
    out.reserve(text.size() + 1);
    size_t k = 0;
    if (held_ != 0) {
        if (const uint32_t first = surrogate_at(text, 0); trailing(first)) {
            put_pair(out, held_, first);
            k = 3;
            // half was 0, inside the pair just written; left there, half - k would wrap below.
            half = find_half(text, k);
        } else {
            out += kReplacement;
        }
        held_ = 0;
    }
    for (; half != std::string::npos; half = find_half(text, k)) {
        out.append(text, k, half - k);
        const uint32_t cp = surrogate_at(text, half);
        k = half + 3;
        if (leading(cp)) {
            if (k == text.size()) {
                held_ = cp;
                break;
            }
            if (const uint32_t next = surrogate_at(text, k); trailing(next)) {
                put_pair(out, cp, next);
                k += 3;
                continue;
            }
        }
        // An unpaired half becomes one U+FFFD. k has passed only that half, so one right after it
        // can still pair.
        out += kReplacement;
    }
    out.append(text, k);
    text = std::move(out);
}

// For the end of the text, when no partner can follow; a second call returns nothing.
std::string_view SurrogateHalves::release() {
    if (held_ == 0) return {};
    held_ = 0;
    return kReplacement;
}

}  // namespace http
