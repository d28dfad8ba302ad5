#include "http/sse.hpp"

#include "util/text.hpp"

namespace http {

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

void EventBuffer::append(std::string_view bytes) {
    // drop the text already cut into events; what remains is one partial event
    if (start_ > 0) {
        buf_.erase(0, start_);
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
    size_t from = scanned_ > start_ ? scanned_ : start_;
    size_t pos = buf_.find("\n\n", from);
    if (pos == std::string::npos) {
        // a final "\n" may pair with the first byte of the next piece
        scanned_ = buf_.size() > start_ ? buf_.size() - 1 : start_;
        return std::nullopt;
    }
    std::string_view event = std::string_view(buf_).substr(start_, pos - start_);
    start_ = pos + 2;
    scanned_ = start_;
    return event;
}

}  // namespace http
