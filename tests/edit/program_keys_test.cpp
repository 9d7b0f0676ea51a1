/*
 * Runs the key programming dialog on a headless PC and checks what it stores, what it draws and
 * how it calls the menu. A test queues its key script first and then calls ProgramKeys, which
 * takes the keys until it returns or, when the script runs out, throws ScriptEnded. A script
 * follows the dialog's order: the page title, the question for a key, that key's description where
 * it has one, its steps, then the question again, where Tab ends the dialog. Results are read back
 * through Reloaded and StoredSteps rather than from the state the dialog worked on.
 */
#include "edit/program_keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/text.h"
#include "files/error_text.h"
#include "pc/keys.h"
#include "support/edit_pc.h"

namespace fkmenu::edit {
namespace {

namespace keys = pc::keys;
using common::PadTo;
using host::headless::ScriptEnded;
using pc::KeyWord;
using testing::EditPc;
using Steps = std::array<std::string, 13>;

// One entry of a key script: a text typed character by character, or one key.
struct Stroke {
    // The constructors are implicit so that a script can mix literals, strings and keys in one
    // braced list. A literal needs this one of its own, as going through std::string would take
    // two user-defined conversions.
    Stroke(const char* typed) : text(typed) {}
    Stroke(std::string typed) : text(std::move(typed)) {}
    // isKey tells the two kinds apart, so an entry with an empty text is still a text and types
    // nothing.
    Stroke(KeyWord k) : key(k), isKey(true) {}
    std::string text;
    KeyWord key{};
    bool isKey = false;
};

// This queues strokes without running the dialog. Several calls before ProgramKeys add up to one
// script, which StepKeys uses to put a case's keys between a common start and end.
void Press(EditPc& pc, const std::vector<Stroke>& strokes) {
    for (const Stroke& stroke : strokes) {
        if (stroke.isKey) {
            pc.Keys().Key(stroke.key);
        } else {
            pc.Keys().Type(stroke.text);
        }
    }
}

KeyWord F(int n, keys::Modifier modifier = keys::Modifier::None) {
    return keys::FunctionKey(n, modifier);
}

// Steps count from 1 and entry 0 stays empty. The texts "s1" to "s12" name the line they began on,
// so a shifted or overtyped line can be recognised.
Steps Numbered() {
    Steps steps;
    for (int i = 1; i <= 12; ++i) steps[static_cast<size_t>(i)] = "s" + common::IntText(i);
    return steps;
}

TEST(ProgramDialog, EscapeKeepsTitleAndDescriptionButDropsTheSteps) {
    EditPc pc;
    pc.StoreSteps(0, Numbered());
    // Alt-C empties the field first. Typing replaces characters in place, so without it the rest
    // of a longer old text would stay behind the new one.
    Press(pc, {keys::kAltC, "T1", keys::kEscape,           // title
               F(1),                                       // the key question
               keys::kAltC, "D1", keys::kEscape,           // description
               "echo", keys::kDown, "two", keys::kEscape,  // steps
               keys::kTab});
    pc.dialog.ProgramKeys(pc.menu);

    // A key left over would mean that the dialog ended earlier than the script expects.
    EXPECT_TRUE(pc.Keys().ScriptDone());
    const common::SharedState stored = pc.Reloaded();
    EXPECT_EQ(stored.PageTitle[1], PadTo("T1", 28));
    EXPECT_EQ(stored.KeyDescription[1][1], PadTo("D1", 28));
    EXPECT_EQ(pc.StoredSteps(0), Numbered());

    EXPECT_FALSE(pc.shared.KeyCaptureMode);
    EXPECT_EQ(pc.shared.SelectedKey, 0);
    EXPECT_TRUE(pc.menu.capturedInMode);
    // The key question is asked twice: F1 answers the first, and the Tab at the end of the script
    // the second.
    EXPECT_EQ(pc.menu.captures, 2);
    EXPECT_EQ(pc.menu.drawPages, 2);  // after the key, and at the end
    EXPECT_EQ(pc.menu.zooms, std::vector<uint8_t>{0x22});
}

// Another instance, started before this one, saves a title and a description
// of its own while this dialog runs: the dialog's saves leave them as they are.
TEST(ProgramDialog, SavesOnlyWhatWasEditedOverWhatAnotherInstanceSaved) {
    EditPc pc;
    common::SharedState other = pc.Reloaded();
    // The second instance must write to the same program file and menu data as the first, while
    // its state and its last file error stay its own.
    other.ProgramFile = pc.shared.ProgramFile;
    other.MenuDataBase = pc.shared.MenuDataBase;
    files::FileServices otherFiles(*pc.machine, other.LastFileError);
    store::MenuStore otherStore(otherFiles, other);
    // The other instance changes entries that the script leaves alone. pc.shared does not get
    // these texts, so a dialog that saved all it holds would put the old ones back.
    other.PageTitle[2] = PadTo("Theirs", 28);
    otherStore.SaveTitle(2);
    other.KeyDescription[2][1] = PadTo("Their Alt-F1", 28);
    otherStore.SaveDescription(2, 1);
    other.Description(common::Special::Home) = PadTo("Their Home", 28);
    otherStore.SaveSpecialDescription(common::Special::Home);

    // Escape ends a field elsewhere, but at the key question it picks the Escape key. The last
    // three Tabs end that key's description, its steps and the dialog.
    Press(pc, {keys::kAltC, "Mine", keys::kTab,         // title of page 1
               F(1), keys::kAltC, "My F1", keys::kTab,  // F1's description
               keys::kTab,                              // its steps
               keys::kEscape, keys::kAltC, "My Escape", keys::kTab, keys::kTab, keys::kTab});
    pc.dialog.ProgramKeys(pc.menu);
    ASSERT_TRUE(pc.Keys().ScriptDone());

    common::SharedState stored = pc.Reloaded();
    EXPECT_EQ(stored.PageTitle[1], PadTo("Mine", 28));
    EXPECT_EQ(stored.PageTitle[2], PadTo("Theirs", 28));
    EXPECT_EQ(stored.KeyDescription[1][1], PadTo("My F1", 28));
    EXPECT_EQ(stored.KeyDescription[2][1], PadTo("Their Alt-F1", 28));
    EXPECT_EQ(stored.Description(common::Special::Escape), PadTo("My Escape", 28));
    EXPECT_EQ(stored.Description(common::Special::Home), PadTo("Their Home", 28));
}

// Another instance saves F1's steps after this dialog read them on picking F1:
// Tab on steps left as they were writes nothing, so theirs stay.
TEST(ProgramDialog, StepsLeftAsTheyWereKeepWhatAnotherInstanceSavedMeanwhile) {
    EditPc pc;
    pc.StoreSteps(0, Numbered());
    common::SharedState other = pc.Reloaded();
    other.ProgramFile = pc.shared.ProgramFile;
    other.MenuDataBase = pc.shared.MenuDataBase;
    files::FileServices otherFiles(*pc.machine, other.LastFileError);
    store::MenuStore otherStore(otherFiles, other);
    Steps theirs;
    theirs[1] = "their step";
    pc.menu.afterCapture = [&](int capturesSoFar) {
        if (capturesSoFar > 0) return;
        // The guard lets the other instance save once, at the call that reports no captures yet. A
        // save at the later key question would come after the dialog's own Tab and hide a wrong
        // write.
        other.KeySteps = theirs;
        otherStore.SaveKeyRecord(0);
    };
    // Down moves to another line without changing any text, so moving about must not count as an
    // edit either.
    Press(pc, {keys::kTab, F(1), keys::kTab, keys::kDown, keys::kTab, keys::kTab});
    pc.dialog.ProgramKeys(pc.menu);
    ASSERT_TRUE(pc.Keys().ScriptDone());
    EXPECT_EQ(pc.StoredSteps(0), theirs);
}

TEST(ProgramDialog, StepKeys) {
    struct Case {
        const char* name;
        std::vector<Stroke> keys;            // in the steps, after which Tab ends the dialog
        std::function<void(Steps&)> change;  // what becomes of the stored steps
    };
    const std::string forty(40, 'a');
    const Case cases[] = {
        {"tab stores the line it ends", {"X", keys::kTab}, [](Steps& s) { s[1] = "X1"; }},
        {"enter moves down",
         {"A", keys::kEnter, "B", keys::kTab},
         [](Steps& s) { s[1] = "A1", s[2] = "B2"; }},
        {"up on line 1 goes to line 12",
         {keys::kUp, "Z", keys::kTab},
         [](Steps& s) { s[12] = "Z12"; }},
        {"down on line 12 goes to line 1",
         {keys::kUp, keys::kDown, "Y", keys::kTab},
         [](Steps& s) { s[1] = "Y1"; }},
        {"enter on line 12 goes to line 1",
         {keys::kUp, keys::kEnter, "Y", keys::kTab},
         [](Steps& s) { s[1] = "Y1"; }},
        {"a 40th character moves on",
         {forty, "b", keys::kTab},
         [&forty](Steps& s) { s[1] = forty, s[2] = "b2"; }},
        {"column 1 left and backspace, a function key move down",
         {keys::kLeft, keys::kBackspace, F(1), "K", keys::kTab},
         [](Steps& s) { s[4] = "K4"; }},
        {"ctrl-insert on line 12 only blanks it",
         {keys::kUp, keys::kCtrlInsert, keys::kTab},
         [](Steps& s) { s[12] = ""; }},
        {"ctrl-delete on line 12 only blanks it",
         {keys::kUp, keys::kCtrlDelete, keys::kTab},
         [](Steps& s) { s[12] = ""; }},
        {"ctrl-insert on line 1",
         {keys::kCtrlInsert, keys::kTab},
         [](Steps& s) {
             for (size_t i = 12; i > 1; --i) s[i] = s[i - 1];
             s[1] = "";
         }},
        {"ctrl-delete in the middle",
         {keys::kDown, keys::kDown, keys::kCtrlDelete, keys::kTab},
         [](Steps& s) {
             for (size_t i = 3; i < 12; ++i) s[i] = s[i + 1];
             s[12] = "";
         }},
        {"ctrl-insert drops the line's unsaved edit",
         {"Q", keys::kCtrlInsert, "W", keys::kTab},
         [](Steps& s) {
             for (size_t i = 12; i > 1; --i) s[i] = s[i - 1];
             s[1] = "W";
         }},
        {"ctrl-delete keeps the lines stored before",
         {"Q", keys::kEnter, keys::kCtrlDelete, keys::kTab},
         [](Steps& s) {
             s[1] = "Q1";
             for (size_t i = 2; i < 12; ++i) s[i] = s[i + 1];
             s[12] = "";
         }},
        {"escape drops every line", {"A", keys::kEnter, "B", keys::kEscape}, [](Steps&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditPc pc;
        // Key number 1 is F2, the key the script picks below. The PC is new for each case, so no
        // stored step carries over to the next.
        pc.StoreSteps(1, Numbered());
        Press(pc, {keys::kTab, F(2), keys::kTab});
        Press(pc, c.keys);
        // The case's own last key, Tab or Escape, ends the steps. This Tab answers the key
        // question that follows and ends the dialog.
        Press(pc, {keys::kTab});
        pc.dialog.ProgramKeys(pc.menu);
        EXPECT_TRUE(pc.Keys().ScriptDone());
        Steps expected = Numbered();
        c.change(expected);
        EXPECT_EQ(pc.StoredSteps(1), expected);
    }
}

TEST(ProgramDialog, ScreenWhileTheStepsAreEdited) {
    EditPc pc;
    pc.StoreSteps(0, Numbered());
    Press(pc, {keys::kTab, F(1), keys::kAltC, "Desc", keys::kTab});
    // The script stops while the steps are still open, so the exception leaves the screen as the
    // user would see it during editing.
    EXPECT_THROW(pc.dialog.ProgramKeys(pc.menu), ScriptEnded);

    EXPECT_EQ(pc.RowText(2, 19, 44), PadTo("        Enter Steps to be Performed", 44));
    // The heading starts after eight blanks, so column 19 + 8 = 27 holds its first letter.
    EXPECT_EQ(pc.Attribute(2, 27), 0x1E);
    // The 40 columns are a label of 10 from column 21, a description of 28 from column 31 and two
    // blanks from column 59. The three attributes below sample one column of each part.
    EXPECT_EQ(pc.RowText(4, 21, 40), PadTo("       F1 Desc", 38) + "  ");
    EXPECT_EQ(pc.Attribute(4, 21), 0x24);
    EXPECT_EQ(pc.Attribute(4, 31), 0x2B);
    EXPECT_EQ(pc.Attribute(4, 59), 0x22);  // the zoom box around it
    for (int line = 1; line <= 12; ++line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(pc.RowText(line + 5, 21, 40), PadTo("s" + common::IntText(line), 40));
        EXPECT_EQ(pc.Attribute(line + 5, 40), line == 1 ? 0xA1 : 0x24);
    }
    EXPECT_EQ(pc.RowText(18, 21, 40), std::string(40, '\xC4'));
    const char* help[] = {
        "            Tab to Save as Shown",
        "         Escape to Abort Changes",
        " Control-Delete to Delete Current Line",
        " Control-Insert to Insert a Blank Line",
    };
    // Row 18 is the rule and rows 19 to 22 hold the four help lines, hence the index row - 19.
    for (int row = 18; row <= 22; ++row) {
        SCOPED_TRACE(row);
        if (row > 18) {
            EXPECT_EQ(pc.RowText(row, 21, 40), PadTo(help[row - 19], 40));
        }
        EXPECT_EQ(pc.Attribute(row, 21), row == 18 ? 0x2F : 0x20);
        // The key names are set flush right and end at column 35, column 36 is the blank after
        // them, and the explanation starts at column 37 with an attribute of its own.
        EXPECT_EQ(pc.Attribute(row, 36), row == 18 ? 0x2F : 0x20);
        EXPECT_EQ(pc.Attribute(row, 37), 0x2F);
    }
}

TEST(ProgramDialog, EveryKeyClass) {
    struct Case {
        KeyWord key;
        // Steps are numbered in blocks of twelve: plain keys from 0, Alt from 12, Ctrl from 24 and
        // Shift from 36, then seven single keys from 48. Ctrl-F3 is 24 + 2 = 26, and Shift-F9 is
        // 36 + 8 = 44.
        int keyNumber;
        // The label is exactly ten characters with its blanks, as it is compared with columns 21
        // to 30 of row 4.
        const char* label;
        int page;  // of KeyDescription; 0: a special description; -1: none
        int n;     // key n of the page, or the special description
    };
    using keys::Modifier;
    // clang-format off
    const Case cases[] = {
        {F(1),                   0, "       F1 ", 1,  1},
        {F(10),                  9, "      F10 ", 1, 10},
        {F(12),                 11, "      F12 ", 1, 12},
        {F(1, Modifier::Alt),   12, "   Alt-F1 ", 2,  1},
        {F(12, Modifier::Alt),  23, "  Alt-F12 ", 2, 12},
        {F(3, Modifier::Ctrl),  26, "   Ctl-F3 ", 3,  3},
        {F(11, Modifier::Ctrl), 34, "  Ctl-F11 ", 3, 11},
        {F(9, Modifier::Shift), 44, "   Sh-F9  ", 4,  9},
        {F(11, Modifier::Shift),46, "  Sh-F11  ", 4, 11},
        // Escape at the key question chooses the Escape key.
        {keys::kEscape,         48, "  Escape  ", 0, static_cast<int>(common::Special::Escape)},
        {keys::kEnd,            49, "     End  ", 0, static_cast<int>(common::Special::End)},
        {keys::kHome,           50, "    Home  ", 0, static_cast<int>(common::Special::Home)},
        // The arrow keys have no description: the dialog goes straight to the steps.
        {keys::kUp,             51, "      Up  ", -1, 0},
        {keys::kDown,           52, "    Down  ", -1, 0},
        {keys::kLeft,           53, "    Left  ", -1, 0},
        {keys::kRight,          54, "   Right  ", -1, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EditPc pc;
        // The state is a parameter so that the same choice serves both the dialog's state and the
        // reloaded one. Callers check the page first, since -1 would index outside the array.
        auto description = [&c](common::SharedState& shared) -> std::string& {
            if (c.page == 0) return shared.SpecialDescription[static_cast<size_t>(c.n)];
            return shared.KeyDescription[static_cast<size_t>(c.page)][static_cast<size_t>(c.n)];
        };
        if (c.page >= 0) description(pc.shared) = PadTo("old", 28);
        Press(pc, {keys::kTab, c.key});
        // The arrow keys skip the description field, so these strokes must be left out for them,
        // or they would go into the steps.
        if (c.page >= 0) Press(pc, {keys::kAltC, "new", keys::kEnter});
        Press(pc, {keys::kAltC, "go", keys::kTab, keys::kTab});
        pc.dialog.ProgramKeys(pc.menu);
        EXPECT_TRUE(pc.Keys().ScriptDone());

        EXPECT_EQ(pc.RowText(4, 21, 10), c.label);
        // For an arrow key the 28 description columns stay blank.
        EXPECT_EQ(pc.RowText(4, 31, 28), c.page >= 0 ? PadTo("new", 28) : std::string(28, ' '));
        EXPECT_EQ(pc.StoredSteps(c.keyNumber)[1], "go");
        common::SharedState stored = pc.Reloaded();
        if (c.page >= 0) {
            EXPECT_EQ(description(stored), PadTo("new", 28));
        }
        // No other description changed.
        const common::SharedState untouched = EditPc().Reloaded();
        // All 48 function key descriptions are compared with those of a fresh PC, except the one
        // edited. For an arrow key, page -1 matches none, so nothing is skipped.
        for (int page = 1; page <= 4; ++page) {
            for (int n = 1; n <= 12; ++n) {
                if (page == c.page && n == c.n) continue;
                EXPECT_EQ(stored.KeyDescription[page][n], untouched.KeyDescription[page][n]);
            }
        }
        // The special descriptions count from 0, unlike the pages and keys above, which count from
        // 1.
        for (int n = 0; n < 3; ++n) {
            if (c.page == 0 && n == c.n) continue;
            EXPECT_EQ(stored.SpecialDescription[n], untouched.SpecialDescription[n]);
        }
    }
}

TEST(ProgramDialog, TheKeyPressedDecidesNotThePageShown) {
    EditPc pc;
    pc.shared.MenuPage = 3;
    const common::SharedState before = pc.Reloaded();
    // The title follows the page shown, here 3, while F5 without a modifier belongs to page 1
    // whatever page is shown.
    Press(pc, {keys::kAltC, "Ctl", keys::kTab,  // the title of page 3
               F(5), keys::kAltC, "five", keys::kTab, "cmd", keys::kTab, keys::kTab});
    pc.dialog.ProgramKeys(pc.menu);

    const common::SharedState stored = pc.Reloaded();
    EXPECT_EQ(stored.PageTitle[3], PadTo("Ctl", 28));
    EXPECT_EQ(stored.PageTitle[1], before.PageTitle[1]);
    EXPECT_EQ(stored.KeyDescription[1][5], PadTo("five", 28));
    EXPECT_EQ(stored.KeyDescription[3][5], before.KeyDescription[3][5]);
    EXPECT_EQ(pc.StoredSteps(4)[1], "cmd");
    // Number 28 is Ctrl-F5, 24 + 4, the key that would have received the step had the page shown
    // decided.
    EXPECT_EQ(pc.StoredSteps(28)[1], "");
}

TEST(ProgramDialog, TabOrAltEndEndsTheDialog) {
    struct Case {
        const char* name;
        std::vector<Stroke> keys;
        bool codesEdited;
    };
    const Case cases[] = {
        {"tab", {keys::kTab, keys::kTab}, false},
        {"alt-end",
         {keys::kTab, keys::kAltEnd, keys::kAltC, "abc", keys::kTab, keys::kTab, keys::kTab},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditPc pc;
        // These codes are set in memory alone. They differ from the stored blanks, so the reload
        // at the end can show whether the dialog wrote any.
        pc.shared.SecurityCodes = {"", "one", "two", "three"};
        const std::string title = pc.shared.PageTitle[1];
        // Had these letters reached the title field, they would have changed the title, which is
        // compared with its old text below.
        pc.keyboard.StuffKeyboard("zz");  // typed ahead: dropped
        Press(pc, c.keys);
        pc.dialog.ProgramKeys(pc.menu);
        EXPECT_TRUE(pc.Keys().ScriptDone());
        EXPECT_EQ(pc.Reloaded().PageTitle[1], title);
        EXPECT_FALSE(pc.shared.KeyCaptureMode);
        EXPECT_EQ(pc.shared.SelectedKey, 0);
        // No key was programmed, so the redraw after a key is missing and the one at the end
        // remains.
        EXPECT_EQ(pc.menu.drawPages, 1);
        EXPECT_EQ(pc.menu.zooms,
                  c.codesEdited ? std::vector<uint8_t>{0x44} : std::vector<uint8_t>{});
        // Reading the codes again replaces those in memory. After a plain Tab code 1 comes back
        // blank instead of "one"; after Alt-End it is the "abc" typed in the script.
        pc.codes.LoadSecurityCodes();
        EXPECT_EQ(pc.shared.SecurityCodes[1], c.codesEdited ? "abc" : "");
    }
}

TEST(ProgramDialog, ChangesThatAreNotWrittenSaySo) {
    struct Case {
        const char* name;
        host::headless::FileFaults atStart;
        // These faults replace those of the start, so a case can let the title pass and fail a
        // later step.
        host::headless::FileFaults atFirstKey;  // the frame is drawn anew first
        // Running out of keys stops the dialog while it waits for input, so row 25 is read before
        // the dialog could close and redraw.
        std::vector<Stroke> keys;               // the script then ends
        bool notice;
    };
    // clang-format off
    const Case cases[] = {
        {"executable not writable", {.readOnlyMedia = 1}, {},     {},                          true},
        // A field is saved only when changed, after it was read again: the first
        // fault fails that reading (the field then shows the text held in memory).
        {"title",                   {.ioErrors = 2}, {},          {"x", keys::kTab},           true},
        {"title, disk full",        {.shortWrites = 1}, {},       {"x", keys::kTab},           true},
        {"description",             {}, {.ioErrors = 2},          {keys::kTab, F(1), "x", keys::kTab}, true},
        {"steps",                   {}, {.ioErrors = 1},          {keys::kTab, keys::kUp, "x", keys::kTab}, true},
        {"everything written",      {}, {},                       {keys::kTab, F(1), keys::kTab, keys::kTab}, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditPc pc;
        pc.Faults() = c.atStart;
        pc.menu.afterCapture = [&pc, &c](int capturesSoFar) {
            // Setting the faults again at a later capture would refill their counts.
            if (capturesSoFar > 0) return;
            pc.Faults() = c.atFirstKey;
            // Blanking row 25 removes a notice drawn earlier, so one found afterwards was drawn
            // after the faults were set.
            if (c.atFirstKey.ioErrors > 0) pc.screen.FillBox(25, 1, 25, 80, 0x40);
        };
        Press(pc, c.keys);
        EXPECT_THROW(pc.dialog.ProgramKeys(pc.menu), ScriptEnded);
        EXPECT_TRUE(pc.Keys().ScriptDone());
        if (!c.notice) {
            // This case has no faults and so skips the fill above; a blank row means that no
            // notice was drawn at all.
            EXPECT_EQ(pc.RowText(25), std::string(80, ' '));
            EXPECT_EQ(pc.Attribute(25, 1), 0x40);
            continue;
        }
        const std::string text = pc.RowText(25);
        EXPECT_EQ(text.substr(0, 22), "Changes are not kept: ");
        // The prefix is 22 characters with its last blank and would trim to 21 by itself, so more
        // than 22 means that a reason follows it.
        EXPECT_GT(common::Trim(text).size(), 22u);
        // Both ends of the row are checked, because the notice colours the line beyond its text.
        EXPECT_EQ(pc.Attribute(25, 1), 0x4F);
        EXPECT_EQ(pc.Attribute(25, 80), 0x4F);
    }
}

}  // namespace
}  // namespace fkmenu::edit
