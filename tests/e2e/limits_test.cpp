// The real executable under the process's own limits: a file size limit (ulimit
// -f) that a save, an export, the run log or a key's batch file meets is told as
// such and leaves nothing half written, and a small stack (ulimit -s) carries the
// whole-menu options.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/menu_test.h"
#include "e2e/process.h"
#include "support/file_bytes.h"

namespace fkmenu::e2e {
namespace {

namespace fs = std::filesystem;

using EndToEndLimits = MenuTest;

constexpr std::string_view kSizeLimit = "the file size limit (ulimit -f) is too small";

// The copy's fkmenu with `arguments` under the shell's `limit` ("-f 0", "-s 128").
ProcessResult Limited(const MenuCopy& copy, const std::string& limit, const std::string& arguments,
                      std::vector<std::string> environment = {}) {
    std::vector<std::string> env = copy.Environment();
    env.insert(env.end(), environment.begin(), environment.end());
    return RunProcess(
        {"/bin/sh", "-c",
         "ulimit " + limit + " && exec '" + copy.Binary().string() + "' " + arguments},
        env);
}

// The copies a save writes beside the executable, and the new files an export
// writes beside its target, left behind.
std::vector<std::string> Leftovers(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename();
        if (name.rfind(".", 0) == 0) names.push_back(name);
    }
    return names;
}

TEST_F(EndToEndLimits, AFileSizeLimitIsToldAndTheMenuAndTheLogStayWhole) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    const fs::path text = copy.Dir() / "menu.toml";
    std::ofstream(text) << "format = 1\n[keys.F1]\ndescription = \"New\"\nsteps = [\"DIR\"]\n";
    const fs::path log = copy.Dir() / "run.log";
    // Whole records up to 900 bytes: the next one passes the limit of 1 KB half way.
    std::string earlier;
    for (int i = 0; i < 9; ++i)
        earlier += "{\"event\":\"earlier\",\"pad\":\"" + std::string(70, 'x') + "\"}\n";
    std::ofstream(log) << earlier;
    const std::string before = copy.ReadBinary();
    struct Case {
        const char* limit;
        bool withLog;
        bool logCut;  // the limit falls inside the log's next record
    };
    for (const Case& c :
         {Case{"-f 0", false, false}, Case{"-f 1", true, true}, Case{"-f 64", true, false}}) {
        SCOPED_TRACE(c.limit);
        std::vector<std::string> environment;
        if (c.withLog) environment.push_back("FKMENU_LOG=" + log.string());
        const std::string logBefore = testing::ReadFile(log);
        const ProcessResult result =
            Limited(copy, c.limit, "--import '" + text.string() + "'", environment);
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_NE(result.output.find("fkmenu: cannot write the menu into " +
                                     copy.Binary().string() + ": " + std::string(kSizeLimit)),
                  std::string::npos)
            << result.output;
        const std::string logProblem =
            "fkmenu: Run log " + log.string() + ": " + std::string(kSizeLimit) + "\n";
        EXPECT_EQ(result.output.find(logProblem) != std::string::npos, c.logCut) << result.output;
        if (c.logCut) {
            EXPECT_EQ(testing::ReadFile(log), logBefore) << "a record was left cut short";
        }
        EXPECT_EQ(testing::ReadFile(log).back(), '\n');
        EXPECT_TRUE(copy.ReadBinary() == before) << "the menu was changed";
        EXPECT_TRUE(Leftovers(copy.BinDir()).empty()) << Leftovers(copy.BinDir()).front();
    }
    {
        SCOPED_TRACE("--export into a file");
        const fs::path out = copy.Dir() / "out" / "menu.toml";
        fs::create_directory(out.parent_path());
        const ProcessResult result = Limited(copy, "-f 0", "--export '" + out.string() + "'");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output,
                  "fkmenu: cannot write " + out.string() + ": " + std::string(kSizeLimit) + "\n");
        EXPECT_TRUE(fs::is_empty(out.parent_path()));
    }
}

// The dialog says why a save did not go in, and the menu goes on; a key whose batch
// file the limit stops says so on one row.
TEST_F(EndToEndLimits, TheMenuUnderAFileSizeLimitSaysWhyAndGoesOn) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    const std::string before = copy.ReadBinary();
    auto terminal = StartMenu("ulimit -f 0; exec fkmenu");
    ASSERT_TRUE(WaitForPage(*terminal, "Primary Menu"));
    terminal->Keys({"Tab"});
    ASSERT_TRUE(WaitForText(*terminal, "Please Enter Access Code"));
    terminal->Type("x");
    ASSERT_TRUE(WaitForText(*terminal, "Primary Menu"));
    terminal->Keys({"Alt-c"});
    ASSERT_TRUE(TypeIntoField(*terminal, "Lost", 2, 28));
    terminal->Keys({"Enter"});
    ASSERT_TRUE(WaitForText(*terminal, "Changes are not kept: " + std::string(kSizeLimit)));
    terminal->Keys({"Tab"});
    ASSERT_TRUE(WaitForText(*terminal, "Escape"));
    terminal->Keys({"Escape"});
    const std::string notice = "Key not run: C:\\TEMP.BAT: " + std::string(kSizeLimit);
    Screen screen;
    ASSERT_TRUE(terminal->WaitFor(
        [&](const Screen& s) { return s.Row(25).find(notice) != std::string::npos; }, screen))
        << screen.Dump();
    EXPECT_TRUE(copy.ReadBinary() == before) << "the menu was changed";
    EXPECT_TRUE(Leftovers(copy.BinDir()).empty());
    // Still running: it turns the page.
    terminal->Keys({"PgUp"});
    EXPECT_TRUE(WaitForPage(*terminal, "Alternate Menu"));
}

TEST_F(EndToEndLimits, TheWholeMenuOptionsWorkOnASmallStack) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's frames are many times larger than the program's own";
#endif
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    const fs::path text = copy.Dir() / "menu.toml";
    std::ofstream(text) << "format = 1\n[keys.F1]\ndescription = \"Small\"\nsteps = [\"DIR\"]\n";
    const fs::path other = copy.Dir() / "other";
    fs::copy_file(copy.Binary(), other);
    for (const char* stack : {"-s 128", "-s 64"}) {
        SCOPED_TRACE(stack);
        for (const std::string& arguments :
             {"--import '" + text.string() + "'", std::string("--export"),
              "--import-from '" + other.string() + "'", std::string("--reset")}) {
            SCOPED_TRACE(arguments);
            const ProcessResult result = Limited(copy, stack, arguments);
            EXPECT_EQ(result.status, 0) << result.output;
        }
    }
}

}  // namespace
}  // namespace fkmenu::e2e
