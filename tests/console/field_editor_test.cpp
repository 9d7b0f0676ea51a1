/*
 * Runs the field editor on an emulated PC with scripted keys, then checks the returned text,
 * length and exit code along with the screen cells and the cursor. Keys are queued before
 * EditField is called, because it takes them until one ends the edit. The code argument works both
 * ways: 0 asks for a fresh edit, 1 or 2 for resuming the last field, and on return it names the
 * key that ended the edit. The editor keeps the field between calls, so the resume tests reuse one
 * ConsolePc and independent cases build their own. Recorded screens and cursors are numbered by
 * the waits for a key, starting at 0.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pc/bios_data_area.h"
#include "pc/keys.h"
#include "support/console_pc.h"

namespace fkmenu::console {
namespace {

using namespace std::string_literals;
using pc::Cell;
using pc::KeyWord;
using testing::ConsolePc;
namespace bda = pc::bda;
namespace keys = pc::keys;

// Row and column count from 1, as EditField takes them; the recorded cursor counts from 0, so this
// field starts at cursor row 4, column 10.
constexpr int kRow = 5;
constexpr int kColumn = 11;
// The attribute the field is left in after the edit; kEdit is the one it has while keys are being
// taken. They differ so that the tests can tell the two states apart.
constexpr uint8_t kDone = 0x1E;
constexpr uint8_t kEdit = 0x70;

// The cast matters for characters above 127: where char is signed, '\xE1' is negative, and this
// makes it byte 225.
KeyWord Ch(char c) {
    return keys::Character(static_cast<uint8_t>(c));
}

// The length starts at -1, which no edit returns, so a length that was never set shows up in the
// comparison.
struct EditResult {
    std::string text;
    int length = -1;
    int code = 0;
};

// One edit of `text` at (kRow, kColumn) with the given keys.
EditResult Edit(ConsolePc& pc, std::string text, const std::vector<KeyWord>& script, int code = 0,
                int numericOnly = 0, int upperCase = 0, int column = kColumn) {
    // The whole script is queued first, since the call below does not come back until a key ends
    // the edit.
    for (const KeyWord key : script) pc.host.Key(key);
    EditResult result{std::move(text), -1, code};
    // Text, length and code are passed by reference, so the results land directly in the struct
    // that is returned.
    pc.editor.EditField(result.text, result.length, result.code, numericOnly, upperCase, kDone,
                        kEdit, kRow, column);
    return result;
}

// A positive exit code is the character that ended the edit, 13 for Enter; a key without a
// character gives its scan code negated, such as -72 for Up. The two filters come last with
// defaults of 0, so rows that do not need them can leave them out.
struct EditCase {
    const char* name;
    std::string text;
    bool insert;  // entry cursor shape 3-7 instead of 6-7
    std::vector<KeyWord> keys;
    std::string after;
    int length;
    int code;
    int numericOnly = 0;
    int upperCase = 0;
};

// The length runs to the last character that is not a blank: "acd " has 3. Filling the last column
// ends the edit with that character as code. In the numeric row, a and x are refused while 1, e, -
// and E are taken, so the fourth accepted character fills the field. Upper-casing comes before the
// code is set, so a typed d ends with 'D'.
TEST(EditField, KeysOfTheEditingTable) {
    // clang-format off
    const EditCase cases[] = {
        {"overwrite typing",            "abcd", false, {Ch('X'), Ch('Y'), keys::kEnter}, "XYcd", 4, 13},
        {"character in the last column ends the edit",
                                        "abcd", false, {keys::kEnd, Ch('x')},           "abcx", 4, 'x'},
        {"insert at a full field drops the last character",
                                        "abcd", true,  {keys::kRight, Ch('X'), keys::kEnter}, "aXbc", 4, 13},
        {"insert pushes blanks along",  "ab  ", true,  {Ch('X'), keys::kEnter},         "Xab ", 3, 13},
        {"insert in the last column",   "abcd", true,  {keys::kEnd, Ch('Z')},           "abcZ", 4, 'Z'},
        {"Insert key switches mode",    "abcd", false, {keys::kInsert, Ch('X'), keys::kEnter}, "Xabc", 4, 13},
        {"Backspace in column 1",       "abcd", false, {keys::kBackspace},              "abcd", 4, 8},
        {"Backspace deletes leftwards", "abcd", false, {keys::kRight, keys::kRight, keys::kBackspace, keys::kEnter},
                                                                                        "acd ", 3, 13},
        {"Delete shifts left",          "abcd", false, {keys::kDelete, keys::kTab},     "bcd ", 3, 9},
        {"Delete in the last column",   "abcd", false, {keys::kEnd, keys::kDelete, keys::kEnter}, "abc ", 3, 13},
        {"Delete in a blank field",     "    ", false, {keys::kDelete, keys::kEnter},   "    ", 0, 13},
        {"End on a full field",         "abcd", false, {keys::kEnd, Ch('Z')},           "abcZ", 4, 'Z'},
        {"End after the text",          "ab  ", false, {keys::kEnd, Ch('X'), keys::kEnter}, "abX ", 3, 13},
        {"End on blanks",               "    ", false, {keys::kEnd, Ch('X'), keys::kEnter}, "X   ", 1, 13},
        {"End counts NUL as text",      "a\0  "s, false, {keys::kEnd, Ch('X'), keys::kEnter}, "a\0X "s, 3, 13},
        {"length counts NUL as text",   "ab\0\0"s, false, {keys::kEnter},               "ab\0\0"s, 4, 13},
        {"Home",                        "abcd", false, {keys::kEnd, keys::kHome, Ch('Q'), keys::kEnter}, "Qbcd", 4, 13},
        {"Left in the first column",    "abcd", false, {keys::kLeft},                   "abcd", 4, -75},
        {"Left then right",             "abcd", false, {keys::kRight, keys::kRight, keys::kLeft, Ch('-'), keys::kEnter},
                                                                                        "a-cd", 4, 13},
        {"Right in the last column",    "abcd", false, {keys::kEnd, keys::kRight},      "abcd", 4, -77},
        {"Escape still copies back",    "abcd", false, {Ch('Z'), keys::kEscape},        "Zbcd", 4, 27},
        {"Ctrl-letter ends",            "abcd", false, {keys::CtrlLetter('a')},         "abcd", 4, 1},
        {"Up",                          "abcd", false, {keys::kUp},                     "abcd", 4, -72},
        {"PgDn",                        "abcd", false, {keys::kPgDn},                   "abcd", 4, -81},
        {"F1",                          "abcd", false, {keys::FunctionKey(1)},          "abcd", 4, -59},
        {"Ctrl-Insert",                 "abcd", false, {keys::kCtrlInsert},             "abcd", 4, -146},
        {"Ctrl-Delete",                 "abcd", false, {keys::kCtrlDelete},             "abcd", 4, -147},
        {"zero key word",               "abcd", false, {KeyWord{0, 0}},                 "abcd", 4, 0},
        {"Alt-C clears",                "abcd", false, {keys::kRight, keys::kAltC, Ch('Q'), keys::kEnter}, "Q   ", 1, 13},
        {"Alt-C leaves an empty length","abcd", false, {keys::kAltC, keys::kEnter},     "    ", 0, 13},
        {"Alt-C then Alt-R",            "abcd", false, {keys::kAltC, Ch('Q'), keys::kAltR, keys::kEnter}, "abcd", 4, 13},
        {"Alt-R keeps the cursor",      "abcd", false, {Ch('x'), Ch('y'), keys::kAltR, Ch('Z'), keys::kEnter}, "abZd", 4, 13},
        {"character above 127",         "abcd", false, {Ch('\xE1'), keys::kEnter},      "\xE1" "bcd", 4, 13},
        {"numeric only",                "    ", false, {Ch('a'), Ch('1'), Ch('e'), Ch('-'), Ch('x'), Ch('E')},
                                                                                        "1e-E", 4, 'E', 1},
        {"upper case when drawn",       "ab  ", false, {keys::kEnter},                  "AB  ", 2, 13, 0, 1},
        {"upper case when typed",       "ab  ", false, {keys::kEnd, Ch('c'), Ch('d')},  "ABCD", 4, 'D', 0, 1},
        {"End then typing on a 28-character field ends at its last column",
                                        std::string(27, 't') + " ", false, {keys::kEnd, Ch('!')},
                                                                                        std::string(27, 't') + "!", 28, '!'},
        {"one-character field",         "x",    false, {Ch('7')},                       "7",    1, '7'},
    };
    // clang-format on
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh PC per row, so that no kept field, cursor shape or leftover key reaches the next
        // case.
        ConsolePc pc;
        // Has to come before the edit, because the starting mode is read from the cursor shape at
        // entry.
        if (c.insert) pc.machine->SetCursorShape(3, 7);
        const EditResult r = Edit(pc, c.text, c.keys, 0, c.numericOnly, c.upperCase);
        EXPECT_EQ(r.text, c.after);
        EXPECT_EQ(r.length, c.length);
        EXPECT_EQ(r.code, c.code);
        // Shows that the last key of the script ended the edit, and not an earlier one.
        EXPECT_TRUE(pc.host.ScriptDone());

        // The text keeps its width through the edit, since deleted characters are replaced by
        // blanks at the end, so the original size still tells how many cells to compare.
        const int width = static_cast<int>(c.text.size());
        EXPECT_EQ(pc.RowText(kRow, kColumn, width), c.after);
        for (int i = 0; i < width; ++i) EXPECT_EQ(pc.Attribute(kRow, kColumn + i), kDone) << i;
        // The cells on both sides must stay as they were, which catches a field drawn one column
        // too wide or too far left.
        EXPECT_EQ(pc.CellAt(kRow, kColumn - 1), Cell{});
        EXPECT_EQ(pc.CellAt(kRow, kColumn + width), Cell{});
        // While editing, the field showed in the edit attribute.
        EXPECT_EQ(pc.ShownCell(0, kRow, kColumn).attribute, kEdit);
        // The cursor shape found at entry is back.
        EXPECT_EQ(pc.machine->ActiveCursor().startLine, c.insert ? 3 : 6);
        EXPECT_EQ(pc.machine->ActiveCursor().endLine, 7);
    }
}

// Pasted characters and Enters are typed into a field; where only keystrokes count (the
// access prompt) they are left aside and the next key typed is the one taken.
TEST(EditField, PastedTextIsTypedUnlessTheFieldTakesOnlyKeystrokes) {
    // The pasted semicolon is stored like any typed character, and the pasted carriage return ends
    // the edit with 13 just as the Enter key does.
    ConsolePc pc;
    const EditResult typed =
        Edit(pc, "abcd", {keys::Pasted('X'), keys::Pasted(';'), keys::Pasted(0x0D)});
    EXPECT_EQ(typed.text, "X;cd");
    EXPECT_EQ(typed.code, 13);
    EXPECT_TRUE(pc.host.ScriptDone());

    // The field has one column, so the first character accepted also ends the edit. Had the pasted
    // z counted, the field would hold z; had the pasted Enter counted, the code would be 13.
    ConsolePc prompt;
    for (const KeyWord key : {keys::Pasted('z'), keys::Pasted(0x0D), Ch('q')}) prompt.host.Key(key);
    std::string field = " ";
    int length = 0;
    int code = 0;
    prompt.editor.EditField(field, length, code, 0, 0, kDone, kEdit, kRow, kColumn, Paste::Ignored);
    EXPECT_EQ(field, "q");
    EXPECT_EQ(code, 'q');
}

// Insert mode is chosen when the end line minus the start line is at least 4: 7 - 3 = 4 gives
// insert, 7 - 4 = 3 does not. For the hidden cursor 7 - 38 is -31, so the subtraction has to be
// signed; done in unsigned bytes it would wrap to 225 and pick insert.
TEST(EditField, ModeAtEntryFollowsTheCursorShape) {
    struct Case {
        uint8_t start, end;
        bool insert;
    };
    // clang-format off
    const Case cases[] = {
        {6,    7,    false},
        {4,    7,    false},
        {3,    7,    true},   // four lines taller: insert
        {0,    13,   true},
        {0x26, 0x07, false},  // hidden cursor: the difference is negative
        {0x0B, 0x0C, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.start} << "-" << int{c.end});
        ConsolePc pc;
        pc.machine->SetCursorShape(c.start, c.end);
        const EditResult r = Edit(pc, "abcd", {Ch('X'), keys::kEnter});
        // The text reveals the mode: inserting X pushes the a along and drops d, overwriting
        // replaces the a.
        EXPECT_EQ(r.text, c.insert ? "Xabc" : "Xbcd");
        ASSERT_FALSE(pc.cursors.empty());
        // During the edit the editor shows its own shape for the mode, not the one it found: an
        // entry shape of 4-7 turns into 6-7.
        EXPECT_EQ(pc.cursors[0].startLine, c.insert ? 3 : 6);
        EXPECT_EQ(pc.cursors[0].endLine, 7);
        // The shape found at entry comes back exactly, even the hidden one.
        EXPECT_EQ(pc.machine->ActiveCursor().startLine, c.start);
        EXPECT_EQ(pc.machine->ActiveCursor().endLine, c.end);
    }
}

// Five keys mean five waits, and each records the cursor before its key is taken. Column 10 is
// thus the position at the start, and the last 10 is the result of Home, seen while waiting for
// Enter. End goes to 13 because the full field has no free column after its text.
TEST(EditField, CursorFollowsTheKeys) {
    ConsolePc pc;
    Edit(pc, "abcd", {keys::kRight, keys::kRight, keys::kEnd, keys::kHome, keys::kEnter});
    std::vector<int> columns;
    for (const auto& cursor : pc.cursors) {
        EXPECT_EQ(cursor.row, kRow - 1);
        columns.push_back(cursor.column);
    }
    EXPECT_EQ(columns, (std::vector<int>{10, 11, 12, 13, 10}));
    // The position is not restored at exit.
    EXPECT_EQ(pc.machine->ActiveCursor().column, 10);
}

TEST(EditField, EmptyTextReturnsAtOnce) {
    ConsolePc pc;
    pc.machine->SetCursorShape(0x26, 0x07);
    // Queued so that the test can see it is not taken; the second edit further down then uses it
    // to finish.
    pc.host.Key(keys::kEnter);
    std::string text;
    // An arbitrary value that must survive, as the early return leaves length and code alone.
    int length = 55, code = 0;
    pc.editor.EditField(text, length, code, 0, 0, kDone, kEdit, kRow, kColumn);
    EXPECT_EQ(length, 55);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(pc.host.ScriptDone());
    EXPECT_EQ(pc.CellAt(kRow, kColumn), Cell{});
    // The cursor is still hidden, so the call returned before setting a shape of its own.
    EXPECT_EQ(pc.machine->ActiveCursor().startLine, 0x26);

    // Nothing was set up to resume: code 1 starts fresh.
    text = "ab";
    code = 1;
    pc.editor.EditField(text, length, code, 0, 0, kDone, kEdit, kRow, kColumn);
    EXPECT_EQ(code, 13);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(pc.RowText(kRow, kColumn, 2), "ab");
}

// With no field kept yet, codes 1 and 2 act like 0: the caller's text is used and X overwrites its
// first column.
TEST(EditField, ResumeWithoutAnEarlierFieldStartsFresh) {
    for (const int code : {1, 2}) {
        SCOPED_TRACE(code);
        ConsolePc pc;
        const EditResult r = Edit(pc, "abcd", {Ch('X'), keys::kEnter}, code);
        EXPECT_EQ(r.text, "Xbcd");
        EXPECT_EQ(r.code, 13);
    }
}

// Code 1 goes on in the column where the last edit ended, and code 2 at a given screen column,
// held within the field: 12 is the second column of a field starting at 11, 1 becomes the first
// and 80 the last. Insert mode is kept, so X in the third column of "abcd" makes "abXc" and d
// falls out.
TEST(EditField, CodesOneAndTwoResumeTheKeptField) {
    struct Case {
        const char* name;
        int code;
        // Read for code 2 only; code 1 passes 0 and the field still appears at its old place.
        int column;
        std::vector<KeyWord> keys;
        std::string after;
        int exitCode;
    };
    // The first edit ends with Up on the third column of "abcd", in insert mode.
    // clang-format off
    const Case cases[] = {
        {"where it ended",           1, 0,  {Ch('X'), keys::kEnter}, "abXc", 13},
        {"at a column",              2, 12, {Ch('Y'), keys::kEnter}, "aYbc", 13},
        {"column before the field",  2, 1,  {Ch('Y'), keys::kEnter}, "Yabc", 13},
        {"column after the field",   2, 80, {Ch('Y')},               "abcY", 'Y'},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsolePc pc;
        pc.machine->SetCursorShape(0x26, 0x07);
        // The hidden cursor starts the edit in overwrite mode, so the Insert key is what switches
        // to insert. Two steps right reach the third column, and Up leaves the edit with the field
        // kept.
        const EditResult first =
            Edit(pc, "abcd", {keys::kInsert, keys::kRight, keys::kRight, keys::kUp});
        ASSERT_EQ(first.code, -72);
        // Between the calls the caller changes the cursor and even its text: the
        // resume keeps the field's characters and the kept mode and shape.
        pc.machine->SetCursorShape(6, 7);
        // The number of screens so far is also the index of the next one, the first that the
        // resumed edit will show.
        const size_t shown = pc.screens.size();
        pc.host.Key(c.keys.front());
        for (size_t i = 1; i < c.keys.size(); ++i) pc.host.Key(c.keys[i]);
        std::string text = "wxyz";
        int length = -1, code = c.code;
        // Both attributes differ from those of the first edit, so the checks below can tell which
        // call's colours were used.
        pc.editor.EditField(text, length, code, 0, 0, 0x2B, 0x4F, kRow, c.column);
        // The result grows from the kept "abcd"; nothing of "wxyz" is left, because the caller's
        // text is overwritten on return.
        EXPECT_EQ(text, c.after);
        EXPECT_EQ(code, c.exitCode);
        EXPECT_EQ(length, 4);
        // Repainted in the edit attribute given now; the insert cursor as before.
        EXPECT_EQ(pc.ShownCell(shown, kRow, kColumn), (Cell{'a', 0x4F}));
        EXPECT_EQ(pc.cursors[shown].startLine, 3);
        EXPECT_EQ(pc.Attribute(kRow, kColumn + 3), 0x2B);
        // The shape found at the fresh start comes back.
        EXPECT_EQ(pc.machine->ActiveCursor().startLine, 0x26);
    }
}

// A resumed edit mixes two sources: its first drawing uses the attribute passed now, while Alt-C
// and Alt-R draw with the one kept from the fresh start. Alt-R also brings back the text passed to
// the current call, not the characters of the kept field.
TEST(EditField, AltCUsesTheEditAttributeOfTheFreshStart) {
    ConsolePc pc;
    // Its single key used wait 0. The resumed edit therefore shows its first screen at 1, the one
    // after Alt-C at 2 and the one after Alt-R at 3.
    Edit(pc, "abcd", {keys::kUp});
    pc.host.Key(keys::kAltC).Key(keys::kAltR).Key(keys::kEnter);
    std::string text = "WXYZ";
    int length = 0, code = 1;
    pc.editor.EditField(text, length, code, 0, 0, kDone, 0x4F, kRow, kColumn);
    // After Alt-C the cells have the kept attribute; Alt-R draws this call's text.
    EXPECT_EQ(pc.ShownCell(1, kRow, kColumn), (Cell{'a', 0x4F}));
    EXPECT_EQ(pc.ShownCell(2, kRow, kColumn), (Cell{' ', kEdit}));
    EXPECT_EQ(pc.ShownCell(3, kRow, kColumn), (Cell{'W', kEdit}));
    // The kept field held "abcd", so this text can only have come from Alt-R reloading what the
    // caller passed.
    EXPECT_EQ(text, "WXYZ");
}

TEST(EditField, FieldIsOnTheActiveDisplayPage) {
    ConsolePc pc;
    // The editor has to look the page up in the BIOS data area; writing the byte directly makes
    // page 1 active without any other change to the machine.
    pc.machine->WriteByte(bda::kSegment, bda::kActivePage, 1);
    const EditResult r = Edit(pc, "abcd", {Ch('Q'), keys::kEnter});
    EXPECT_EQ(r.text, "Qbcd");
    // Page 1 lies 1000h bytes after page 0, and a segment step is 16 bytes, which gives B900h.
    const uint16_t page1 = 0xB800 + 0x1000 / 16;
    // Each cell takes two bytes, the character and then its attribute: (4 * 80 + 10) * 2 = 660.
    const uint16_t offset = ((kRow - 1) * 80 + kColumn - 1) * 2;
    EXPECT_EQ(pc.machine->ReadByte(page1, offset), 'Q');
    EXPECT_EQ(pc.machine->ReadByte(page1, offset + 1), kDone);
    // The same cell on page 0 must still be blank; an editor tied to the first page would have
    // written Q here.
    EXPECT_EQ(pc.machine->ReadByte(0xB800, offset), ' ');
    // Each page has its own cursor. After Q it stands on the second cell, whose column counted
    // from 0 is 11, the same number as kColumn counted from 1.
    EXPECT_EQ(pc.machine->GetCursor(1).column, kColumn);
}

}  // namespace
}  // namespace fkmenu::console
