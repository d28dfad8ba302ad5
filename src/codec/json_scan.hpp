// A forward reader of JSON text that builds no tree, for hot paths that
// read a few known fields of many small documents (the events of a
// streamed answer).
//
// It takes only the plain forms: strings without \u escapes, whole numbers
// without fraction or exponent, nesting a few levels deep. What it takes it
// reads exactly as parse_json would; on anything else a call returns false
// and the caller reads the text in full with parse_json, so every refusal
// and its message still come from the full reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace codec {

class JsonScan {
public:
    explicit JsonScan(std::string_view text) : s_(text) {}

    // An object: `member(key)` is called at each key with the reader on its
    // value, which it must read or skip; false from it gives up.
    template <class Fn>
    bool object(Fn&& member) {
        if (!enter('{')) return false;
        if (take('}')) return leave();
        std::string key;
        do {
            key.clear();
            if (!string(key) || !take(':') || !member(std::string_view(key))) return false;
        } while (take(','));
        return take('}') && leave();
    }

    // An array: `item()` is called on each item.
    template <class Fn>
    bool array(Fn&& item) {
        if (!enter('[')) return false;
        if (take(']')) return leave();
        do {
            if (!item()) return false;
        } while (take(','));
        return take(']') && leave();
    }

    // A string's text appended to `out`.
    bool string(std::string& out);
    // A whole number of 0 or more.
    bool uinteger(uint64_t& out);
    // Whether a null comes next; taken if so.
    bool null();
    // Any value in the plain forms.
    bool skip();
    // Whether only whitespace is left.
    bool end();

private:
    static constexpr int kDepth = 16;

    void ws();
    bool digits(uint64_t& out);
    bool take(char c);
    bool enter(char open);
    bool leave() {
        --depth_;
        return true;
    }

    std::string_view s_;
    size_t i_ = 0;
    int depth_ = 0;
};

}  // namespace codec
