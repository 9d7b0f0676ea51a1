// Running a key: the batch file's bytes, the executable's stamp, the keystrokes
// left for the command interpreter; a key with nothing to run; and a batch file
// that cannot be written, which runs nothing and says why.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/dos_files.h"
#include "pc/keys.h"
#include "support/golden_screen.h"
#include "support/menu_pc.h"

namespace fkmenu::testing {
namespace {

namespace keys = pc::keys;

// DOS packs the hour from bit 11 and the minute from bit 5, with seconds in steps of two below
// that. In the date, the year counts from 1980 in the bits from 9 up, the month starts at bit 5
// and the day is at the bottom.
constexpr uint16_t kStampTime = 3 * 2048 + 33 * 32;     // 03:33:00
constexpr uint16_t kStampDate = 11 * 512 + 5 * 32 + 5;  // 5 May 1991

struct Stamp {
    uint16_t time = 0;
    uint16_t date = 0;
    bool operator==(const Stamp&) const = default;
};

// The stamp is read through the machine's own DOS file calls, from an open handle, with the time
// in the first result and the date in the second. A file that cannot be opened gives zeros, which
// never equal the stamp expected after a run.
Stamp StampOf(MenuPc& pc) {
    pc::DosFiles& files = pc.machine->Files();
    const pc::DosResult opened = files.Open(pc.programFile.string(), pc::AccessMode::Read);
    if (opened.Failed()) return {};
    const pc::DosResult stamp = files.GetFileTime(opened.value);
    files.Close(opened.value);
    return {stamp.value, stamp.value2};
}

std::string Blanks(int n) {
    return std::string(static_cast<size_t>(n), ' ');
}

// The batch file is 555 bytes long whatever the steps are. DIR and VER make 15 bytes of header, 10
// of steps, a blank and the end-of-file byte 1Ah, 27 in all, and 528 blanks fill the rest.
TEST(RunKey, WritesTheBatchFileStampsAndLeavesTheCommand) {
    // Despite the name this is 39 characters; the digit appended below is the fortieth. A 9 in
    // that column brings up no prompt and is written as part of the command.
    const std::string forty(39, 'A');
    struct Case {
        const char* what;
        std::vector<std::string> steps;
        std::string batch;
    };
    const Case cases[] = {
        {"DIR and VER", {"DIR", "VER"}, "ECHO OFF\r\nCLS\r\nDIR\r\nVER\r\n \x1A" + Blanks(528)},
        {"a blank step 3 ends the steps",
         {"ONE", "TWO", "", "FOUR"},
         "ECHO OFF\r\nCLS\r\nONE\r\nTWO\r\n \x1A" + Blanks(528)},
        {"blanks inside a step stay",
         {"  cd   /tmp  ", "echo  a"},
         "ECHO OFF\r\nCLS\r\ncd   /tmp\r\necho  a\r\n \x1A" + Blanks(518)},
        {"twelve 40-character steps fill the file to byte 520",
         std::vector<std::string>(12, forty + "9"),
         "ECHO OFF\r\nCLS\r\n" +
             [&] {
                 // Twelve lines of 42 bytes make 504, which with the header gives 519. The blank
                 // is byte 520 and 1Ah byte 521, leaving 34 blanks.
                 std::string lines;
                 for (int i = 0; i < 12; ++i) lines += forty + "9\r\n";
                 return lines;
             }() +
             " \x1A" + Blanks(34)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuPc pc;
        // Key number 0 is F1 on page 1. The steps must be written before StartUp, which reads the
        // program file.
        pc.SetSteps(0, c.steps);
        pc.host.Key(keys::FunctionKey(1));
        ASSERT_EQ(pc.StartUp(), Ending::ProgramEnded);
        EXPECT_EQ(pc.exitCode, 0);
        const std::string batch = pc.BatchFile();
        EXPECT_EQ(batch.size(), 555u);
        EXPECT_EQ(batch, c.batch);
        // The waiting keystrokes start TEMP.BAT once the program has returned to DOS; the carriage
        // return enters the command.
        EXPECT_EQ(pc.TypeAhead(), "C:\\TEMP\r");
        // The stamp goes on the program file, not on the batch file.
        EXPECT_EQ(StampOf(pc), (Stamp{kStampTime, kStampDate}));
        // Bit 5 of the cursor's start line hides the cursor, so it must be clear on exit.
        EXPECT_EQ(pc.machine->ActiveCursor().startLine & 0x20, 0) << "the cursor is on";
    }
}

TEST(RunKey, ProtectedStepsAskBeforeAnythingIsWritten) {
    // With 39 characters here, the digit added in each case falls in column 40, where a protection
    // level is looked for.
    const std::string body = "ECHO " + std::string(34, 'p');  // 39 characters
    struct Case {
        const char* what;
        std::vector<std::string> steps;
        std::vector<pc::KeyWord> typed;  // at the prompts (blank codes: level 3)
        std::string lines;               // the steps in the batch file; none: not run
    };
    const Case cases[] = {
        {"written without its level digit", {body + "2"}, {keys::Character('x')}, body + "\r\n"},
        {"a protected step after a blank step still asks",
         {"DIR", "", body + "1"},
         {keys::Character('x')},
         "DIR\r\n"},
        {"escape at its prompt runs nothing", {"DIR", "", body + "1"}, {keys::kEscape}, ""},
        {"a 4 in the last column is part of the command", {body + "4"}, {}, body + "4\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuPc pc;
        pc.SetSteps(0, c.steps);
        pc.host.Key(keys::FunctionKey(1));
        // The prompt answers follow F1 in the queue, so each is read by the prompt that the key
        // brings up.
        for (const pc::KeyWord key : c.typed) pc.host.Key(key);
        const Ending ending = pc.StartUp();
        // A prompt that never appeared would leave its key unread. One too many would run the
        // script dry and change the ending.
        EXPECT_TRUE(pc.host.ScriptDone()) << "every prompt was shown";
        if (c.lines.empty()) {
            EXPECT_EQ(ending, Ending::ScriptEnded);
            EXPECT_EQ(pc.BatchFile(), "");
            EXPECT_EQ(pc.RowText(4, 21, 8), "     F1 ") << "the menu is back";
            continue;
        }
        ASSERT_EQ(ending, Ending::ProgramEnded);
        const std::string head = "ECHO OFF\r\nCLS\r\n" + c.lines + " \x1A";
        // Only the start is compared, but it includes the 1Ah, so an extra step before the end
        // would still fail.
        EXPECT_EQ(pc.BatchFile().substr(0, head.size()), head);
    }
}

TEST(RunKey, StartUpRemovesTheBatchFileOfTheLastRun) {
    MenuPc pc;
    std::filesystem::path batch = pc.driveC / "TEMP.BAT";
    { std::ofstream(batch) << "ECHO OFF\r\nDEL *.*\r\n"; }
    // No key is pressed, so the old file can only have been removed by start-up itself.
    ASSERT_EQ(pc.StartUp(), Ending::ScriptEnded);
    EXPECT_FALSE(std::filesystem::exists(batch));
}

TEST(RunKey, BlankFirstStepOnlyRedrawsTheMenu) {
    MenuPc pc;
    app::System& menu = pc.Menu();
    menu.Shared().MenuPage = 2;
    menu.Screen().DrawFrame();
    menu.Screen().RedrawPage();
    // The two marks sit on the frame and in the table area, so both vanish only if the frame and
    // the page are drawn again.
    pc.PutCell(1, 1, {'#', 0x07});
    pc.PutCell(3, 21, {'#', 0x07});
    menu.Shared().KeySteps = {};
    menu.Shared().KeySteps[2] = "DIR";  // after a blank step 1 it does not count
    ASSERT_EQ(pc.Run([&] { EXPECT_EQ(menu.Runner().RunKey(), app::MenuOutcome::Back); }),
              Ending::Returned);
    EXPECT_EQ(pc.CellAt(1, 1), (pc::Cell{0xC1, 0xCF}));
    EXPECT_EQ(pc.CellAt(3, 21), (pc::Cell{' ', 0xBE}));
    EXPECT_EQ(pc.RowText(4, 21, 10), "   Alt-F1 ");
    // RedrawPage above adds no zoom frames, so these seven come from RunKey alone.
    EXPECT_EQ(pc.zoomFrames.size(), 7u) << "the page comes back with its zoom";
    EXPECT_EQ(pc.BatchFile(), "");
    EXPECT_EQ(pc.TypeAhead(), "");
}

TEST(RunKey, BatchFileThatCannotBeWrittenRunsNothing) {
    struct Case {
        const char* what;
        void (*fault)(MenuPc&);
        std::string reason;
        bool staysInPlace = false;  // what stands under the name is not the program's to remove
    };
    const Case cases[] = {
        {"no drive C: directory", [](MenuPc& pc) { std::filesystem::remove(pc.driveC); },
         "path not found"},
        {"a full disk", [](MenuPc& pc) { pc.files.Faults().shortWrites = 1; }, "the disk is full"},
        {"a read-only medium", [](MenuPc& pc) { pc.files.Faults().readOnlyMedia = 2; },
         "the disk is write-protected"},
        {"a directory in its place",
         [](MenuPc& pc) { std::filesystem::create_directory(pc.driveC / "TEMP.BAT"); },
         "not a regular file", true},
        {"a FIFO in its place",
         [](MenuPc& pc) { ASSERT_EQ(::mkfifo((pc.driveC / "TEMP.BAT").c_str(), 0600), 0); },
         "not a regular file", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuPc pc;
        app::System& menu = pc.Menu();
        menu.Shared().ProgramFile = pc.programFile.string();
        menu.Shared().MenuPage = 1;
        menu.Shared().KeySteps[1] = "DIR";
        const Stamp before = StampOf(pc);
        c.fault(pc);
        ASSERT_EQ(pc.Run([&] { EXPECT_EQ(menu.Runner().RunKey(), app::MenuOutcome::Back); }),
                  Ending::Returned);
        const std::string message = "Key not run: C:\\TEMP.BAT: " + c.reason;
        const int column = 41 - static_cast<int>(message.size()) / 2;
        EXPECT_EQ(pc.RowText(25), Blanks(column - 1) + message +
                                      Blanks(80 - column + 1 - static_cast<int>(message.size())));
        // The menu is back as drawn, the notice on row 25 across the whole row.
        MenuPc drawn;
        drawn.Menu().Shared().MenuPage = 1;
        drawn.Menu().Screen().DrawFrame();
        drawn.Menu().Screen().DrawPage();
        for (int col = 1; col <= 80; ++col) {
            const int at = col - column;
            const bool inMessage = at >= 0 && at < static_cast<int>(message.size());
            drawn.PutCell(
                25, col,
                {static_cast<uint8_t>(inMessage ? message[static_cast<size_t>(at)] : ' '), 0x4F});
        }
        EXPECT_TRUE(SameScreen(pc.Shot(), drawn.Shot()));
        EXPECT_EQ(pc.TypeAhead(), "");
        EXPECT_EQ(StampOf(pc), before);
        EXPECT_EQ(std::filesystem::exists(pc.driveC / "TEMP.BAT"), c.staysInPlace);
    }
}

TEST(RunKey, MessageStaysUntilTheFrameIsDrawnAgain) {
    MenuPc pc;
    pc.SetSteps(0, {"DIR"});
    pc.host.Key(keys::FunctionKey(1)).Key(keys::kPgUp);
    std::filesystem::remove(pc.driveC);
    ASSERT_EQ(pc.StartUp(), Ending::ScriptEnded);
    EXPECT_NE(pc.RowText(25).find("Key not run: C:\\TEMP.BAT: path not found"), std::string::npos)
        << "a page turn keeps it";

    MenuPc again;
    again.SetSteps(0, {"DIR"});
    again.host.Key(keys::FunctionKey(1)).Key(keys::FunctionKey(2));  // F2 has no steps
    std::filesystem::remove(again.driveC);
    ASSERT_EQ(again.StartUp(), Ending::ScriptEnded);
    EXPECT_EQ(again.CellAt(25, 1), (pc::Cell{0xC1, 0xCF})) << "the frame is back";
    EXPECT_EQ(again.RowText(25).find("Key not run"), std::string::npos);
}

}  // namespace
}  // namespace fkmenu::testing
