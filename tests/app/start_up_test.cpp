// Start-up and the command line: the start page, the secure start, the host's
// arguments turned into one command tail or a host option.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "pc/keys.h"
#include "support/menu_pc.h"

namespace fkmenu::testing {
namespace {

namespace keys = pc::keys;

TEST(CommandLine, StartPageAndSecureStart) {
    struct Case {
        std::string tail;
        int page;
        bool secure;
    };
    // clang-format off
    const Case cases[] = {
        { "",                     0, false },
        { "3",                    3, false },
        { "4S",                   4, true  },
        { "s",                    0, true  },  // taken upper-cased
        { "/CMD 2S",              2, true  },
        { "/cmd 2",               2, false },
        { "5",                    0, false },
        { "0",                    0, false },
        { "-1",                   0, false },
        { "/CMD",                 0, false },  // no blank after it: D is the last character
        { "/CMD 1234567890123S",  0, false },  // only 12 characters after the prefix count
        { "/CMD  3S",             3, true  },
        { "3 S",                  3, true  },
        { "S3",                   0, false },
        { "   2   ",              2, false },
        { "1 2",                  0, false },  // blanks between digits are passed over: 12
        { "2\rS",                 2, false },  // cut at the carriage return
        { std::string("1\0S", 3), 1, false },  // and at a NUL
        { "3" + std::string(130, ' ') + "S", 3, false },  // DOS passes 127 characters
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE("tail \"" + c.tail + "\"");
        const app::MenuCommand command = app::ReadCommandLine(c.tail);
        EXPECT_EQ(command.page, c.page);
        EXPECT_EQ(command.secureStart, c.secure);
    }
}

TEST(StartUp, CommandTailPicksThePageOrAsksForACode) {
    struct Case {
        const char* tail;
        bool asks;
        int page;  // when nothing is asked
        const char* title;
    };
    const Case cases[] = {
        {"", false, 1, "Primary Menu"},
        {"3", false, 3, "Control Menu"},
        {"/cmd 2", false, 2, "Alternate Menu"},
        {"-1", false, 1, "Primary Menu"},
        {"S3", false, 1, "Primary Menu"},
        {"4S", true, 0, ""},
        {"s", true, 0, ""},
        {"3 S", true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        MenuPc pc;
        ASSERT_EQ(pc.StartUp(c.tail), Ending::ScriptEnded);
        const bool prompting = pc.RowText(12, 29, 24) == "Please Enter Access Code";
        EXPECT_EQ(prompting, c.asks);
        if (c.asks) continue;
        EXPECT_EQ(pc.Menu().Shared().MenuPage, c.page);
        const int length = static_cast<int>(std::string(c.title).size());
        EXPECT_EQ(pc.RowText(2, 41 - length / 2, length), c.title);
    }
}

TEST(StartUp, SecureStartShowsTheMenuOnlyAfterAValidCode) {
    MenuPc pc;
    pc.host.Key(keys::kEscape);  // asks again
    ASSERT_EQ(pc.StartUp("4S"), Ending::ScriptEnded);
    EXPECT_EQ(pc.RowText(12, 29, 24), "Please Enter Access Code");

    MenuPc coded;
    coded.host.Key(keys::kEscape).Type("KV39");
    ASSERT_EQ(coded.StartUp("4S"), Ending::ScriptEnded);
    EXPECT_EQ(coded.Menu().Shared().MenuPage, 4);
    EXPECT_EQ(coded.RowText(2, 36, 10), "Shift Menu");
}

TEST(StartUp, ClearedBlockComesUpBlankAndRunsNothing) {
    MenuPc pc;
    pc.WriteField(store::layout::kClearFlag, 0, "X");
    pc.host.Key(keys::kEscape);
    ASSERT_EQ(pc.StartUp(), Ending::ScriptEnded);
    EXPECT_EQ(pc.RowText(2, 32, 18), "TITLE OF THIS MENU");
    EXPECT_EQ(pc.RowText(21, 21, 36), " Escape " + std::string(28, ' '));
    EXPECT_EQ(pc.BatchFile(), "") << "Escape has no steps any more";
}

}  // namespace
}  // namespace fkmenu::testing
