// The key decoder over time: the Escape timeout, reads split anywhere, pastes and their
// time-out, the deadline, and the terminal's own key strings.
#include "host/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal/decoder_events.h"

namespace fkmenu::host::terminal {
namespace {

using namespace std::chrono_literals;
using namespace decoder_events;

// One step of a timed script: bytes fed at a time, or a tick at that time.
struct Step {
    int timeMs;
    std::string bytes;  // empty: Tick
};

// What the decoder makes of bytes fed at their times; a step without bytes is a
// tick, time passing in silence.
std::vector<InputEvent> Replay(const std::vector<Step>& steps) {
    KeyDecoder decoder;
    for (const Step& step : steps) {
        if (step.bytes.empty()) {
            decoder.Tick(std::chrono::milliseconds(step.timeMs));
        } else {
            decoder.Feed(step.bytes, std::chrono::milliseconds(step.timeMs));
        }
    }
    return decoder.TakeEvents();
}

struct TimedCase {
    const char* what;
    std::vector<Step> steps;
    std::vector<InputEvent> expected;
};

TEST(KeyDecoderTest, EscapeTimingAndSplitReads) {
    const TimedCase cases[] = {
        {"lone Escape waits for the timeout", {{0, "\x1b"}, {49, ""}}, {}},
        {"lone Escape after the timeout", {{0, "\x1b"}, {50, ""}}, {Key(pc::keys::kEscape)}},
        {"Escape prefix within the timeout",
         {{0, "\x1b"}, {20, "c"}},
         {Key(pc::keys::kAltC, kAlt)}},
        {"a late byte after an untimed Escape",
         {{0, "\x1b"}, {80, "c"}},
         {Key(pc::keys::kEscape), Key(Character('c'))}},
        {"sequence split across reads",
         {{0, "\x1b["}, {5, "1;"}, {10, "5A"}},
         {Word(0x8D00, kCtrl)}},
        {"SS3 split after the introducer", {{0, "\x1bO"}, {10, "P"}}, {F(1)}},
        {"each read restarts the wait",
         {{0, "\x1b[1"}, {40, ";2"}, {80, ""}, {85, "P"}},
         {F(1, Modifier::Shift, kShift)}},
        {"unfinished sequence dropped at the timeout",
         {{0, "\x1b[1;"}, {60, ""}, {70, "x"}},
         {Key(Character('x'))}},
        {"ESC [ alone is Alt-[", {{0, "\x1b["}, {60, ""}}, {Word(0x1A00, kAlt)}},
        {"ESC ESC alone is Alt-Escape", {{0, "\x1b\x1b"}, {60, ""}}, {Word(0x0100, kAlt)}},
        {"UTF-8 split across reads", {{0, "\xc3"}, {5, "\xa9"}}, {Word(0x0082)}},
        {"UTF-8 cut short", {{0, "\xe2\x96"}, {60, ""}, {61, "z"}}, {Key(Character('z'))}},
        {"two Escapes far apart",
         {{0, "\x1b"}, {60, ""}, {100, "\x1b"}, {160, ""}},
         {Key(pc::keys::kEscape), Key(pc::keys::kEscape)}},
        {"kitty modifier split", {{0, "\x1b[5744"}, {3, "3;3u"}}, {Held(kAlt)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Replay(c.steps), c.expected);
    }
}

// A bracketed paste is text: line breaks are Enter, and nothing in it is a key sequence,
// however it is split across reads. Its characters and Enters come without a key's scan
// code, so that what reads keys rather than text can leave them be.
TEST(KeyDecoderTest, BracketedPasteIsTypedText) {
    const InputEvent enter = Pasted(0x0D);
    const TimedCase cases[] = {
        {"lines: CR, LF and CR LF are one Enter each",
         {{0, "\x1b[200~a\rb\nc\r\nd\x1b[201~"}},
         {Pasted('a'), enter, Pasted('b'), enter, Pasted('c'), enter, Pasted('d')}},
        {"key sequences and controls inside are no keys",
         {{0, "\x1b[200~\x1b[A\x1bOP\x03\x1b[5~x\x1b[201~"}},
         {Pasted('['), Pasted('A'), Pasted('O'), Pasted('P'), Pasted('['), Pasted('5'), Pasted('~'),
          Pasted('x')}},
        {"a tab is a blank",
         {{0, "\x1b[200~a\tb\x1b[201~"}},
         {Pasted('a'), Pasted(' '), Pasted('b')}},
        {"keys after the paste are keys again",
         {{0, "\x1b[200~q\x1b[201~\x1b[A\t"}},
         {Pasted('q'), Nav(NavigationKey::Up), Key(pc::keys::kTab)}},
        {"the end marker split across reads",
         {{0, "\x1b[200~z\x1b[2"}, {5, "01~"}, {6, "\x1b[6~"}},
         {Pasted('z'), Nav(NavigationKey::PgDn)}},
        {"text split across reads, with UTF-8 cut in two",
         {{0, "\x1b[20"}, {2, "0~\xc3"}, {4, "\xa9\r"}, {100, ""}, {200, "\n!"}},
         {Pasted(0x82), enter, Pasted('!')}},
        {"a paste cut short: a lone Escape is the key again",
         {{0, "\x1b[200~y\x1b"}, {60, ""}, {70, "\x1b[A"}},
         {Pasted('y'), Key(pc::keys::kEscape), Nav(NavigationKey::Up)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Step> steps = c.steps;
        steps.push_back({10'000, ""});
        EXPECT_EQ(Replay(steps), c.expected);
    }
}

// A paste whose end never comes ends once the terminal has been silent for the paste's
// time-out, 2 s after its last byte: later keys are keys again. Bytes that come after a
// longer pause with no tick between (they waited in the terminal while it was not read)
// are still the paste's.
TEST(KeyDecoderTest, APasteWhoseEndNeverComesEndsAfterTwoSecondsOfSilence) {
    const InputEvent pgUp = Nav(NavigationKey::PgUp);
    const TimedCase cases[] = {
        {"keys after two silent seconds",
         {{0, "\x1b[200~ab"}, {2000, ""}, {2100, "\x1b[5~"}},
         {Pasted('a'), Pasted('b'), pgUp}},
        {"not before",
         {{0, "\x1b[200~a"}, {1999, ""}, {2001, "\x1b[5~"}},
         {Pasted('a'), Pasted('['), Pasted('5'), Pasted('~')}},
        {"each byte starts the silence again",
         {{0, "\x1b[200~a"}, {1500, "b"}, {3000, ""}, {3400, "c"}, {5400, ""}, {5500, "\x1b[5~"}},
         {Pasted('a'), Pasted('b'), Pasted('c'), pgUp}},
        {"bytes after a pause with no tick between are the paste's",
         {{0, "\x1b[200~a"}, {9000, "b\x1b[201~\x1b[5~"}},
         {Pasted('a'), Pasted('b'), pgUp}},
        {"a paste cut short in its end marker",
         {{0, "\x1b[200~a\x1b[20"}, {60, ""}, {100, "\x1b[5~"}},
         {Pasted('a'), pgUp}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Replay(c.steps), c.expected);
    }
    // The host learns when to tick from the deadline.
    KeyDecoder decoder;
    decoder.Feed("\x1b[200~x", 100ms);
    EXPECT_EQ(decoder.Deadline(), 2100ms);
    decoder.Feed("\x1b[201~", 150ms);
    EXPECT_EQ(decoder.Deadline(), std::nullopt);
}

TEST(KeyDecoderTest, DeadlineIsSetOnlyWhileSomethingWaits) {
    KeyDecoder decoder({}, 30ms);
    EXPECT_EQ(decoder.Deadline(), std::nullopt);
    decoder.Feed("a", 0ms);
    EXPECT_EQ(decoder.Deadline(), std::nullopt);
    decoder.Feed("\x1b", 100ms);
    EXPECT_EQ(decoder.Deadline(), 130ms);
    decoder.Tick(129ms);
    EXPECT_EQ(decoder.Deadline(), 130ms);
    decoder.Tick(130ms);
    EXPECT_EQ(decoder.Deadline(), std::nullopt);
    EXPECT_EQ(decoder.TakeEvents(), (std::vector{Key(Character('a')), Key(pc::keys::kEscape)}));
    EXPECT_TRUE(decoder.TakeEvents().empty());
}

TEST(KeyDecoderTest, Latin1WhenNotUtf8) {
    KeyDecoder decoder;
    decoder.SetUtf8(false);
    EXPECT_EQ(DecodeAll("\xe9\xfc\x9b", decoder), (std::vector{Word(0x0082), Word(0x0081)}));
}

TEST(KeyDecoderTest, TerminfoStringsNameTheKeysOfTheirTerminal) {
    // A console whose F1..F4 are CSI M..P: F3 is not focus lost, F4 is not xterm's F1.
    TerminfoEntry entry;
    entry.strings = {{"kf1", "\x1b[M"}, {"kf3", "\x1b[O"},   {"kf4", "\x1b[P"},
                     {"kf5", "\x1b[Q"}, {"kf6", "\x1b[[ZZ"}, {"kbs", "\x7f"}};
    const KeyDecoder decoder(TerminfoKeySequences(entry));
    EXPECT_EQ(DecodeAll("\x1b[M\x1b[O\x1b[P\x1b[A\x1b[[ZZ", decoder),
              (std::vector{F(1), F(3), F(4), Nav(NavigationKey::Up), F(6)}));
}

TEST(KeyDecoderTest, TerminfoNumbersModifiedFunctionKeysOnlyInTheModifierStyle) {
    TerminfoEntry modern;
    modern.strings = {{"kf1", "\x1bOP"},     {"kf13", "\x1b[1;2P"}, {"kf25", "\x1b[1;5P"},
                      {"kf37", "\x1b[1;6P"}, {"kf49", "\x1b[1;3P"}, {"khome", "\x1bOH"},
                      {"kUP5", "\x1b[1;5A"}, {"kDC3", "\x1b[3;3~"}, {"kcbt", "\x1b[Z"},
                      {"kbs", "\x7f"}};
    const std::vector<std::pair<std::string, pc::KeyWord>> expected = {
        {"\x1bOP", FunctionKey(1)},
        {"\x1b[1;2P", FunctionKey(1, Modifier::Shift)},
        {"\x1b[1;5P", FunctionKey(1, Modifier::Ctrl)},
        {"\x1b[1;3P", FunctionKey(1, Modifier::Alt)},
        {"\x1bOH", Navigation(NavigationKey::Home)},
        {"\x1b[1;5A", Navigation(NavigationKey::Up, Modifier::Ctrl)},
        {"\x1b[3;3~", Navigation(NavigationKey::Delete, Modifier::Alt)},
        {"\x1b[Z", pc::keys::kShiftTab},
    };
    EXPECT_EQ(TerminfoKeySequences(modern), expected);

    TerminfoEntry console;
    console.strings = {{"kf11", "\x1b[23~"}, {"kf13", "\x1b[25~"}};
    EXPECT_EQ(TerminfoKeySequences(console),
              (std::vector<std::pair<std::string, pc::KeyWord>>{{"\x1b[23~", FunctionKey(11)}}));
}
}  // namespace
}  // namespace fkmenu::host::terminal
