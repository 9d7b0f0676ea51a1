/*
 * Tests the access prompt, the check of protected steps, the editor of the security codes and the
 * splitting of the master code setting. Each test queues keys as a script, calls the code, and
 * then compares the outcome, the access level and the emulated screen. A prompt returns the
 * character that satisfied a code, or 27 for Escape, and leaves the level reached in the shared
 * state. When the script runs out while a prompt still waits, ScriptEnded is thrown; some tests
 * use this to look at a prompt that is still open.
 */
#include "edit/access_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "files/error_text.h"
#include "pc/keys.h"
#include "support/edit_pc.h"
#include "support/golden_screen.h"

namespace fkmenu::edit {
namespace {

namespace keys = pc::keys;
using host::headless::ScriptEnded;
using testing::EditPc;

// What a prompt returns for Escape; keys::kEscape is the key that goes into the script.
constexpr int kEscape = 27;

struct AccessTest : ::testing::Test {
    // Asks as Tab in the menu does: again while no Escape and below level 3.
    // Returns the outcome of every prompt.
    std::vector<int> ProgrammingGate(AccessCodes& access) {
        std::vector<int> outcomes;
        // One prompt may end below level 3, since a lower code ends it too, so the loop looks at
        // the level and not just at the outcome.
        do {
            outcomes.push_back(access.AskAccessCode());
        } while (outcomes.back() != kEscape && pc.shared.AccessLevel < 3);
        return outcomes;
    }
    // The colour of the prompt screen shown now.
    int PromptColour() const { return pc.Attribute(1, 1) >> 4; }

