// The menu as text with the real executable: --export and --import of a full menu,
// bad files and inputs refused, warnings of what a text leaves blank.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "e2e/menu_test.h"
#include "e2e/process.h"
#include "store/block_layout.h"
#include "store/security_records.h"
#include "support/file_bytes.h"
#include "support/full_menu.h"

#include "e2e/menu_text_support.h"

namespace fkmenu::e2e {
namespace {

using namespace menu_text;

// The full block is written straight into the first executable, so the starting bytes owe nothing
// to --import. The text exported from it then goes into two fresh copies, once from a file and
// once from standard input.
TEST_F(EndToEndMenuText, AFullMenuGoesThroughTextIntoAFreshCopyByteForByte) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    std::string why;
    const std::optional<uint32_t> base = copy.MenuDataBase(why);
    ASSERT_TRUE(base) << why;
    const std::string full = Bytes(testing::FullMenuBlock());
    // PutBlock opens the file to read and write, which keeps the rest of the executable in place.
    // The comparison with `full` in the fresh copy also catches a write here that did not land,
    // since some other menu would then have travelled.
    PutBlock(copy.Binary(), *base, full);
    const ProcessResult exported = Fkmenu(copy, {"--export"});
    ASSERT_EQ(exported.status, 0) << exported.output;
    const fs::path text = copy.Dir() / "menu.toml";
    testing::WriteFile(text, exported.output);

    MenuCopy fresh;
    ASSERT_TRUE(fresh.Error().empty()) << fresh.Error();
    const ProcessResult imported = Fkmenu(fresh, {"--import", text.string()});
    ASSERT_EQ(imported.status, 0) << imported.output;
    // The output would also hold warnings, so an empty one says that a full menu triggers none of
    // those the last two tests look for.
    EXPECT_EQ(imported.output, "");
    const std::optional<uint32_t> freshBase = fresh.MenuDataBase(why);
    ASSERT_TRUE(freshBase) << why;
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole binary blocks, as
    // EXPECT_EQ would.
    EXPECT_TRUE(BlockOf(fresh.Binary(), *freshBase) == full);
    EXPECT_EQ(Fkmenu(fresh, {"--export"}).output, exported.output);

    // To a file: written whole, only for its owner, the same text.
    const fs::path written = fresh.Dir() / "written.toml";
    // The file exists beforehand, so the checks below cover a replacement: both the text and the
    // mode found afterwards must be the export's, not the older file's.
    testing::WriteFile(written, "an older file");
    ASSERT_EQ(Fkmenu(fresh, {"--export", written.string()}).status, 0);
    EXPECT_EQ(testing::ReadFile(written), exported.output);
    // The mask leaves out the set-user-ID, set-group-ID and sticky bits; the nine permission bits
    // must be exactly 0600.
    EXPECT_EQ(fs::status(written).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // From standard input.
    MenuCopy third;
    ASSERT_TRUE(third.Error().empty()) << third.Error();
    // A shell is needed for the redirection, and it looks up the bare name fkmenu through the
    // third copy's environment. The export below runs that copy by its full path, which shows that
    // the import reached the right executable. The single quotes hold as long as the path itself
    // contains none.
    const ProcessResult piped = RunProcess(
        {"/bin/sh", "-c", "fkmenu --import - < '" + text.string() + "'"}, third.Environment());
    ASSERT_EQ(piped.status, 0) << piped.output;
    EXPECT_EQ(Fkmenu(third, {"--export"}).output, exported.output);
}

TEST_F(EndToEndMenuText, BadFilesAreRefusedWhereTheyGoWrongAndChangeNothing) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    struct Case {
        const char* name;
        std::string text;
        std::string message;  // after "FILE:"
    };
    // Positions are line:column, counted from 1, and point at the offending item. In the case of
    // 13 steps the first string stands at column 10; nine strings of four characters with their
    // commas reach column 45, three of five reach column 60, so the thirteenth begins at 61. The
    // lengths 29 and 41 and the 13 steps are each one past their limit, so a limit moved by one
    // shows here. "key twice" also fixes that the case of a key name does not matter.
    const Case cases[] = {
        {"empty file", "", "1:1: format = 1 is missing: the file must say which format it is in"},
        {"format 2", "format = 2\n", "1:10: format 2 is not known: this fkmenu reads format 1"},
        {"syntax", "format = 1\n[keys.F1\n", "2:9: Error while parsing table header: expected ']'"},
        {"unknown key", "format = 1\n[keys.F13]\n", "2:7: unknown key \"F13\""},
        {"description on an arrow", "format = 1\n[keys.Down]\ndescription = \"d\"\n",
         "3:1: Down is an arrow key: the arrows have no description"},
        {"title too long", "format = 1\ntitles = [\"" + std::string(29, 't') + "\"]\n",
         "2:11: a title has at most 28 characters, this one 29"},
        {"description too long",
         "format = 1\n[keys.F1]\ndescription = \"" + std::string(29, 'd') + "\"\n",
         "3:15: a description has at most 28 characters, this one 29"},
        {"step too long", "format = 1\n[keys.F1]\nsteps = [\"" + std::string(41, 's') + "\"]\n",
         "3:10: a step has at most 40 characters, this one 41"},
        {"13 steps",
         "format = 1\n[keys.F1]\nsteps = [\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\","
         "\"10\",\"11\",\"12\",\"13\"]\n",
         "3:61: a key has at most 12 steps"},
        {"wrong type", "format = 1\n[keys.F1]\nsteps = [42]\n",
         "3:10: a step must be a string in double quotes"},
        {"key twice", "format = 1\n[keys.F1]\n[keys.f1]\n", "3:7: key F1 is given twice"},
        {"no code page 437 form", "format = 1\ntitles = [\"\xE2\x82\xAC\"]\n",
         "2:11: \"\xE2\x82\xAC\" (U+20AC) has no code page 437 form"},
        // The parser reads on over the bracket and the quote as part of the number; the
        // character after them took it to a point it assumes is never reached.
        {"beyond ASCII after a quote that opens no string", "t=1[\"\xD1\x9B",
         "1:4: Error while parsing decimal integer: expected digit, saw '['"},
    };
    // The whole executable is compared, not just its menu block. It is read once, so a change made
    // by one case also fails the cases after it.
    const std::string before = copy.ReadBinary();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = copy.Dir() / "bad.toml";
        testing::WriteFile(file, c.text);
        const ProcessResult result = Fkmenu(copy, {"--import", file.string()});
        EXPECT_EQ(result.status, 2);
        const std::string expected = file.string() + ":" + c.message;
        // Only the beginning is compared, so a message may go on after the expected part. When the
        // output is shorter, substr returns what there is and the comparison fails without
        // throwing.
        EXPECT_EQ(result.output.substr(0, expected.size()), expected) << result.output;
        // Exactly one newline means one line of message, even where the parser's own wording is
        // passed on.
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
        EXPECT_TRUE(copy.ReadBinary() == before) << "the executable was changed";
    }
    // A file that cannot be opened has no position to report, so the message has the system's
    // error text after the name instead of line:column.
    const ProcessResult missing = Fkmenu(copy, {"--import", (copy.Dir() / "none.toml").string()});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.output.find("none.toml: No such file"), std::string::npos) << missing.output;
    EXPECT_TRUE(copy.ReadBinary() == before);
}

