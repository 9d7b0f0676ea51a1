// Splits the bytes a terminal sends into the keys and reports they name: control
// sequences, control bytes, UTF-8 or Latin-1 characters. Bytes and times go in,
// sequences come out; how long a lone Escape waits is a parameter.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/terminal/key_sequence.h"
#include "pc/types.h"

namespace fkmenu::host::terminal {

// How long a lone Escape waits to see whether a sequence follows.
inline constexpr std::chrono::milliseconds kEscapeTimeout{50};
// How long the terminal may be silent inside a bracketed paste before the paste is taken
// to have ended: a terminal writes a paste in one burst, so two seconds without a byte
// mean its end marker was lost, and the keyboard must not stay dead.
inline constexpr std::chrono::milliseconds kPasteTimeout{2000};

class SequenceParser {
public:
    // `terminfoKeys`: the key strings of the terminal's entry (TerminfoKeySequences); one
    // that spans exactly a whole sequence wins over the built-in forms, and any may name a
    // sequence they do not know.
    explicit SequenceParser(std::vector<std::pair<std::string, pc::KeyWord>> terminfoKeys = {},
                            std::chrono::milliseconds escapeTimeout = kEscapeTimeout,
                            std::chrono::milliseconds pasteTimeout = kPasteTimeout);

    // Bytes read from the terminal at time `now` (any clock, only differences count).
    // Bytes continue a paste however long after the last ones they are read: they may
    // have waited in the terminal while it was not read.
    void Feed(std::string_view bytes, std::chrono::milliseconds now);
    // The terminal has sent nothing more up to `now`. Resolves what waits on the Escape
    // timeout: a lone Escape becomes Escape, an unfinished sequence is dropped (Feed does
    // this itself for bytes that wait too long). A paste ends once the silence has lasted
    // the paste timeout.
    void Tick(std::chrono::milliseconds now);
    // When Tick must next be called; empty while nothing waits.
    std::optional<std::chrono::milliseconds> Deadline() const;
    // The sequences found so far, oldest first; the list is emptied.
    std::vector<KeySequence> TakeSequences();
    // false: bytes from 80h up are Latin-1 characters rather than UTF-8.
    void SetUtf8(bool utf8) { utf8_ = utf8; }
    // true: the terminal has been asked for mouse reports, so CSI M with three bytes after
    // it is a report in the old form, as a terminal that lacks the SGR form sends it.
    // Otherwise CSI M is a sequence of its own (a function key on some terminals).
    void SetMouseReports(bool on) { mouseReports_ = on; }

private:
    // Parses what has waited the Escape timeout at `now`.
    void ResolveTimedOut(std::chrono::milliseconds now);
    void Parse(bool timedOut);
    // Parses the key or report at the start of `bytes`; returns the bytes it took, 0 when
    // more must arrive first (never 0 once `timedOut`).
    size_t ParseOne(std::string_view bytes, bool timedOut);
    // What one of the forms that an Escape starts made of the bytes: the bytes taken
    // when `settled` (0: more must arrive first), else the key that the first `length`
    // bytes name, still to be held against the terminal's own list.
    struct Escaped {
        size_t length = 0;
        bool settled = false;
        KeySequence sequence;
        bool altPrefix = false;  // ESC ahead of a sequence: the key with Alt
    };
    static Escaped Settled(size_t length);
    size_t ParseEscape(std::string_view bytes, bool timedOut);
    Escaped ParseIntroduced(std::string_view bytes, bool timedOut);  // CSI, SS3
    std::optional<size_t> ParseOldMouse(std::string_view bytes, bool timedOut);
    Escaped ParseAltPrefixed(std::string_view bytes, bool timedOut);
    Escaped ParseControlString(std::string_view bytes, bool timedOut);  // OSC, DCS, APC, PM
    Escaped ParseAltControl(std::string_view bytes, bool timedOut);
    Escaped ParseAltCharacter(std::string_view bytes, bool timedOut);
    size_t FinishEscaped(std::string_view bytes, bool timedOut, Escaped escaped);
    // Inside a bracketed paste: text, with a line break as Enter, up to its end.
    size_t ParsePasted(std::string_view bytes, bool timedOut);
    size_t ParseCharacter(std::string_view bytes, bool timedOut, bool pasted = false);
    // The body of a device control string (between ESC P and its end).
    void ParseDeviceControl(std::string_view body);
    void Emit(KeySequence sequence);
    void EmitPasted(KeySequence sequence);

    std::vector<std::pair<std::string, pc::KeyWord>> terminfoKeys_;
    std::chrono::milliseconds escapeTimeout_;
    std::chrono::milliseconds pasteTimeout_;
    std::string pending_;
    std::chrono::milliseconds lastByteTime_{0};
    bool discarding_ = false;  // skipping the rest of an overlong sequence
    bool utf8_ = true;
    bool mouseReports_ = false;
    bool pasting_ = false;       // between the start and the end of a bracketed paste
    bool pastedReturn_ = false;  // the last pasted byte was CR: an LF after it is no line
    std::vector<KeySequence> sequences_;
};

}  // namespace fkmenu::host::terminal