    // Rebuilt for each test, but its colour and typed characters carry over between prompts; cases
    // that need a clean start make an EditPc of their own.
    EditPc pc;
};

TEST_F(AccessTest, BlankCodesOpenEveryGateWithOnePrintableKey) {
    const std::string accepted = {'x', ' ', '~', static_cast<char>(0x82), static_cast<char>(0xFF)};
    for (const char key : accepted) {
        SCOPED_TRACE(static_cast<int>(static_cast<uint8_t>(key)));
        // The cast to uint8_t keeps characters above 0x7F positive: where char is signed, 0xFF
        // would otherwise become -1 and not 255.
        pc.Keys().Key(keys::Character(static_cast<uint8_t>(key)));
        EXPECT_EQ(ProgrammingGate(pc.access), std::vector<int>{static_cast<uint8_t>(key)});
        EXPECT_EQ(pc.shared.AccessLevel, 3);
    }
    pc.Keys().Key(keys::kEscape);
    EXPECT_EQ(pc.access.AskAccessCode(), kEscape);
    // The loop above left level 3, so 0 shows that a prompt does not keep the level of an earlier
    // one.
    EXPECT_EQ(pc.shared.AccessLevel, 0);

    std::array<std::string, 13> steps;
    // The digit stands in column 40, which makes this a step of level 3; with blank codes the
    // single q reaches it.
    steps[1] = std::string(39, 'a') + "3";
    pc.Keys().Type("q");
    EXPECT_TRUE(pc.access.CheckStepLevels(steps));
    EXPECT_TRUE(pc.Keys().ScriptDone());
}

TEST_F(AccessTest, LevelThreeCodeBehindABlankLevelOneCode) {
    pc.shared.SecurityCodes = {"", "", "zzz", "abc"};
    pc.Keys().Type("abc");
    // Each of the first two characters satisfies the blank level-1 code.
    EXPECT_EQ(ProgrammingGate(pc.access), (std::vector<int>{'a', 'b', 'c'}));
    EXPECT_EQ(pc.shared.AccessLevel, 3);
    // The third prompt is on the screen, and each of the two keys before it moved the colour on by
    // one from 1.
    EXPECT_EQ(PromptColour(), 3);
}

TEST_F(AccessTest, CodesAreRecognisedAtTheEndOfWhatWasTyped) {
    struct Case {
        const char* name;
        std::array<std::string, 4> codes;
        std::vector<std::string>
            prompts;  // typed at successive prompts, Escape after each but the last
        int level;    // of the last prompt
    };
    // clang-format off
    const Case cases[] = {
        {"wrong characters before", {"", "one", "two", "three"},   {"xxthree"},         3},
        {"spread over prompts",     {"", "one", "two", "three"},   {"th", "re", "e"},   3},
        {"longest code is 10",      {"", "a", "b", "0123456789"},  {"xx0123456789"},    3},
        {"blanks inside a code",    {"", "a b", "q", "r"},         {"a b"},             1},
        {"held 10 wide and padded", {"", "ab        ", "q", "r"}, {"ab"},              1},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Only the end of the typed characters has to match: of the twelve in xx0123456789 the
        // last ten are the code. Blanks that pad a stored code are not part of it, so ab alone is
        // enough for the padded one.
        SCOPED_TRACE(c.name);
        EditPc fresh;
        fresh.shared.SecurityCodes = c.codes;
        for (size_t i = 0; i < c.prompts.size(); ++i) {
            fresh.Keys().Type(c.prompts[i]);
            // Escape ends a prompt but does not forget its characters: th, re and e at three
            // prompts still make three.
            if (i + 1 < c.prompts.size()) fresh.Keys().Key(keys::kEscape);
        }
        int outcome = 0;
        // Only the last outcome is kept; the earlier prompts end with Escape.
        for (size_t i = 0; i < c.prompts.size(); ++i) outcome = fresh.access.AskAccessCode();
        EXPECT_EQ(outcome, static_cast<uint8_t>(c.prompts.back().back()));
        EXPECT_EQ(fresh.shared.AccessLevel, c.level);
        // No key is left over, so the code was recognised at its last character and not before.
        EXPECT_TRUE(fresh.Keys().ScriptDone());
    }
}

TEST_F(AccessTest, CaseAndMasterCodes) {
    // A recognised master code gives level 4. A setting replaces the default codes instead of
    // adding to them, so an empty one leaves no master code at all. Case matters, and a master
    // code may be longer than the 10 characters of a level code.
    struct Case {
        const char* setting;  // nullptr: not set
        const char* typed;
        int level;  // 0: not recognised, the prompt is left with Escape
    };
    // clang-format off
    const Case cases[] = {
        {nullptr,      "KV39", 4}, {nullptr,      "WUTR", 4}, {nullptr, "kv39", 0},
        {nullptr,      "wutr", 0}, {nullptr,      "Lev3", 3}, {nullptr, "lev3", 0},
        {"ZZ9,Q",      "KV39", 0}, {"ZZ9,Q",      "ZZ9",  4}, {"ZZ9,Q", "Q",    4},
        {"",           "KV39", 0}, {"",           "WUTR", 0}, {",,",    "x",    0},
        {"LONGMASTERCODE", "xLONGMASTERCODE", 4},
        {"KV39, WUTR", "WUTR", 4}, {" , ", " ", 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting ? c.setting : "(unset)") + " " + c.typed);
        EditPc fresh;
        // None of these codes is blank; a blank one would accept any printable key and hide
        // whether the master code was recognised.
        fresh.shared.SecurityCodes = {"", "Lev1", "Lev2", "Lev3"};
        // The master codes are given at construction, so each case builds its own AccessCodes on
        // the parts of fresh.
        AccessCodes access(fresh.screen, fresh.editor, fresh.keyboard, fresh.shared,
                           MasterCodesFromSetting(c.setting));
        // A recognised code ends the prompt before the Escape is read; otherwise the Escape ends
        // it and becomes the outcome.
        fresh.Keys().Type(c.typed).Key(keys::kEscape);
        const int outcome = access.AskAccessCode();
        EXPECT_EQ(fresh.shared.AccessLevel, c.level);
        EXPECT_EQ(outcome, c.level == 0 ? kEscape : std::string(c.typed).back());
    }
}

TEST_F(AccessTest, AShorterCodeInsideALongerOne) {
    // With ab at level 1, b ends the first prompt and d completes abcd at the second. With cd at
    // level 1, c ends nothing and d completes both codes at once, so the higher level is taken.
    struct Case {
        const char* name;
        std::array<std::string, 4> codes;
        std::vector<int> outcomes;  // of the prompts at the programming gate for "abcd"
        int level;
    };
    // clang-format off
    const Case cases[] = {
        {"shorter begins longer", {"", "ab", "zz", "abcd"}, {'b', 'd'}, 3},
        {"shorter ends longer",   {"", "cd", "zz", "abcd"}, {'d'},      3},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditPc fresh;
        fresh.shared.SecurityCodes = c.codes;
        fresh.Keys().Type("abcd");
        std::vector<int> outcomes;
        // ProgrammingGate looks at the level in the fixture's pc, so the same loop is written out
        // here for fresh.
        do {
            outcomes.push_back(fresh.access.AskAccessCode());
        } while (outcomes.back() != kEscape && fresh.shared.AccessLevel < 3);
        EXPECT_EQ(outcomes, c.outcomes);
        EXPECT_EQ(fresh.shared.AccessLevel, c.level);
    }
}

TEST_F(AccessTest, EachAcceptedKeyTurnsThePromptToTheNextColour) {
    struct Case {
        int wrongKeys;
        int colour;
    };
    // The colours run from 1 to 14 and then go back to 2, not 1, so a round after the first is 13
    // keys long: 14 wrong keys give 2, and 14 + 13 = 27 give 2 again.
    const Case cases[] = {{0, 1}, {1, 2}, {13, 14}, {14, 2}, {15, 3}, {27, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wrongKeys);
        EditPc fresh;
        fresh.shared.SecurityCodes = {"", "a", "b", "c"};
        fresh.Keys().Type(std::string(static_cast<size_t>(c.wrongKeys), 'x'));
        // The x's match no code, so the prompt is still open when the script ends, and its screen
        // stays to be compared.
        EXPECT_THROW(fresh.access.AskAccessCode(), ScriptEnded);
        // The whole screen in white on the prompt colour, the text in its middle;
        // the one-character field is drawn in its own colour on its own colour.
        const std::string blank(80, ' ');
        testing::GoldenScreen golden;
        golden.text.assign(25, blank);
        // The text has 24 characters and 28 blanks on either side, which makes 80; index 11 is row
        // 12 of 25.
        golden.text[11] = blank.substr(0, 28) + "Please Enter Access Code" + blank.substr(0, 28);
        golden.attributes.assign(25, std::string(80, 'p'));
        // Indexes count from 0, so this is the field at row 2, column 19.
        golden.attributes[1][18] = 'f';
        // The high four bits are the background and the low four the text. For colour 2 the screen
        // is 2 * 16 + 15 = 0x2F and the field 2 * 17 = 0x22, where a typed character cannot be
        // seen.
        golden.colours = {{'p', static_cast<uint8_t>(c.colour * 16 + 15)},
                          {'f', static_cast<uint8_t>(c.colour * 17)}};
        EXPECT_TRUE(ScreenIs(fresh.Shot(), golden));
    }
}

TEST_F(AccessTest, TheColourGoesOnFromOnePromptToTheNext) {
    pc.Keys().Type("x").Key(keys::kEscape);  // blank codes: 'x' ends the first prompt
    EXPECT_EQ(pc.access.AskAccessCode(), 'x');
    // The x ended this prompt before the next colour was drawn; the change shows at the prompt
    // that follows.
    EXPECT_EQ(PromptColour(), 1);
    EXPECT_EQ(pc.access.AskAccessCode(), kEscape);
    EXPECT_EQ(PromptColour(), 2);
}

TEST_F(AccessTest, KeysTypedAheadAreDropped) {
    pc.keyboard.StuffKeyboard("x");  // blank codes: it would open the gate
    pc.Keys().Key(keys::kEscape);
    // Escape as the outcome shows both halves: the stuffed x was gone before the first read, and
    // the scripted key, which stands for one pressed at the prompt, was taken.
    EXPECT_EQ(pc.access.AskAccessCode(), kEscape);
}

TEST_F(AccessTest, ControlAndFunctionKeysChangeNothing) {
    pc.shared.SecurityCodes = {"", "zz", "zz", "ab"};
    const pc::KeyWord rejected[] = {
        keys::FunctionKey(1),
        keys::FunctionKey(12, keys::Modifier::Alt),
        {0x01, 0x1E} /* Ctrl-A */,
        keys::kTab,
        keys::kEnter,
        keys::kBackspace,
        keys::kUp,
        keys::kLeft,
        keys::kRight,
        keys::kPgDn,
        keys::kCtrlInsert,
        keys::kAltEnd,
        // Handled inside the field: they end nothing.
        keys::kDelete,
        keys::kHome,
        keys::kEnd,
        keys::kInsert,
        keys::kAltC,
        keys::kAltR,
    };
    // Level 3 needs a and b next to each other, so a rejected key that was recorded between them
    // would spoil the code, and one that was accepted would also move the colour.
    pc.Keys().Type("a");
    for (const pc::KeyWord key : rejected) pc.Keys().Key(key);
    EXPECT_THROW(pc.access.AskAccessCode(), ScriptEnded);
    EXPECT_EQ(PromptColour(), 2);  // 'a' only
    // Nothing came between 'a' and 'b'.
    pc.Keys().Type("b");
    // The a typed before the exception still counts, so b alone completes the code at a new
    // prompt.
    EXPECT_EQ(pc.access.AskAccessCode(), 'b');
    EXPECT_EQ(pc.shared.AccessLevel, 3);
}

TEST_F(AccessTest, ProtectedStepsAskForTheirLevel) {
    const std::string body(39, 'e');
    // A digit 1 to 3 in column 40 protects a step, and each protected step asks anew, whatever
    // level an earlier one reached. In the third case a, b and c give levels 1, 2 and 3, so the
    // step is passed at the third prompt. A passed step loses its digit and is left 39 long.
    struct Case {
        const char* name;
        std::array<std::string, 4> codes;
        std::vector<std::string> steps;  // steps 1.. ; the rest blank
        const char* typed;
        bool runs;
        std::vector<std::string> after;  // the steps as they are left
    };
    // clang-format off
    const Case cases[] = {
        {"two steps ask twice", {"", "", "", ""}, {body + "1", "cls", body + "2"}, "xy",
         true, {body, "cls", body}},
        {"even after a master code", {"", "a", "b", "c"}, {body + "3", body + "1"}, "KV39a",
         true, {body, body}},
        {"asked again until the level", {"", "a", "b", "c"}, {body + "3"}, "abc",
         true, {body}},
        {"escape at the second abandons", {"", "", "", ""}, {body + "1", body + "2", body + "3"},
         "x\x1b", false, {body, body + "2", body + "3"}},
        {"escape at the first", {"", "a", "b", "c"}, {body + "2"}, "a\x1b", false, {body + "2"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditPc fresh;
        fresh.shared.SecurityCodes = c.codes;
        std::array<std::string, 13> steps;
        // Steps count from 1, so element 0 stays unused.
        for (size_t i = 0; i < c.steps.size(); ++i) steps[i + 1] = c.steps[i];
        for (const char key : std::string(c.typed)) {
            fresh.Keys().Key(key == '\x1b' ? keys::kEscape
                                           : keys::Character(static_cast<uint8_t>(key)));
        }
        EXPECT_EQ(fresh.access.CheckStepLevels(steps), c.runs);
        // An unused key would mean too few prompts; too many would have thrown ScriptEnded in the
        // call above.
        EXPECT_TRUE(fresh.Keys().ScriptDone());
        // After an Escape the steps already passed stay without their digit, while the refused
        // step and those behind it keep theirs.
        for (size_t i = 0; i < c.after.size(); ++i) EXPECT_EQ(steps[i + 1], c.after[i]) << i + 1;
    }
}

TEST_F(AccessTest, StepsThatAreNotProtected) {
    const std::string body(39, 'e');
    // Only 1, 2 and 3 in column 40 protect a step. Other characters there do not, nor does a 1
    // further left, as in the step of 38 letters and a digit.
    const std::string unprotected[] = {
        body + "0",
        body + "4",
        body + "9",
        body + "x",
        body + "-",
        body + " ",
        " " + std::string(38, 'e') + "1",  // blank first column: held trimmed to 39
        std::string(38, 'e') + "1",
        "1",
        "",
    };
    for (const std::string& step : unprotected) {
        SCOPED_TRACE(step);
        std::array<std::string, 13> steps;
        steps[1] = step;
        // The same step stands first and last, so both ends of the range 1 to 12 are checked.
        steps[12] = step;
        const std::array<std::string, 13> before = steps;
        EXPECT_TRUE(pc.access.CheckStepLevels(steps));  // no prompt: the script is empty
        EXPECT_EQ(steps, before);
    }
}

TEST_F(AccessTest, SecurityCodeEditorTakesEveryFieldAsTyped) {
    pc.shared.SecurityCodes = {"", "one", "two", "three"};
    // The old codes go to the file first, so the load at the end can tell what the editor wrote
    // from what was there.
    pc.codes.SaveSecurityCodes();
    // Escape does not undo the first field; the third is cleared and left empty.
    pc.Keys().Key(keys::kAltC).Type("ab").Key(keys::kEscape);
    // Tab leaves the second code as it was. Escape, Tab and Up all go forward here, so Up in the
    // third field ends the editor.
    pc.Keys().Key(keys::kTab);
    pc.Keys().Key(keys::kAltC).Key(keys::kUp);
    pc.access.EditSecurityCodes(pc.menu, pc.codes);

    EXPECT_EQ(pc.shared.SecurityCodes[1], "ab");
    EXPECT_EQ(pc.shared.SecurityCodes[2], "two");
    EXPECT_EQ(pc.shared.SecurityCodes[3], "");
    EXPECT_EQ(pc.menu.zooms, std::vector<uint8_t>{0x44});
    // The title row is 12 + 19 + 13 = 44 wide from column 19, so the title itself begins in column
    // 31, where its colour is checked.
    EXPECT_EQ(pc.RowText(2, 19, 44),
              std::string(12, ' ') + "Edit Security Codes" + std::string(13, ' '));
    EXPECT_EQ(pc.Attribute(2, 31), 0x1E);
    const std::string labels[] = {"Level 1  ab        ", "Level 2  two       ",
                                  "Level 3  " + std::string(10, ' ')};
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        // The codes stand in rows 6, 9 and 12. A label takes columns 32 to 40 and its field, 10
        // wide, columns 41 to 50, so the colour is checked at both ends of the field.
        EXPECT_EQ(pc.RowText(3 * k + 3, 32, 19), labels[k - 1]);
        EXPECT_EQ(pc.Attribute(3 * k + 3, 32), 0x4E);
        EXPECT_EQ(pc.Attribute(3 * k + 3, 41), 0x4A);
        EXPECT_EQ(pc.Attribute(3 * k + 3, 50), 0x4A);
    }

    common::SharedState& shared = pc.shared;
    // The codes in memory are emptied, so what comes back can only be from the file.
    shared.SecurityCodes = {};
    pc.codes.LoadSecurityCodes();
    EXPECT_EQ(shared.SecurityCodes[1], "ab");
    EXPECT_EQ(shared.SecurityCodes[2], "two");
    EXPECT_EQ(shared.SecurityCodes[3], "");
    EXPECT_EQ(pc.Attribute(25, 1), 0x40);  // written: no notice
}

TEST_F(AccessTest, CodesThatCannotBeWrittenSaySo) {
    // Only a changed code is saved: the disk is full for the save's first write.
    pc.Faults().shortWrites = 1;
    // The three Tabs pass the three fields and end the editor, which then saves.
    pc.Keys().Type("new").Key(keys::kTab).Key(keys::kTab).Key(keys::kTab);
    pc.access.EditSecurityCodes(pc.menu, pc.codes);
    // Stops the test here, because the expected notice is built from this error.
    ASSERT_NE(pc.shared.LastSaveError, 0);
    const std::string reason(files::DescribeFileError(pc.shared.LastSaveError));
    // The notice is padded to 80, so the comparison covers the whole bottom row and would find
    // remains of other text.
    EXPECT_EQ(pc.RowText(25), common::PadTo("Changes are not kept: " + reason, 80));
    EXPECT_EQ(pc.Attribute(25, 1), 0x4F);
    EXPECT_EQ(pc.Attribute(25, 80), 0x4F);
}

TEST(MasterCodesSetting, SplitsOnCommas) {
    // No setting and an empty setting differ: the first gives the default codes, the second gives
    // none.
    EXPECT_EQ(MasterCodesFromSetting(nullptr), (std::vector<std::string>{"KV39", "WUTR"}));
    EXPECT_EQ(MasterCodesFromSetting(""), std::vector<std::string>{});
    // Empty entries between commas or after the last one are dropped, while the blank inside b c
    // stays.
    EXPECT_EQ(MasterCodesFromSetting("a,,b c,"), (std::vector<std::string>{"a", "b c"}));
    // Blanks around a code are not part of it, and a code of blanks is none.
    EXPECT_EQ(MasterCodesFromSetting("KV39, WUTR ,  ,"),
              (std::vector<std::string>{"KV39", "WUTR"}));
}

}  // namespace
}  // namespace fkmenu::edit
