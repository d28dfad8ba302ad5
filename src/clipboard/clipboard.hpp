// The clipboard commands, over the X11 CLIPBOARD selection (under Wayland,
// the X11 compatibility server's).
#pragma once

#include <expected>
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

// Command `write_clipboard`: makes this process the clipboard's owner with
// `text`. A process-wide owner (its own connection and thread) keeps
// answering requests after the command has returned, until another client
// takes the clipboard or the process ends. Errors: "Failed to access
// clipboard: {}", "Failed to write clipboard text: {}".
std::expected<void, std::string> write_clipboard(std::string_view text);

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
