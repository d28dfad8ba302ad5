// The clipboard commands, over the X11 CLIPBOARD selection (under Wayland,
// the X11 compatibility server's).
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "codec/record.hpp"

namespace clipboard {

// Command `read_clipboard`: the clipboard text exactly as stored, or
// "Clipboard contains no text (may have image or other content)" for empty
// or white-space-only text, "Clipboard has no text content (may contain an
// image or be empty)" when nothing offers text, "Failed to access
// clipboard: {}" without a display, "Failed to read clipboard: {}" otherwise.
std::expected<std::string, std::string> read_clipboard();

class ClipboardOwner;

// What this program has put on the clipboard. Its owner (a connection and
// a thread of its own) keeps answering other programs' requests after
// `write_clipboard` has returned, until another client takes the clipboard
// or the writer goes. Start-up makes one for the process; the commands
// share it.
class ClipboardWriter {
public:
    ClipboardWriter();
    ~ClipboardWriter();
    ClipboardWriter(const ClipboardWriter&) = delete;
    ClipboardWriter& operator=(const ClipboardWriter&) = delete;

private:
    friend std::expected<void, std::string> write_clipboard(ClipboardWriter& writer, std::string_view text);
    std::mutex mutex_;
    std::unique_ptr<ClipboardOwner> owner_;  // guarded by mutex_
};

// Command `write_clipboard`: makes this process the clipboard's owner with
// `text`, through `writer`. Errors: "Failed to access clipboard: {}",
// "Failed to write clipboard text: {}".
std::expected<void, std::string> write_clipboard(ClipboardWriter& writer, std::string_view text);

// Arguments of `write_clipboard`.
struct WriteClipboardArgs {
    std::string text;
};

}  // namespace clipboard

template <>
struct codec::Describe<clipboard::WriteClipboardArgs> {
    using T = clipboard::WriteClipboardArgs;
    static constexpr std::string_view name = "WriteClipboardArgs";
    static auto fields() {
        return std::tuple{req("text", &T::text)};
    }
};
