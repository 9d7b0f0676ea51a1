// The key decoder over the forms of each terminal kind: whole byte strings in, events out.
#include "host/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal/decoder_events.h"

namespace fkmenu::host::terminal {
namespace {

using namespace std::chrono_literals;
using namespace decoder_events;

// A key word has the scan code in its high byte and the character in its low byte: 0x0231 is scan
// code 02h with '1' (31h). With Ctrl the low byte is the control code, so byte 01h is the A key's
// 1Eh with 01h.
TEST(KeyDecoderTest, PlainBytes) {
    // Characters outside ASCII get scan code 0 and their code page 437 byte: C3 A9 is U+00E9, byte
    // 82h, so 0x0082. U+263A is the glyph of byte 01h; typed as that byte it would act as a
    // control, so it gives nothing. A lead byte without its continuation must not swallow the next
    // character, hence the 'a' after C3 is kept. The literals are split there because \xc3a would
    // be read as one longer hex escape.
    RunCases({
        {"letters keep their case", "aZ", {Key(Character('a')), Key(Character('Z'))}},
        {"digit and punctuation", "1;", {Word(0x0231), Word(0x273B)}},
        {"space", " ", {Key(pc::keys::kSpace)}},
        {"CR and LF are Enter", "\r\n", {Key(pc::keys::kEnter), Key(pc::keys::kEnter)}},
        {"tab", "\t", {Key(pc::keys::kTab)}},
        {"DEL and BS are Backspace",
         "\x7f\b",
         {Key(pc::keys::kBackspace), Key(pc::keys::kBackspace)}},
        {"Ctrl with letters",
         "\x01\x11\x1a",
         {Word(0x1E01, kCtrl), Word(0x1011, kCtrl), Word(0x2C1A, kCtrl)}},
        {"Ctrl with punctuation",
         "\x1c\x1d\x1e\x1f",
         {Word(0x2B1C, kCtrl), Word(0x1B1D, kCtrl), Word(0x071E, kCtrl), Word(0x0C1F, kCtrl)}},
        {"NUL is Ctrl-@", std::string(1, '\0'), {Word(0x0300, kCtrl)}},
        {"UTF-8 letters become their code page byte",
         "\xc3\xa9\xc3\xbc\xc2\xa3",
         {Word(0x0082), Word(0x0081), Word(0x009C)}},
        {"UTF-8 box and Greek", "\xe2\x96\x91\xce\xb2", {Word(0x00B0), Word(0x00E1)}},
        {"characters the code page lacks are dropped",
         "\xe2\x82\xac"
         "a\xf0\x9f\x98\x80",
         {Key(Character('a'))}},
        {"glyphs of control bytes are not typed as controls", "\xe2\x98\xba", {}},
        {"broken UTF-8 is dropped, what follows is kept",
         "\xc3"
         "a\xff\x80\xed\xa0\x80"
         "b",
         {Key(Character('a')), Key(Character('b'))}},
    });
}

// The modifier parameter is 1 plus Shift 1, Alt 2 and Ctrl 4. So 1;6 is 5, Ctrl and Shift, and 1;7
// is 6, Ctrl and Alt. A key has one word per modifier, so Alt wins over Ctrl and Ctrl over Shift,
// while the flags keep all that are held.
TEST(KeyDecoderTest, Xterm) {
    // The bytes of a case arrive in one read, so an Escape ahead of a character counts as Alt and
    // not as the Escape key. The Alt word drops the character: ESC 03h is the C key's scan code
    // 2Eh with 00h, flags Ctrl and Alt. Where the prefixed character has no Alt word, prefix and
    // character vanish together and the next byte is a plain key. In 27;5;13~ the 27 marks the
    // form, 5 is Ctrl and 13 is the Enter key's code.
    RunCases({
        {"F1-F4 in SS3 form", "\x1bOP\x1bOQ\x1bOR\x1bOS", {F(1), F(2), F(3), F(4)}},
        {"F5-F12", "\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~", {F(5), F(6), F(10), F(11), F(12)}},
        {"Shift-F1", "\x1b[1;2P", {F(1, Modifier::Shift, kShift)}},
        // This looks exactly like a cursor position report of row 1, column 2.
        {"Shift-F3 is a key, not a position report", "\x1b[1;2R", {F(3, Modifier::Shift, kShift)}},
        {"Ctrl-F4", "\x1b[1;5S", {F(4, Modifier::Ctrl, kCtrl)}},
        {"Shift-F5", "\x1b[15;2~", {F(5, Modifier::Shift, kShift)}},
        {"Alt-F12", "\x1b[24;3~", {F(12, Modifier::Alt, kAlt)}},
        {"Ctrl-Shift-F2 takes the Ctrl word", "\x1b[1;6Q", {F(2, Modifier::Ctrl, kCtrl | kShift)}},
        {"Ctrl-Alt-F1 takes the Alt word", "\x1b[1;7P", {F(1, Modifier::Alt, kCtrl | kAlt)}},
        {"cursor keys, normal and application mode",
         "\x1b[A\x1bOB\x1b[C\x1bOD",
         {Nav(NavigationKey::Up), Nav(NavigationKey::Down), Nav(NavigationKey::Right),
          Nav(NavigationKey::Left)}},
        {"Home and End",
         "\x1b[H\x1b[F\x1bOH\x1bOF",
         {Nav(NavigationKey::Home), Nav(NavigationKey::End), Nav(NavigationKey::Home),
          Nav(NavigationKey::End)}},
        {"editing keys",
         "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
         {Nav(NavigationKey::Insert), Nav(NavigationKey::Delete), Nav(NavigationKey::PgUp),
          Nav(NavigationKey::PgDn)}},
        {"Alt-End", "\x1b[1;3F", {Word(0x9F00, kAlt)}},
        {"Ctrl-Insert and Ctrl-Delete",
         "\x1b[2;5~\x1b[3;5~",
         {Word(0x9200, kCtrl), Word(0x9300, kCtrl)}},
        {"Ctrl with Home, End, PgUp, PgDn",
         "\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~",
         {Word(0x7700, kCtrl), Word(0x7500, kCtrl), Word(0x8400, kCtrl), Word(0x7600, kCtrl)}},
        {"Ctrl with the arrows",
         "\x1b[1;5A\x1b[1;5B\x1b[1;5D\x1b[1;5C",
         {Word(0x8D00, kCtrl), Word(0x9100, kCtrl), Word(0x7300, kCtrl), Word(0x7400, kCtrl)}},
        {"Alt with the arrows and PgDn",
         "\x1b[1;3A\x1b[1;3D\x1b[6;3~",
         {Word(0x9800, kAlt), Word(0x9B00, kAlt), Word(0xA100, kAlt)}},
        {"Shift with an arrow keeps the word",
         "\x1b[1;2A",
         {Nav(NavigationKey::Up, Modifier::None, kShift)}},
        {"Shift-Tab", "\x1b[Z", {Word(0x0F00, kShift)}},
        {"Alt letters as Escape prefix",
         "\x1b"
         "c\x1br\x1bR",
         {Key(pc::keys::kAltC, kAlt), Key(pc::keys::kAltR, kAlt), Key(pc::keys::kAltR, kAlt)}},
        {"Alt digits, minus and equals",
         "\x1b"
         "1\x1b"
         "0\x1b-\x1b=",
         {Word(0x7800, kAlt), Word(0x8100, kAlt), Word(0x8200, kAlt), Word(0x8300, kAlt)}},
        {"Alt with Enter, Backspace, Tab, Space",
         "\x1b\r\x1b\x7f\x1b\t\x1b ",
         {Word(0x1C00, kAlt), Word(0x0E00, kAlt), Word(0xA500, kAlt), Word(0x3920, kAlt)}},
        {"Ctrl-Alt letter takes the Alt word", "\x1b\x03", {Word(0x2E00, kCtrl | kAlt)}},
        {"Alt with a character outside ASCII has no word",
         "\x1b\xc3\xa9"
         "a",
         {Key(Character('a'))}},
        {"other keys: Ctrl-Enter, Ctrl-Tab",
         "\x1b[27;5;13~\x1b[27;5;9~",
         {Word(0x1C0A, kCtrl), Word(0x9400, kCtrl)}},
    });
}

// Rxvt puts the modifier in the final byte instead of a parameter: $ is Shift, ^ is Ctrl and @ is
// both. Numbers from 25 up stand for F13 onwards and become Shift with the key ten lower: 29~ is
// F16, so Shift-F6. A ^ on such a number adds Ctrl to that Shift, so 25^ takes F3's Ctrl word with
// both flags.
TEST(KeyDecoderTest, LinuxConsoleAndRxvt) {
    // In the Linux console's F1 to F5 the second [ does not end the sequence; one more byte
    // belongs to it, and without that rule the letter would be typed as text. An Escape ahead of a
    // complete sequence adds Alt to its key, just as it does for a character. In the keypad's
    // application mode SS3 p is '0' with the keypad's own scan code, 0x5230, not the 0Bh of the
    // top row.
    RunCases({
        {"Linux F1-F5", "\x1b[[A\x1b[[B\x1b[[E", {F(1), F(2), F(5)}},
        {"Linux and rxvt Home, End",
         "\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
         {Nav(NavigationKey::Home), Nav(NavigationKey::End), Nav(NavigationKey::Home),
          Nav(NavigationKey::End)}},
        {"rxvt F1-F4 in the old form", "\x1b[11~\x1b[14~", {F(1), F(4)}},
        {"F13 and up are Shift with F3 and up",
         "\x1b[25~\x1b[29~\x1b[34~",
         {F(3, Modifier::Shift, kShift), F(6, Modifier::Shift, kShift),
          F(10, Modifier::Shift, kShift)}},
        {"rxvt Shift-F11, Shift-F12",
         "\x1b[23$\x1b[24$",
         {F(11, Modifier::Shift, kShift), F(12, Modifier::Shift, kShift)}},
        {"rxvt Ctrl-F1, Ctrl-F12",
         "\x1b[11^\x1b[24^",
         {F(1, Modifier::Ctrl, kCtrl), F(12, Modifier::Ctrl, kCtrl)}},
        {"rxvt Ctrl-Shift forms",
         "\x1b[23@\x1b[25^",
         {F(11, Modifier::Ctrl, kCtrl | kShift), F(3, Modifier::Ctrl, kCtrl | kShift)}},
        {"rxvt Ctrl-Home, Shift-End",
         "\x1b[7^\x1b[8$",
         {Word(0x7700, kCtrl), Nav(NavigationKey::End, Modifier::None, kShift)}},
        {"rxvt Shift arrows",
         "\x1b[a\x1b[d",
         {Nav(NavigationKey::Up, Modifier::None, kShift),
          Nav(NavigationKey::Left, Modifier::None, kShift)}},
        {"rxvt Ctrl arrows", "\x1bOa\x1bOd", {Word(0x8D00, kCtrl), Word(0x7300, kCtrl)}},
        {"rxvt Alt as Escape prefix",
         "\x1b\x1b[A\x1b\x1b[11~\x1b\x1b[8~",
         {Word(0x9800, kAlt), F(1, Modifier::Alt, kAlt), Word(0x9F00, kAlt)}},
        {"keypad in application mode",
         "\x1bOp\x1bOw\x1bOk\x1bOM",
         {Word(0x5230), Word(0x4737), Word(0x4E2B), Key(pc::keys::kEnter)}},
    });
}

// Keys and terminal answers share final bytes, so the ? after CSI has to tell them apart: ?27u
// reports kitty flags of 27, while 99;5u is the key 'c' (99) with Ctrl (5 is 1 plus 4). The
// numbers of a device attributes answer are not passed on; only its arrival is.
TEST(KeyDecoderTest, TmuxAndReports) {
    RunCases({
        {"tmux F1, Home, End",
         "\x1bOP\x1b[1~\x1b[4~",
         {F(1), Nav(NavigationKey::Home), Nav(NavigationKey::End)}},
        {"tmux modified F3, Alt-Up, Shift-Tab",
         "\x1b[1;5R\x1b[1;3R\x1b[1;3A\x1b[Z",
         {F(3, Modifier::Ctrl, kCtrl), F(3, Modifier::Alt, kAlt), Word(0x9800, kAlt),
          Word(0x0F00, kShift)}},
        {"tmux extended keys",
         "\x1b[99;5u\x1b[13;2u",
         {Word(0x2E03, kCtrl), Key(pc::keys::kEnter, kShift)}},
        {"focus", "\x1b[O\x1b[I", {Report(Kind::FocusLost), Report(Kind::FocusGained)}},
        {"primary device attributes",
         "\x1b[?62;22;52c\x1b[?1;2c",
         {Report(Kind::PrimaryAttributes), Report(Kind::PrimaryAttributes)}},
        {"kitty flags answer",
         "\x1b[?27u\x1b[?0u",
         {Report(Kind::KittyFlags, 27), Report(Kind::KittyFlags, 0)}},
        // Answers to the cursor style request, ended by ST or BEL; an invalid request's
        // answer and other status strings say nothing.
        {"cursor style answers",
         "\x1bP1$r2 q\x1b\\\x1bP1$r0 q\x07\x1bP0$r\x1b\\\x1bP1$r0m\x1b\\\x1bP1$rx q\x1b\\",
         {CursorStyle(2), CursorStyle(0)}},
    });
}

// A final M is a press and a final m a release, and both name their button, so the decoder keeps a
// set of held buttons: with middle and right down, releasing middle leaves right. Positions are
// sent from 1, column first: 30;6 is row 5, column 29.
TEST(KeyDecoderTest, SgrMouseReports) {
    constexpr auto kLeft = static_cast<uint8_t>(pc::MouseButton::Left);
    constexpr auto kRight = static_cast<uint8_t>(pc::MouseButton::Right);
    constexpr auto kMiddle = static_cast<uint8_t>(pc::MouseButton::Middle);
    // The button code is a sum: 4, 8 and 16 are modifiers, 32 is motion and 64 the wheel. So 20 is
    // the left button (0) with 4 and 16. Code 35 is motion with no button named, yet left stays
    // held, since just a press or a release changes the set. Wheel turns come as -1 for up and 1
    // for down. A report with a wrong field count is still read to its final byte, so none of its
    // digits is typed.
    RunCases({
        {"a left click, column before row",
         "\x1b[<0;30;6M\x1b[<0;31;6m",
         {Mouse(5, 29, kLeft), Mouse(5, 30, 0)}},
        {"middle and right are held together",
         "\x1b[<1;1;1M\x1b[<2;2;2M\x1b[<1;3;3m",
         {Mouse(0, 0, kMiddle), Mouse(1, 1, kMiddle | kRight), Mouse(2, 2, kRight)}},
        {"modifiers with the button change nothing", "\x1b[<20;5;5M", {Mouse(4, 4, kLeft)}},
        {"the wheel up and down; its releases and sideways turns are nothing",
         "\x1b[<64;10;2M\x1b[<65;10;2M\x1b[<64;10;2m\x1b[<66;1;1M\x1b[<67;1;1M",
         {Mouse(1, 9, 0, -1), Mouse(1, 9, 0, 1)}},
        {"motion keeps the buttons held",
         "\x1b[<0;1;1M\x1b[<32;4;4M\x1b[<35;5;5M",
         {Mouse(0, 0, kLeft), Mouse(3, 3, kLeft), Mouse(4, 4, kLeft)}},
        {"buttons 8 to 11 are nothing", "\x1b[<128;1;1M\x1b[<129;1;1m", {}},
        {"wrong field counts are nothing, what follows is kept",
         "\x1b[<0;1M\x1b[<0;1;2;3M\x1b[<0;1;1xa",
         {Key(Character('a'))}},
        {"a report between keys",
         "a\x1b[<0;80;25Mb",
         {Key(Character('a')), Mouse(24, 79, kLeft), Key(Character('b'))}},
    });
}

// A terminal without the SGR form reports in the old one: CSI M and three bytes of the
// button code, column and row, each plus 32. Only while the mouse is asked for: otherwise
// CSI M stays a sequence of its own.
TEST(KeyDecoderTest, OldFormMouseReportsWhileTheMouseIsReported) {
    constexpr auto kLeft = static_cast<uint8_t>(pc::MouseButton::Left);
    constexpr auto kRight = static_cast<uint8_t>(pc::MouseButton::Right);
    // The shared RunCases starts from a default decoder, where mouse reports are off, so these
    // cases need a loop of their own that turns them on.
    struct OldCase {
        const char* what;
        std::string bytes;
        std::vector<InputEvent> expected;
    };
    // Worked through for the first case: the space is 32, code 0, left; > is 62, column 30, so 29
    // from 0; & is 38, row 6, so 5. # is code 3, a release that does not say which button, so all
    // are let go. Byte FFh is 255, column 223, so 222; it must be taken raw and not as broken
    // UTF-8. An Escape among the three bytes abandons the report and starts the next sequence.
    const OldCase cases[] = {
        {"a left click at column 30, row 6",
         "\x1b[M >&\x1b[M#>&",
         {Mouse(5, 29, kLeft), Mouse(5, 29, 0)}},
        {"the right button, and its release",
         "\x1b[M\"!!\x1b[M#!!",
         {Mouse(0, 0, kRight), Mouse(0, 0, 0)}},
        {"the wheel up and down",
         "\x1b[M`++\x1b[Ma++",
         {Mouse(10, 10, 0, -1), Mouse(10, 10, 0, 1)}},
        {"far columns as bytes from 80h", "\x1b[M \xff!", {Mouse(0, 222, kLeft)}},
        {"a control byte among the three is no report",
         "\x1b[M\x1b[Aa",
         {Nav(NavigationKey::Up), Key(Character('a'))}},
    };
    for (const OldCase& c : cases) {
        SCOPED_TRACE(c.what);
        KeyDecoder decoder;
        decoder.SetMouseReports(true);
        EXPECT_EQ(DecodeAll(c.bytes, decoder), c.expected);
    }
    // The same form with reports off: CSI M alone gives no event, and the three bytes behind it
    // are typed as ordinary characters.
    EXPECT_EQ(
        DecodeAll("\x1b[M !!"),
        (std::vector<InputEvent>{Key(pc::keys::kSpace), Key(Character('!')), Key(Character('!'))}))
        << "without mouse reports";
}

// The form is key code; modifiers:event; text, ended by u. Event 2 is a repeat and 3 a release;
// without one it is a press. Caps Lock adds 64 to the modifiers, so 65 is Caps Lock alone: it
// turns 'a' into 'A' but leaves '1', and sets no shift flag. Text sent with the key decides the
// character; without it the decoder applies Shift itself, 49;2 giving '!'.
TEST(KeyDecoderTest, Kitty) {
    // Modifier keys have codes of their own and give a Held event only when the resulting flags
    // change. Hence a repeat is silent, and so are the second Alt's press and the first Alt's
    // release, as the Alt bit stays set throughout. Insert counts as held only after some release
    // has been seen: on a terminal that sends none, it would never be let go. Losing the focus
    // drops what is held and adds a Held(0), since the release may go to another window.
    RunCases({
        {"text arrives with the key",
         "\x1b[97;;97u\x1b[97;2;65u",
         {Key(Character('a')), Key(Character('A'), kShift)}},
        {"shifted key without text",
         "\x1b[97;2u\x1b[49;2u",
         {Key(Character('A'), kShift), Key(Character('!'), kShift)}},
        {"Caps Lock shifts letters only",
         "\x1b[97;65u\x1b[49;65u",
         {Key(Character('A')), Key(Character('1'))}},
        {"text outside ASCII",
         "\x1b[233;;233u\x1b[252;;252u\x1b[8364;;8364u",
         {Word(0x0082), Word(0x0081)}},
        {"release of an ordinary key gives nothing", "\x1b[97;1:3u\x1b[13;1:3u\x1b[1;1:3A", {}},
        {"repeat gives the key again",
         "\x1b[97;1:2;97u\x1b[1;1:2B",
         {Key(Character('a')), Nav(NavigationKey::Down)}},
        {"Ctrl and Alt with letters",
         "\x1b[99;5u\x1b[99;3u\x1b[114;3u",
         {Word(0x2E03, kCtrl), Key(pc::keys::kAltC, kAlt), Key(pc::keys::kAltR, kAlt)}},
        {"functional keys as escape codes",
         "\x1b[27u\x1b[13u\x1b[9u\x1b[127u",
         {Key(pc::keys::kEscape), Key(pc::keys::kEnter), Key(pc::keys::kTab),
          Key(pc::keys::kBackspace)}},
        {"their modified forms",
         "\x1b[9;2u\x1b[13;5u\x1b[127;5u\x1b[27;3u",
         {Word(0x0F00, kShift), Word(0x1C0A, kCtrl), Word(0x0E7F, kCtrl), Word(0x0100, kAlt)}},
        {"F1 and F3 in kitty's own forms",
         "\x1b[P\x1b[13~\x1b[13;3:1~",
         {F(1), F(3), F(3, Modifier::Alt, kAlt)}},
        {"keypad keys",
         "\x1b[57399;;48u\x1b[57414u\x1b[57417u\x1b[57411;;42u",
         {Word(0x5230), Key(pc::keys::kEnter), Nav(NavigationKey::Left), Word(0x372A)}},
        {"keys without a BIOS word", "\x1b[57376u\x1b[57428u\x1b[57363u", {}},
        {"Shift press and release", "\x1b[57441;2u\x1b[57441;1:3u", {Held(kShift), Held(0)}},
        {"right Shift is its own bit",
         "\x1b[57447;2u",
         {Held(static_cast<uint8_t>(ShiftFlag::RightShift))}},
        {"Alt held around Alt-F3",
         "\x1b[57443;3u\x1b[13;3~\x1b[13;3:3~\x1b[57443;1:3u",
         {Held(kAlt), F(3, Modifier::Alt, kAlt), Held(0)}},
        {"repeat of a held modifier changes nothing",
         "\x1b[57442;5u\x1b[57442;5:2u",
         {Held(kCtrl)}},
        {"one Alt released while the other is held",
         "\x1b[57443;3u\x1b[57449;3u\x1b[57443;3:3u",
         {Held(kAlt)}},
        {"lock keys",
         "\x1b[57358;65u\x1b[57358;65:3u",
         {Held(0, static_cast<uint8_t>(pc::bda::ExtendedShiftFlag::CapsLockHeld)), Held(0)}},
        {"Insert held once releases are reported",
         "\x1b[97;1:3u\x1b[2~\x1b[2;1:3~",
         {Held(0, static_cast<uint8_t>(pc::bda::ExtendedShiftFlag::InsertHeld)),
          Nav(NavigationKey::Insert), Held(0)}},
        {"focus lost clears what is held",
         "\x1b[57442;5u\x1b[O",
         {Held(kCtrl), Report(Kind::FocusLost), Held(0)}},
    });
}

// A sequence the decoder does not know is read up to its final byte and then dropped, so its
// parameters never appear as typed text and the next byte is a key again. 12;40R is a position
// report and gives nothing, unlike 1;2R, which is Shift-F3.
TEST(KeyDecoderTest, BrokenAndUnknownSequencesAreDroppedWhole) {
    // Far longer than a real key sequence. The digits must be skipped up to the ~ even when they
    // are too many to keep; giving up halfway would type the rest.
    const std::string overlong = "\x1b[" + std::string(300, '1') + "~x";
    // An Escape or control byte inside a sequence ends it and still counts itself: ESC [ 5 CR is
    // Enter, and ESC O 01h is Ctrl-A. A < or > after CSI makes a different sequence, so <5u is no
    // kitty key. Control strings run to BEL or ESC \, with nothing inside them typed. An Escape
    // prefix is dropped along with the unknown sequence it precedes, so the 'e' after it carries
    // no Alt.
    RunCases({
        {"cursor position report", "\x1b[12;40R", {}},
        {"unknown final byte",
         "\x1b[99X"
         "a",
         {Key(Character('a'))}},
        {"unknown with modifier", "\x1b[1;5Xb", {Key(Character('b'))}},
        {"private reports, and other < forms than the mouse's",
         "\x1b[?1049h\x1b[<0;10;5x\x1b[<5u\x1b[>1;2c",
         {}},
        {"pasted text between the markers", "\x1b[200~hi\x1b[201~", {Pasted('h'), Pasted('i')}},
        {"sequence broken by a new one", "\x1b[1;\x1b[A", {Nav(NavigationKey::Up)}},
        {"sequence broken by a control byte", "\x1b[5\r", {Key(pc::keys::kEnter)}},
        {"SS3 broken", "\x1bO\x01", {Word(0x1E01, kCtrl)}},
        {"unknown SS3",
         "\x1bOz"
         "c",
         {Key(Character('c'))}},
        {"intermediate bytes", "\x1b[1 q", {}},
        {"overlong sequence", overlong, {Key(Character('x'))}},
        {"control strings",
         "\x1b]11;rgb:0000/0000/0000\x07\x1bP>|term(1)\x1b\\d",
         {Key(Character('d'))}},
        {"Escape prefix ahead of an unknown sequence", "\x1b\x1b[99Xe", {Key(Character('e'))}},
    });
}
}  // namespace
}  // namespace fkmenu::host::terminal
