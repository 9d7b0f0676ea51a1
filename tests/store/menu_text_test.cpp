/*
 * Checks the conversion between a menu block, a fixed-layout image of code page 437 bytes, and its
 * UTF-8 TOML text. Most tests begin with a default or full block, overwrite chosen fields at their
 * layout offsets, and then run ExportMenuText, ImportMenuText or both. Results are compared as
 * exact text or as raw slices of the block, so padding, gaps and fields the text does not carry
 * are covered too. Import reports a fault through an optional value with a line, column and
 * message, and the tests hold it to leaving the block unchanged in that case. The remaining tests
 * cover key names and recognising a block by its gap bytes.
 */
#include "store/text/menu_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/shared_state.h"
#include "store/security_records.h"
#include "support/full_menu.h"

namespace fkmenu::store {
namespace {

using layout::Image;

// Returns a new block on each call, so a test can alter its copy freely. Its exported text has
// four titles and one key, Escape, as the first test shows.
Image DefaultBlock() {
    return layout::BuildDefaultImage();
}

using testing::FullMenuBlock;
using testing::PutStep;

// The bytes go in as code page 437, not UTF-8, and offset counts from the start of the block: \x82
// written here is exported as é.
void Put(Image& block, uint32_t offset, std::string_view bytes) {
    testing::PutBytes(block, offset, bytes);
}

// Copies the bytes out, so a slice can be compared as a string, blanks and NUL bytes included.
// Nothing checks the range: offset + length must not exceed the block size.
std::string Slot(const Image& block, uint32_t offset, uint32_t length) {
    return {block.begin() + offset, block.begin() + offset + length};
}

TEST(MenuText, TheDefaultMenuAsText) {
    EXPECT_EQ(ExportMenuText(DefaultBlock()),
              "# fkmenu menu. A step of 40 characters whose last is 1, 2 or 3 asks for that "
              "level's access code.\n"
              "format = 1\n"
              "titles = [\"Primary Menu\", \"Alternate Menu\", \"Control Menu\", \"Shift Menu\"]\n"
              "\n"
              "[keys.Escape]\n"
              "description = \"Exit to DOS\"\n"
              "steps = [\"CLS\"]\n");
}

// A blank step between two filled ones is exported as "" because later steps would otherwise move
// up on import, while blanks after the last filled step are dropped. A key with neither steps nor
// a description gets no table at all.
TEST(MenuText, BlankRulesAndCodePageConversion) {
    Image block = DefaultBlock();
    PutStep(block, 0, 0, "cd /srv/app");
    PutStep(block, 0, 2, "make deploy");  // step 2 blank between, 4.. blank after
    // The command has 21 characters, so 18 blanks put the digit at position 40 (21 + 18 + 1), the
    // place where it counts as an access level. The inner blanks must therefore survive the
    // export.
    const std::string levelled = std::string("rm -rf /srv/app/cache") + std::string(18, ' ') + "3";
    PutStep(block, 14, 0, levelled);
    // A description takes 28 bytes, so adding 28 skips the first one in row 3 and reaches the
    // second, which belongs to Alt-F3, key 14. The text mixes a letter, box characters, quotes and
    // a backslash to exercise both conversion and TOML escaping.
    Put(block, layout::DescriptionRow(3).offset + 28, "Caf\x82 \xC9\xCD\xBB \"x\" \\");
    PutStep(block, 53, 0, "echo left");                            // an arrow: steps only
    Put(block, layout::kSpecialDescriptions.offset, "Home only");  // Home: no steps
    // Tables follow record order, not the order of the writes above: keys 0, 14, 48, 50 and 53
    // come out as F1, Alt-F3, Escape, Home and Left.
    EXPECT_EQ(ExportMenuText(block),
              "# fkmenu menu. A step of 40 characters whose last is 1, 2 or 3 asks for that "
              "level's access code.\n"
              "format = 1\n"
              "titles = [\"Primary Menu\", \"Alternate Menu\", \"Control Menu\", \"Shift Menu\"]\n"
              "\n"
              "[keys.F1]\n"
              "steps = [\"cd /srv/app\", \"\", \"make deploy\"]\n"
              "\n"
              "[keys.Alt-F3]\n"
              "description = \"Café ╔═╗ \\\"x\\\" \\\\\"\n"
              "steps = [\"rm -rf /srv/app/cache                  3\"]\n"
              "\n"
              "[keys.Escape]\n"
              "description = \"Exit to DOS\"\n"
              "steps = [\"CLS\"]\n"
              "\n"
              "[keys.Home]\n"
              "description = \"Home only\"\n"
              "\n"
              "[keys.Left]\n"
              "steps = [\"echo left\"]\n");
}

TEST(MenuText, AFullMenuComesBackByteForByteAndWritesTheSameText) {
    const Image full = FullMenuBlock();
    const std::string text = ExportMenuText(full);
    // The import goes into a default block rather than a copy of the full one, so equality below
    // shows that the menu came from the text.
    Image fresh = DefaultBlock();
    const auto fault = ImportMenuText(text, fresh);
    // The streamed operands are evaluated only when the assertion fails, which is when fault holds
    // a value, so dereferencing it here is valid.
    ASSERT_FALSE(fault) << fault->line << ":" << fault->column << ": " << fault->what;
    EXPECT_TRUE(fresh == full);
    EXPECT_EQ(ExportMenuText(fresh), text);
}

// An import replaces the whole menu instead of merging into it, but leaves alone what the text has
// no way to express: the flag, the reserved bytes, the security records and the gaps.
TEST(MenuText, ImportKeepsCodesFlagAndReservedAndBlanksWhatTheTextLeavesOut) {
    Image block = FullMenuBlock();
    Put(block, layout::kClearFlag.offset, "x");
    Put(block, layout::kReserved.offset, std::string(29, 'R'));
    const uint32_t codes = layout::SecurityRecord(0).offset;
    // Fills everything from the first security record to the end of the block with one
    // recognisable byte, so that any write by the import in that region shows up against the copy
    // taken next.
    Put(block, codes, std::string(layout::kBlockBytes - codes, '\x7E'));
    const Image before = block;

    ASSERT_FALSE(ImportMenuText("format = 1\n[keys.F2]\nsteps = [\"ls\"]\n", block));
    // The flag and the 29 reserved bytes make up the first 30 bytes of the block.
    EXPECT_EQ(Slot(block, 0, 30), Slot(before, 0, 30));
    EXPECT_EQ(Slot(block, codes, layout::kBlockBytes - codes),
              Slot(before, codes, layout::kBlockBytes - codes));
    EXPECT_EQ(Slot(block, layout::kTitles.offset, layout::kTitles.length), std::string(112, ' '));
    // Key indexes start at 0, so record 1 is F2. Its first step is "ls" padded with 38 blanks to
    // the full 40 bytes; the next check finds F1's first 240 bytes, six steps of 40, blanked
    // because the text does not name that key.
    EXPECT_EQ(Slot(block, layout::KeyRecordHalf(1, 0).offset, 40), "ls" + std::string(38, ' '));
    EXPECT_EQ(Slot(block, layout::KeyRecordHalf(0, 0).offset, 240), std::string(240, ' '));
    // The gaps between the fields keep their bytes.
    for (const layout::Field& field : layout::AllFields()) {
        // Fields below offset 34 are skipped because they have no four-byte gap in front of them,
        // and subtracting 4 from an unsigned offset near zero would wrap around.
        if (field.offset < 34) continue;
        EXPECT_EQ(Slot(block, field.offset - 4, 4), Slot(before, field.offset - 4, 4));
    }
    // One key with a step is enough for this to be true. The second import drops F2's step and
    // gives only a description, which does not count as something to run.
    EXPECT_TRUE(AnyKeyRuns(block));
    ASSERT_FALSE(ImportMenuText("format = 1\n[keys.F2]\ndescription = \"no steps\"\n", block));
    EXPECT_FALSE(AnyKeyRuns(block));
}

TEST(MenuText, ImportNotesThePagesWhoseTitleTheTextLeavesOut) {
    struct Case {
        const char* name;
        std::string text;
        // Page numbers start at 1, so a list of two titles leaves pages 3 and 4.
        std::vector<int> untitled;
    };
    const Case cases[] = {
        {"no titles", "format = 1\n[keys.F2]\nsteps = [\"ls\"]\n", {1, 2, 3, 4}},
        {"an empty list", "format = 1\ntitles = []\n", {1, 2, 3, 4}},
        {"two of four", "format = 1\ntitles = [\"A\", \"B\"]\n", {3, 4}},
        {"all four", "format = 1\ntitles = [\"A\", \"B\", \"C\", \"D\"]\n", {}},
        // A blank title the text gives is what it says, as an export writes it.
        {"four given blank", "format = 1\ntitles = [\"\", \"\", \"\", \"\"]\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image block = FullMenuBlock();
        // The list starts with a page number that no case expects, so the comparison fails if the
        // import appends to the notes or leaves them untouched instead of setting them.
        ImportNotes notes{{99}};
        ASSERT_FALSE(ImportMenuText(c.text, block, &notes));
        EXPECT_EQ(notes.untitledPages, c.untitled);
    }
}

// The bound on what an import reads leaves ample room: every text of the menu filled
// with a character of three UTF-8 bytes exports in less than an eighth of it.
TEST(MenuText, TheLargestMenuExportsFarWithinTheBoundOfAnImport) {
    Image block = DefaultBlock();
    const char kBox = '\xC9';  // U+2554
    Put(block, layout::kTitles.offset, std::string(layout::kTitles.length, kBox));
    // Description rows count from 1, whereas the keys and steps below count from 0.
    for (int row = 1; row <= layout::kRows; ++row) {
        Put(block, layout::DescriptionRow(row).offset,
            std::string(layout::DescriptionRow(row).length, kBox));
    }
    Put(block, layout::kSpecialDescriptions.offset,
        std::string(layout::kSpecialDescriptions.length, kBox));
    for (int key = 0; key < layout::kKeys; ++key) {
        for (int step = 0; step < layout::kSteps; ++step) {
            PutStep(block, key, step, std::string(layout::kStepBytes, kBox));
        }
    }
    const std::string text = ExportMenuText(block);
    // Multiplying the size keeps the comparison exact, where dividing the bound by eight could
    // round.
    EXPECT_LT(text.size() * 8, kMostMenuTextBytes) << text.size();
    Image again = DefaultBlock();
    // The same text must also import without a fault and restore the block, so completely filled
    // fields, with no trailing blanks to trim, survive the round trip.
    ASSERT_FALSE(ImportMenuText(text, again));
    EXPECT_TRUE(again == block);
}

// The first 48 records are four groups of twelve function keys: plain, Alt, Ctrl and Shift. Index
// 14 is 12 + 2, the third key of the Alt group, and 35 is 24 + 11, the last of the Ctrl group. The
// special keys follow from 48.
TEST(MenuText, KeyNamesInRecordOrder) {
    EXPECT_EQ(KeyName(0), "F1");
    EXPECT_EQ(KeyName(14), "Alt-F3");
    EXPECT_EQ(KeyName(35), "Ctrl-F12");
    EXPECT_EQ(KeyName(47), "Shift-F12");
    EXPECT_EQ(KeyName(48), "Escape");
    EXPECT_EQ(KeyName(50), "Home");
    EXPECT_EQ(KeyName(54), "Right");
}

TEST(MenuText, BadFilesAreRefusedWithWhereAndWhyAndChangeNothing) {
    // One character over the limit for a step (40) and, below, for a title or description (28), so
    // these cases sit right at the boundary.
    const std::string step41(41, 's');
    const std::string text29(29, 't');
    struct Case {
        const char* name;
        // Texts with an embedded NUL are built with an explicit length, 17 or 28 bytes, because
        // construction from a plain literal would stop at the NUL and lose the part under test.
        std::string text;
        int line;
        // Counted from 1, in characters rather than UTF-8 bytes: in "after a string and a comment"
        // two é come before the fault, which is at column 24 and would be at 26 in bytes. For a
        // list that is too long it points at the first surplus element: with 13 steps, 60 blanks
        // put "1" at column 70 and "13" at 121.
        int column;
        // An empty string matches any message, because find then returns 0. Such a case fixes only
        // the position, and the check that the message is not empty still applies.
        std::string what;  // a part of the message
    };
    const Case cases[] = {
        {"empty file", "", 1, 1, "format = 1 is missing"},
        {"syntax", "format = 1\ntitles = [\"a\"\n", 2, 15, "end-of-file"},
        {"unclosed string", "format = 1\n[keys.F1]\nsteps = [\"ls]\n", 3, 14, ""},
        {"format 2", "format = 2\n", 1, 10, "format 2 is not known"},
        {"format as text", "format = \"1\"\n", 1, 10, "format must be the number 1"},
        {"no format", "titles = []\n", 1, 1, "format = 1 is missing"},
        {"unknown key name", "format = 1\n[keys.F13]\nsteps = [\"ls\"]\n", 2, 7,
         "unknown key \"F13\""},
        {"description on an arrow", "format = 1\n[keys.Up]\ndescription = \"up\"\n", 3, 1,
         "the arrows have no description"},
        {"title too long", "format = 1\ntitles = [\"\", \"" + text29 + "\"]\n", 2, 15,
         "a title has at most 28 characters, this one 29"},
        {"description too long", "format = 1\n[keys.End]\ndescription = \"" + text29 + "\"\n", 3,
         15, "a description has at most 28 characters"},
        {"step too long", "format = 1\n[keys.F1]\nsteps = [\"" + step41 + "\"]\n", 3, 10,
         "a step has at most 40 characters, this one 41"},
        // Counted in code page 437: 28 letters of two UTF-8 bytes each fit.
        {"step too long in characters",
         "format = 1\n[keys.F1]\nsteps = [\"" + std::string(40, 'x') + "é\"]\n", 3, 10,
         "a step has at most 40 characters, this one 41"},
        {"13 steps",
         "format = 1\n[keys.F1]\nsteps = [" + std::string(12 * 5, ' ') +
             "\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\",\"10\",\"11\",\"12\",\"13\"]\n",
         3, 121, "at most 12 steps"},
        {"step not a string", "format = 1\n[keys.F1]\nsteps = [\"ls\", 5]\n", 3, 16,
         "a step must be a string"},
        {"description not a string", "format = 1\n[keys.F1]\ndescription = true\n", 3, 15,
         "a description must be a string"},
        {"steps not a list", "format = 1\n[keys.F1]\nsteps = \"ls\"\n", 3, 9,
         "steps must be a list"},
        {"titles not a list", "format = 1\ntitles = \"menu\"\n", 2, 10, "titles must be a list"},
        {"five titles", "format = 1\ntitles = [\"1\", \"2\", \"3\", \"4\", \"5\"]\n", 2, 31,
         "at most 4 titles"},
        {"key not a table", "format = 1\nkeys = 3\n", 2, 8, "keys must be a table"},
        {"key twice, written the same", "format = 1\n[keys.F1]\n[keys.F1]\n", 3, 1, ""},
        {"key twice, other case", "format = 1\n[keys.f1]\nsteps = [\"a\"]\n[keys.F1]\n", 4, 7,
         "key F1 is given twice (also at line 2)"},
        {"no code page 437 form", "format = 1\n[keys.F1]\nsteps = [\"ok\", \"5 €\"]\n", 3, 16,
         "\"€\" (U+20AC) has no code page 437 form"},
        {"a tab", "format = 1\n[keys.F1]\nsteps = [\"a\\tb\"]\n", 3, 10, "(U+0009)"},
        // A control character is named, not quoted: the message stays one line.
        {"a line feed", "format = 1\n[keys.F1]\ndescription = \"a\\nb\"\n", 3, 15,
         "a control character (U+000A) has no code page 437 form"},
        {"unknown field", "format = 1\n[keys.F1]\nstep = [\"ls\"]\n", 3, 1,
         "unknown field \"step\""},
        {"unknown setting", "format = 1\ntitle = \"x\"\n", 2, 1, "unknown setting \"title\""},
        // A table header that does not begin with a key broke the parser's
        // assumptions (an assertion in a debug build, undefined in a release).
        {"table header of no key", "format = 1\n[$eys.F2]\n", 2, 2, "saw '$'"},
        {"NUL in a table header", std::string("format = 1\n[\0\x04y]\n", 17), 2, 2, ""},
        {"NUL after UTF-8", std::string("format = 1\ntitles = [\"\xC3\xA9\0\"]\n", 28), 2, 13, ""},
        // Beyond ASCII outside strings: the parser says where, and quotes the character.
        {"letter beyond ASCII at the start", "\xCD\xAB", 1, 1, "saw '\xCD\xAB'"},
        {"in a key", "format = 1\nt\xC3\xAFtles = []\n", 2, 2, "saw '\xC3\xAF'"},
        {"after a string and a comment",
         "format = 1 # \xC3\xA9\ntitles = [\"\xC3\xA9\\\"\" , '\xC3\xA9'] \xC3\xA9\n", 2, 24,
         "saw '\xC3\xA9'"},
        {"after a multi-line string",
         "format = 1\ntitles = [\"\"\"\n\xC3\xA9\"\"\"\"\", \xC3\xA9]\n", 3, 9,
         "could not determine value type"},
        // The parser quotes what it saw, here a line feed: the message stays one line.
        {"the parser quotes a line feed", "format = i\n", 1, 11, "saw 'i\\n'"},
        // The first fault in the text is the one told, whatever the order of the keys.
        {"first of two", "format = 1\n[keys.Home]\nsteps = [1]\n[keys.Escape]\nsteps = [2]\n", 3,
         10, "a step must be a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a full menu makes a partial import visible: fields blanked or written
        // before the fault was found would differ from the copy.
        Image block = FullMenuBlock();
        const Image before = block;
        const std::optional<MenuTextError> fault = ImportMenuText(c.text, block);
        // Must stop the test on failure, since the lines below dereference fault.
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->line, c.line) << fault->what;
        EXPECT_EQ(fault->column, c.column) << fault->what;
        EXPECT_NE(fault->what.find(c.what), std::string::npos) << fault->what;
        EXPECT_EQ(fault->what.find('\n'), std::string::npos) << fault->what;
        EXPECT_FALSE(fault->what.empty());
        EXPECT_TRUE(block == before);
    }
}

// The TOML parser's whitespace test reaches a point it takes for unreachable (undefined
// behaviour, which the sanitizers catch) on the characters of three ranges: U+00A1 to
// U+0499, U+2C8E to U+3087 and U+FC26 to U+FEFE. One of each, wherever the parser looks
// at a character: in strings and comments it is text, elsewhere a fault.
TEST(MenuText, CharactersBeyondAsciiAreTextInStringsAndFaultsElsewhere) {
    // The text of a case is before, then the character, then after, so each place is tried with a
    // character from each of the three ranges.
    struct Place {
        const char* name;
        std::string before;  // the text up to the character
        std::string after;
        const char* what;  // in the fault; empty: the text is taken
    };
    const Place places[] = {
        // The parser reads a number on over a bracket and a quote: no string opens there.
        {"after a number, a bracket and a quote", "t=1[\"", "", "saw '['"},
        {"at the start", "", "", "saw '"},
        {"in a key", "format = 1\nt", "itles = []\n", "saw '"},
        {"after a value", "format = 1 ", "\n", "saw '"},
        {"right after a number", "format = 1", "\n", "expected digit, saw '"},
        {"after a quote after a number", "format = 1\ntitles = 2\"", "\"\n", "saw '\"'"},
        {"after a carriage return", "format = 1\r", "\n", "after '\\r'"},
        {"in a table header", "format = 1\n[keys.", "]\n", "saw '"},
        {"after a backslash", "format = 1\ntitles = [\"\\", "\"]\n", "unknown escape sequence"},
        {"after a backslash in a multi-line string", "format = 1\ntitles = [\"\"\"\\", "\"\"\"]\n",
         "unknown escape sequence"},
        {"in a comment", "format = 1 # ", "\n", ""},
        {"in a comment of its own", "format = 1\n#", "", ""},
        // In a string the character is text, which code page 437 then has no form for.
        {"in a string", "format = 1\ntitles = [\"", "\"]\n", "no code page 437 form"},
        {"in a literal string", "format = 1\ntitles = ['", "']\n", "no code page 437 form"},
        {"after a line-ending backslash", "format = 1\ntitles = [\"\"\"\\\n  ", "\"\"\"]\n",
         "no code page 437 form"},
        {"in a multi-line literal string", "format = 1\ntitles = ['''\n", "''']\n",
         "no code page 437 form"},
        {"in a quoted key", "format = 1\n[keys.\"", "\"]\n", "unknown key"},
    };
    // These are U+045B, U+2D00 and U+FEF5, one from each range in order. None has a code page 437
    // form, so inside a title each is still refused, but by the conversion and not by the parser.
    for (const char* character : {"\xD1\x9B", "\xE2\xB4\x80", "\xEF\xBB\xB5"}) {
        for (const Place& place : places) {
            SCOPED_TRACE(std::string(place.name) + ": " + character);
            Image block = DefaultBlock();
            const Image before = block;
            const auto fault = ImportMenuText(place.before + character + place.after, block);
            if (*place.what == '\0') {
                EXPECT_FALSE(fault) << fault->what;
                continue;
            }
            ASSERT_TRUE(fault);
            EXPECT_NE(fault->what.find(place.what), std::string::npos) << fault->what;
            EXPECT_EQ(fault->what.find('\n'), std::string::npos) << fault->what;
            EXPECT_TRUE(block == before);
        }
    }
    // Letters of the first range that code page 437 has, in each kind of string.
    Image block = DefaultBlock();
    // The titles use a basic, a literal, a multi-line basic and a multi-line literal string. In
    // the third, the backslash at the line end removes the line break and the two blanks after it,
    // so § is the first character of the title.
    const auto fault = ImportMenuText(
        "format = 1\ntitles = [\"\xC3\xA9\", '\xCE\xB1', \"\"\"\\\n  \xC2\xA7\"\"\", "
        "'''\xC3\xBC''']\n",
        block);
    ASSERT_FALSE(fault) << fault->line << ":" << fault->column << ": " << fault->what;
    const std::string blanks(27, ' ');
    // Each title is one converted byte and 27 blanks, 28 in all and 112 for the four: é becomes
    // 82, α becomes E0, § becomes 15 and ü becomes 81, in hexadecimal.
    EXPECT_EQ(Slot(block, layout::kTitles.offset, layout::kTitles.length),
              "\x82" + blanks + "\xE0" + blanks + "\x15" + blanks + "\x81" + blanks);
}

TEST(MenuText, NoExportHoldsACodesCharacters) {
    Image block = DefaultBlock();
    // Codes of letters that nothing else in the text uses, as the records store them.
    const std::array<uint8_t, 3> codes = {'Q', 'J', 'Z'};
    for (int j = 0; j < security::kRecords; ++j) {
        std::array<uint8_t, security::kRecordBytes> record = security::InitialRecord(j);
        security::PutCodeCharacters(record, j, codes);
        // Each record is prepared with its own number j and stored in slot j, so every security
        // record in the block carries the code when the export runs.
        Put(block, layout::SecurityRecord(j).offset, std::string(record.begin(), record.end()));
    }
    for (int key = 0; key < layout::kKeys; ++key) {
        // Filling each step puts all keys into the export, so the search covers a text with a
        // table for each of them.
        for (int step = 0; step < layout::kSteps; ++step) PutStep(block, key, step, "ls");
    }
    const std::string text = ExportMenuText(block);
    for (const char c : {'Q', 'J', 'Z'}) EXPECT_EQ(text.find(c), std::string::npos) << c;
    for (int j = 0; j < security::kRecords; ++j) {
        // Looks for eight bytes of the record exactly as stored, from offset 20, in addition to
        // the plain letters searched for above.
        const std::string raw = Slot(block, layout::SecurityRecord(j).offset + 20, 8);
        EXPECT_EQ(text.find(raw), std::string::npos);
    }
}

TEST(MenuText, ABlockIsKnownByItsGapsWhateverItsMenu) {
    const Image full = FullMenuBlock();
    const auto bytes = [](const Image& image) { return std::string(image.begin(), image.end()); };
    EXPECT_TRUE(ReadsAsBlock(bytes(DefaultBlock())));
    EXPECT_TRUE(ReadsAsBlock(bytes(full)));
    // Without its first byte the content is one short and each gap is shifted by one position.
    EXPECT_FALSE(ReadsAsBlock(bytes(full).substr(1)));
    // Offset 30 is the first gap's first byte; the others lie two bytes before a key record half
    // and one byte before a security record. They sample different positions within a gap, early
    // and late in the block.
    for (const uint32_t gap :
         {30u, layout::KeyRecordHalf(54, 1).offset - 2, layout::SecurityRecord(9).offset - 1}) {
        SCOPED_TRACE(gap);
        std::string damaged = bytes(full);
        // Flips a single bit, the smallest possible damage, and works whatever value the gap byte
        // has.
        damaged[gap] = static_cast<char>(damaged[gap] ^ 0x01);
        EXPECT_FALSE(ReadsAsBlock(damaged));
    }
}

}  // namespace
}  // namespace fkmenu::store