// Inputs no menu comes near, that never end or that would block are refused in one line,
// unread: a menu text is read up to 1 MiB, an executable up to 256 MiB, and
// --import-from takes a regular file only (a pipe without a writer would block it).
TEST_F(EndToEndMenuText, EndlessHugeOrBlockingInputsAreRefusedInOneLine) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    const fs::path fifo = copy.Dir() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path sparse = copy.Dir() / "sparse";
    testing::WriteFile(sparse, "");
    // The type off_t before the shift keeps it out of int, which 20 << 30 = 21,474,836,480 would
    // overflow. The length lies beyond both limits, 1 MiB and 256 MiB, yet takes up almost no disk
    // space. truncate does not create a file, so the empty one must be written first.
    if (truncate(sparse.c_str(), off_t{20} << 30) != 0) {
        // The skip leaves the test at once, so the cases that do not use the sparse file are not
        // run either.
        GTEST_SKIP() << "the file system here holds no sparse file of 20 GB";
    }
    const std::string fkmenu = "'" + copy.Binary().string() + "'";
    const std::string fifoName = "'" + fifo.string() + "'";
    const std::string sparseName = "'" + sparse.string() + "'";
    struct Case {
        std::string command;
        std::string message;
    };
    // /dev/zero gets a different answer from each option: --import accepts a device and stops at
    // the size limit, while --import-from refuses it for its type. The sparse file is a regular
    // one, so there it gets as far as the size check.
    const Case cases[] = {
        {fkmenu + " --import - < /dev/zero", "cannot read <stdin>: it holds more than 1 MiB"},
        {fkmenu + " --import /dev/zero", "cannot read /dev/zero: it holds more than 1 MiB"},
        {fkmenu + " --import " + sparseName,
         "cannot read " + sparse.string() + ": it holds more than 1 MiB"},
        {fkmenu + " --import-from /dev/zero", "cannot read /dev/zero: it is not a regular file"},
        {fkmenu + " --import-from " + fifoName,
         "cannot read " + fifo.string() + ": it is not a regular file"},
        {fkmenu + " --import-from " + sparseName,
         "cannot read " + sparse.string() + ": it holds more than 256 MiB"},
    };
    const std::string before = copy.ReadBinary();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const ProcessResult result = RunProcess({"/bin/sh", "-c", c.command}, copy.Environment());
        EXPECT_EQ(result.status, 2);
        // Comparing the whole output, newline included, leaves no room for a second line.
        EXPECT_EQ(result.output, "fkmenu: " + c.message + "\n");
    }
    EXPECT_TRUE(copy.ReadBinary() == before) << "the executable was changed";
}

