/*
 * Checks how a hotkey text is turned into a set of modifiers and one key code, and which fault is
 * given when it cannot be. Tokens are split at plus signs, modifiers come first and a single key
 * comes last. Texts spelled differently must give equal results, which lets later code compare
 * hotkeys by meaning and not by spelling.
 */
#include <gtest/gtest.h>

#include "hotkeys/accelerator.hpp"

namespace {

using namespace hotkeys;

using A = Accelerator;
using Kind = AcceleratorError::Kind;

// Letter case, modifier order and spaces around tokens do not matter. Option is Alt, Cmd and
// Command are Super, and CmdOrCtrl is Control, so "option+commandOrControl+command+keyq" gives
// Alt, Control and Super with KeyQ.
TEST(Accelerator, Parses) {
    struct Case {
        const char* text;
        // A bit set: a repeated modifier, as in "Ctrl+Ctrl+k", sets the same bit again and is no
        // fault. Zero means a key alone.
        uint8_t modifiers;
        // The full code name, whatever short form was typed: "k" gives KeyK, "0" gives Digit0 and
        // "=" gives Equal.
        const char* code;
    };
    const Case cases[] = {
        {"Ctrl+Alt+K", A::Control | A::Alt, "KeyK"},
        {"control + ALT + k", A::Control | A::Alt, "KeyK"},
        {"cTrL+sHiFt+aLt+SuPeR+k", A::Control | A::Shift | A::Alt | A::Super, "KeyK"},
        {"option+commandOrControl+command+keyq", A::Alt | A::Control | A::Super, "KeyQ"},
        {"K", 0, "KeyK"},
        {"Ctrl+ K", A::Control, "KeyK"},
        {"Ctrl+\xc2\xa0K\xe2\x80\x83", A::Control, "KeyK"},  // no-break and em spaces trimmed
        {"Ctrl+Ctrl+k", A::Control, "KeyK"},
        {"CmdOrCtrl+Shift+KeyZ", A::Control | A::Shift, "KeyZ"},
        {"Cmd+Option+Digit7", A::Super | A::Alt, "Digit7"},
        {"Super+0", A::Super, "Digit0"},
        {"Ctrl+Alt+=", A::Control | A::Alt, "Equal"},
        {"Ctrl+Alt+-", A::Control | A::Alt, "Minus"},
        {"Ctrl+Alt+[", A::Control | A::Alt, "BracketLeft"},
        {"Ctrl+Alt+]", A::Control | A::Alt, "BracketRight"},
        {"Ctrl+Alt+Up", A::Control | A::Alt, "ArrowUp"},
        {"Ctrl+ArrowLeft", A::Control, "ArrowLeft"},
        {"Ctrl+Alt+F13", A::Control | A::Alt, "F13"},
        {"F24", 0, "F24"},
        {"Ctrl+'", A::Control, "Quote"},
        {"Ctrl+\\", A::Control, "Backslash"},
        {"Ctrl+`", A::Control, "Backquote"},
        {"Ctrl+Esc", A::Control, "Escape"},
        {"Ctrl+PauseBreak", A::Control, "Pause"},
        {"Ctrl+Num5", A::Control, "Numpad5"},
        {"Ctrl+NumpadPlus", A::Control, "NumpadAdd"},
        {"Ctrl+NumLock", A::Control, "NumLock"},
        {"Ctrl+AudioVolumeMute", A::Control, "AudioVolumeMute"},
        {"Ctrl+MediaTrackPrev", A::Control, "MediaTrackPrevious"},
    };
    for (const auto& c : cases) {
        auto r = parse_accelerator(c.text);
        ASSERT_TRUE(r) << c.text << ": " << r.error().display();
        EXPECT_EQ(r->modifiers, c.modifiers) << c.text;
        EXPECT_EQ(r->code, c.code) << c.text;
    }
    EXPECT_EQ(parse_accelerator("Ctrl+Alt+K"), parse_accelerator("control + ALT + k"));
    EXPECT_EQ(parse_accelerator("CmdOrCtrl+Option+KeyK"), parse_accelerator("alt+CONTROL+K"));
}

// A single token is taken as the key just as it stands, so " K" keeps its space and fails, and
// "Ctrl" alone is an unknown key. With several tokens, having no key, a second key or a modifier
// after the key is a format fault.
TEST(Accelerator, Faults) {
    struct Case {
        const char* text;
        Kind kind;
        // The single token for an unknown key, but the whole input for the other two kinds.
        // "Ctrl+F25" therefore reports "F25", while "Ctrl+K+" is reported in full.
        const char* at_fault;
    };
    const Case cases[] = {
        {"Ctrl+Alt+Meta", Kind::UnrecognizedKey, "Meta"},
        {" K", Kind::UnrecognizedKey, " K"},
        {"", Kind::UnrecognizedKey, ""},
        {"Ctrl", Kind::UnrecognizedKey, "Ctrl"},
        {"Ctrl+F25", Kind::UnrecognizedKey, "F25"},
        {"Ctrl+F0", Kind::UnrecognizedKey, "F0"},
        {"Ctrl+Num10", Kind::UnrecognizedKey, "Num10"},
        {"Ctrl++K", Kind::EmptyToken, "Ctrl++K"},
        {"+", Kind::EmptyToken, "+"},
        {"Ctrl+ +K", Kind::EmptyToken, "Ctrl+ +K"},
        {"Ctrl+K+", Kind::EmptyToken, "Ctrl+K+"},
        {"Ctrl+Alt", Kind::Format, "Ctrl+Alt"},
        {"Ctrl+K+Alt", Kind::Format, "Ctrl+K+Alt"},
        {"Ctrl+K+L", Kind::Format, "Ctrl+K+L"},
    };
    for (const auto& c : cases) {
        auto r = parse_accelerator(c.text);
        // Stops here if the text was accepted, since there would be no error to look at below.
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().kind, c.kind) << c.text;
        EXPECT_EQ(r.error().text, c.at_fault) << c.text;
    }
    EXPECT_EQ(parse_accelerator("Ctrl+Alt+Meta").error().display(), "unrecognized key \"Meta\"");
    EXPECT_EQ(parse_accelerator("Ctrl++K").error().display(), "empty token in \"Ctrl++K\"");
    EXPECT_EQ(parse_accelerator("Ctrl+Alt").error().display(), "invalid format \"Ctrl+Alt\"");
}

}  // namespace
