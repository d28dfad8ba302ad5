// A response body given as scripted pieces, read back exactly as given: one
// piece a read, then the end. An empty slot stands for a failed read (a
// transport error). Counts its reads when given a counter.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "http/http.hpp"

namespace support {

class ScriptedBody : public http::ByteStream {
public:
    explicit ScriptedBody(std::vector<std::optional<std::string>> pieces, size_t* reads = nullptr)
        : pieces_(pieces.begin(), pieces.end()), reads_(reads) {}
    http::Result<std::string_view> read() override {
        if (reads_) ++*reads_;
        if (pieces_.empty()) return std::string_view();
        current_ = std::move(pieces_.front());
        pieces_.pop_front();
        if (!current_) return std::unexpected(http::Error{http::ErrorKind::Io, "connection reset (by test)"});
        return std::string_view(*current_);
    }

private:
    std::deque<std::optional<std::string>> pieces_;
    std::optional<std::string> current_;
    size_t* reads_;
};

}  // namespace support