// Memory that runs out on an option's way ends it with one line and status 1, not on an
// uncaught exception: a menu text of 1 MiB whose 340,000 empty arrays take some 30 MB to
// parse, under an address-space limit of 16 MiB. Under the same limit, --import-from
// carries the menu of an unstripped build (21 MB in a release build): it reads the
// donor's program headers and its loaded parts a window at a time, not the whole file.
TEST_F(EndToEndMenuText, AnOptionThatRunsOutOfMemorySaysSoInOneLine) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit";
#endif
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    const fs::path large = copy.Dir() / "large.toml";
    std::string arrays = "a = [";
    // Three characters for each of 340,000 arrays, with the nine around them, make 1,020,009
    // bytes. That stays below the 1,048,576 of 1 MiB, so the text is not refused for its size and
    // the parser is reached; a larger count could turn this into a test of the size limit.
    for (int i = 0; i < 340000; ++i) arrays += "[],";
    testing::WriteFile(large, arrays + "[]]\n");
    const fs::path donor = copy.Dir() / "donor";
    fs::copy_file(BinaryUnderTest(), donor);
    const fs::path text = copy.Dir() / "carried.toml";
    testing::WriteFile(text,
                       "format = 1\ntitles = [\"Carried Title\"]\n"
                       "[keys.Escape]\nsteps = [\"exit\"]\n");
    // The donor imports the text into itself, without the memory limit. The title "Carried Title"
    // therefore exists only in the donor until --import-from brings it over.
    ASSERT_EQ(RunProcess({donor.string(), "--import", text.string()}, copy.Environment()).status,
              0);
    struct Case {
        std::string arguments;
        int status;
        std::string output;
    };
    // Running out of memory ends with status 1, unlike the status 2 of a refused input. The
    // carried menu prints nothing, although the donor's text gave just one title.
    const Case cases[] = {
        {"--import '" + large.string() + "'", 1, "fkmenu: --import: not enough memory\n"},
        {"--import-from '" + donor.string() + "'", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // ulimit -v counts in KiB, so 16384 is 16 MiB. The limit holds for this shell and passes
        // through exec to fkmenu, which takes the shell's place, so the status and output are its
        // own. With && the program does not start if the limit cannot be set.
        const ProcessResult result =
            RunProcess({"/bin/sh", "-c",
                        "ulimit -v 16384 && exec '" + copy.Binary().string() + "' " + c.arguments},
                       copy.Environment());
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output, c.output);
    }
    // Status 0 and no output would also fit an option that did nothing; the title shows that the
    // menu arrived. This export runs without the limit.
    EXPECT_NE(Fkmenu(copy, {"--export"}).output.find("Carried Title"), std::string::npos);
}

// A key with a description but no steps cannot be run, yet such a menu is accepted: the status is
// 0 and the export shows it was written.
TEST_F(EndToEndMenuText, AMenuLeftWithoutARunnableKeyIsWrittenWithAWarning) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    const fs::path file = copy.Dir() / "stuck.toml";
    testing::WriteFile(file, "format = 1\n[keys.F1]\ndescription = \"nothing\"\n");
    const ProcessResult result = Fkmenu(copy, {"--import", file.string()});
    EXPECT_EQ(result.status, 0);
    // The text has no titles either, which brings a warning of its own, so this one is searched
    // for within the output.
    EXPECT_NE(result.output.find("warning: no key has a first step, so the menu cannot be left "
                                 "from the keyboard"),
              std::string::npos)
        << result.output;
    EXPECT_NE(Fkmenu(copy, {"--export"}).output.find("description = \"nothing\""),
              std::string::npos);
}

TEST_F(EndToEndMenuText, TitlesTheTextLeavesOutAreBlankedWithAWarning) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    struct Case {
        const char* name;
        std::string titles;
        std::string warning;
    };
    // An empty string counts as a title given: "four" leaves page 4 blank just as "three" does,
    // but without a warning.
    const Case cases[] = {
        {"none", "", "fkmenu: warning: the text has no titles, so all the page titles are blank\n"},
        {"two", "titles = [\"One\", \"Two\"]\n",
         "fkmenu: warning: the text gives no title for pages 3 and 4, so their titles are blank\n"},
        {"three", "titles = [\"One\", \"Two\", \"Three\"]\n",
         "fkmenu: warning: the text gives no title for page 4, so its title is blank\n"},
        {"four", "titles = [\"One\", \"Two\", \"Three\", \"\"]\n", ""},
    };
    const fs::path file = copy.Dir() / "titles.toml";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The step on F1 keeps away the warning about a menu without a runnable key, so the output
        // can be compared whole.
        testing::WriteFile(file, "format = 1\n" + c.titles + "[keys.F1]\nsteps = [\"ls\"]\n");
        const ProcessResult result = Fkmenu(copy, {"--import", file.string()});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, c.warning);
    }
    // The copy now holds the menu of the last case, so "four" must stay last. The export writes
    // the empty fourth title out, and its text therefore imports again without a warning about
    // titles.
    EXPECT_NE(
        Fkmenu(copy, {"--export"}).output.find("titles = [\"One\", \"Two\", \"Three\", \"\"]"),
        std::string::npos);
}

}  // namespace
}  // namespace fkmenu::e2e
