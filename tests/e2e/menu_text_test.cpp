// The menu as text and carried between executables, with the real executable:
// --export and --import of a full menu, bad files refused, a copy its user may
// not write, --import-from a stripped copy and from a build whose block lies
// elsewhere, --reset.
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

namespace fkmenu::e2e {
namespace {

namespace fs = std::filesystem;
namespace layout = store::layout;

using EndToEndMenuText = MenuTest;

constexpr int kTitleFieldColumn = 28;
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

std::string Bytes(const layout::Image& image) {
    return {image.begin(), image.end()};
}

std::string BlockOf(const fs::path& file, size_t base) {
    return testing::ReadFile(file).substr(base, layout::kBlockBytes);
}

void PutBlock(const fs::path& file, size_t base, const std::string& block) {
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(base));
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// The block's offset in `file`, found by its titles field, which must be there once.
std::optional<size_t> BlockByTitles(const fs::path& file, const std::string& titles) {
    const std::string bytes = testing::ReadFile(file);
    const size_t at = bytes.find(titles);
    if (at == std::string::npos || bytes.find(titles, at + 1) != std::string::npos) {
        return std::nullopt;
    }
    return at - layout::kTitles.offset;
}

// The ten security records of a block, holding the three codes (up to 10 characters).
std::string SecurityRecords(const std::array<std::string, 3>& codes) {
    std::string records;
    for (int j = 0; j < store::security::kRecords; ++j) {
        auto record = store::security::InitialRecord(j);
        std::array<uint8_t, 3> characters{};
        for (size_t k = 0; k < 3; ++k) {
            const std::string& code = codes[k];
            characters[k] = static_cast<size_t>(j) < code.size()
                                ? static_cast<uint8_t>(code[static_cast<size_t>(j)])
                                : uint8_t{' '};
        }
        store::security::PutCodeCharacters(record, j, characters);
        if (j > 0) records += std::string(4, '\0');  // the gaps are not compared here
        records.append(record.begin(), record.end());
    }
    return records;
}

// The flags of a process's open file `fd`, as /proc tells them; nullopt when it
// cannot be read.
std::optional<unsigned long> OpenFlags(pid_t pid, int fd) {
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
    std::string key;
    std::string value;
    while (info >> key >> value) {
        if (key == "flags:") return std::stoul(value, nullptr, 8);
    }
    return std::nullopt;
}

// Whether a process other than this one holds `file` open through the program's
// file services, as a save does while it waits for the lock: unlike the reads of
// the block before a save, those opens carry O_NONBLOCK (a FIFO put under the
// name cannot hang them).
bool OpenedToSaveElsewhere(const fs::path& file) {
    std::error_code ec;
    const fs::directory_iterator end;
    for (fs::directory_iterator process("/proc", ec); !ec && process != end;
         process.increment(ec)) {
        const std::string name = process->path().filename();
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const pid_t pid = std::stoi(name);
        if (pid == getpid()) continue;
        std::error_code fdError;
        for (fs::directory_iterator fd(process->path() / "fd", fdError); !fdError && fd != end;
             fd.increment(fdError)) {
            std::error_code linkError;
            if (fs::read_symlink(fd->path(), linkError) != file || linkError) continue;
            const auto flags = OpenFlags(pid, std::stoi(fd->path().filename()));
            if (flags && (*flags & O_NONBLOCK) != 0) return true;
        }
    }
    return false;
}

// The copy's fkmenu with `arguments`, in the copy's environment.
ProcessResult Fkmenu(const MenuCopy& copy, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), copy.Binary().string());
    return RunProcess(arguments, copy.Environment());
}

TEST_F(EndToEndMenuText, AFullMenuGoesThroughTextIntoAFreshCopyByteForByte) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    std::string why;
    const std::optional<uint32_t> base = copy.MenuDataBase(why);
    ASSERT_TRUE(base) << why;
    const std::string full = Bytes(testing::FullMenuBlock());
    PutBlock(copy.Binary(), *base, full);
    const ProcessResult exported = Fkmenu(copy, {"--export"});
    ASSERT_EQ(exported.status, 0) << exported.output;
    const fs::path text = copy.Dir() / "menu.toml";
    testing::WriteFile(text, exported.output);

    MenuCopy fresh;
    ASSERT_TRUE(fresh.Error().empty()) << fresh.Error();
    const ProcessResult imported = Fkmenu(fresh, {"--import", text.string()});
    ASSERT_EQ(imported.status, 0) << imported.output;
    EXPECT_EQ(imported.output, "");
    const std::optional<uint32_t> freshBase = fresh.MenuDataBase(why);
    ASSERT_TRUE(freshBase) << why;
    EXPECT_TRUE(BlockOf(fresh.Binary(), *freshBase) == full);
    EXPECT_EQ(Fkmenu(fresh, {"--export"}).output, exported.output);

    // To a file: written whole, only for its owner, the same text.
    const fs::path written = fresh.Dir() / "written.toml";
    testing::WriteFile(written, "an older file");
    ASSERT_EQ(Fkmenu(fresh, {"--export", written.string()}).status, 0);
    EXPECT_EQ(testing::ReadFile(written), exported.output);
    EXPECT_EQ(fs::status(written).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // From standard input.
    MenuCopy third;
    ASSERT_TRUE(third.Error().empty()) << third.Error();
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
    const std::string before = copy.ReadBinary();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = copy.Dir() / "bad.toml";
        testing::WriteFile(file, c.text);
        const ProcessResult result = Fkmenu(copy, {"--import", file.string()});
        EXPECT_EQ(result.status, 2);
        const std::string expected = file.string() + ":" + c.message;
        EXPECT_EQ(result.output.substr(0, expected.size()), expected) << result.output;
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
        EXPECT_TRUE(copy.ReadBinary() == before) << "the executable was changed";
    }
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
    if (truncate(sparse.c_str(), off_t{20} << 30) != 0) {
        GTEST_SKIP() << "the file system here holds no sparse file of 20 GB";
    }
    const std::string fkmenu = "'" + copy.Binary().string() + "'";
    const std::string fifoName = "'" + fifo.string() + "'";
    const std::string sparseName = "'" + sparse.string() + "'";
    struct Case {
        std::string command;
        std::string message;
    };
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
    for (int i = 0; i < 340000; ++i) arrays += "[],";
    testing::WriteFile(large, arrays + "[]]\n");
    const fs::path donor = copy.Dir() / "donor";
    fs::copy_file(BinaryUnderTest(), donor);
    const fs::path text = copy.Dir() / "carried.toml";
    testing::WriteFile(text,
                       "format = 1\ntitles = [\"Carried Title\"]\n"
                       "[keys.Escape]\nsteps = [\"exit\"]\n");
    ASSERT_EQ(RunProcess({donor.string(), "--import", text.string()}, copy.Environment()).status,
              0);
    struct Case {
        std::string arguments;
        int status;
        std::string output;
    };
    const Case cases[] = {
        {"--import '" + large.string() + "'", 1, "fkmenu: --import: not enough memory\n"},
        {"--import-from '" + donor.string() + "'", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ProcessResult result =
            RunProcess({"/bin/sh", "-c",
                        "ulimit -v 16384 && exec '" + copy.Binary().string() + "' " + c.arguments},
                       copy.Environment());
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output, c.output);
    }
    EXPECT_NE(Fkmenu(copy, {"--export"}).output.find("Carried Title"), std::string::npos);
}

TEST_F(EndToEndMenuText, AMenuLeftWithoutARunnableKeyIsWrittenWithAWarning) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    const fs::path file = copy.Dir() / "stuck.toml";
    testing::WriteFile(file, "format = 1\n[keys.F1]\ndescription = \"nothing\"\n");
    const ProcessResult result = Fkmenu(copy, {"--import", file.string()});
    EXPECT_EQ(result.status, 0);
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
        testing::WriteFile(file, "format = 1\n" + c.titles + "[keys.F1]\nsteps = [\"ls\"]\n");
        const ProcessResult result = Fkmenu(copy, {"--import", file.string()});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, c.warning);
    }
    EXPECT_NE(
        Fkmenu(copy, {"--export"}).output.find("titles = [\"One\", \"Two\", \"Three\", \"\"]"),
        std::string::npos);
}

TEST_F(EndToEndMenuText, ACopyTheUserMayNotWriteIsRefusedAndStaysAsItWas) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run fkmenu as another user";
    const std::string setpriv = FindProgram("setpriv");
    if (setpriv.empty()) GTEST_SKIP() << "setpriv is not installed";
    struct Case {
        const char* name;
        bool ownedByNobody;
        mode_t mode;
        std::vector<std::string> option;
        std::string message;
    };
    const Case cases[] = {
        {"not yours",
         false,
         0755,
         {"--import", "menu.toml"},
         "it is not yours (its owner is user 0) and you may not write it"},
        {"read-only", true, 0555, {"--import", "menu.toml"}, "it is read-only (mode 0555)"},
        {"directory", true, 0755, {"--import", "menu.toml"}, "cannot be written"},
        {"reset, not yours", false, 0755, {"--reset"}, "it is not yours"},
        {"import-from, read-only", true, 0555, {"--import-from", "other"}, "it is read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuCopy mine;
        ASSERT_TRUE(mine.Error().empty()) << mine.Error();
        const fs::path root = mine.Dir().parent_path();
        ASSERT_EQ(chmod(root.c_str(), 0711), 0);
        ASSERT_EQ(chmod(mine.BinDir().c_str(), 0755), 0);
        ASSERT_EQ(chown(mine.Dir().c_str(), kNobody, kNoGroup), 0);
        testing::WriteFile(mine.Dir() / "menu.toml", "format = 1\n[keys.F1]\nsteps = [\"ls\"]\n");
        // A menu each option would change: one it would leave as it is writes nothing.
        testing::WriteFile(mine.Dir() / "first.toml", "format = 1\n[keys.F2]\nsteps = [\"pwd\"]\n");
        ASSERT_EQ(Fkmenu(mine, {"--import", (mine.Dir() / "first.toml").string()}).status, 0);
        fs::copy_file(mine.Binary(), mine.Dir() / "other");
        ASSERT_EQ(chmod((mine.Dir() / "other").c_str(), 0755), 0);
        if (c.ownedByNobody) {
            ASSERT_EQ(chown(mine.Binary().c_str(), kNobody, kNoGroup), 0);
        }
        ASSERT_EQ(chmod(mine.Binary().c_str(), c.mode), 0);
        const std::string before = mine.ReadBinary();

        std::vector<std::string> argv = {setpriv,          "--reuid=65534", "--regid=65534",
                                         "--clear-groups", "/bin/sh",       "-c"};
        std::string command =
            "cd '" + mine.Dir().string() + "' && exec '" + mine.Binary().string() + "'";
        for (const std::string& word : c.option) command += " '" + word + "'";
        argv.push_back(command);
        const ProcessResult result = RunProcess(argv, mine.Environment());
        EXPECT_EQ(result.status, 1) << result.output;
        const std::string expected =
            "fkmenu: cannot write the menu into " + mine.Binary().string() + ": ";
        EXPECT_EQ(result.output.substr(0, expected.size()), expected) << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        EXPECT_TRUE(mine.ReadBinary() == before) << "the executable was changed";
        EXPECT_EQ(std::distance(fs::directory_iterator(mine.BinDir()), fs::directory_iterator{}), 1)
            << "a copy was left beside the executable";
    }
}

// A file of its user's in a group that is not: the usual result of `chown user file`
// by root. A save rewrites the file through a copy, which keeps the file's group where
// its owner may give it that group, and otherwise takes the owner's; the save goes in.
TEST_F(EndToEndMenuText, AnImportByTheOwnerGoesInWhateverTheFilesGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run fkmenu as another user";
    const std::string setpriv = FindProgram("setpriv");
    if (setpriv.empty()) GTEST_SKIP() << "setpriv is not installed";
    constexpr gid_t kUsers = 100;
    struct Case {
        const char* name;
        gid_t fileGroup;
        const char* groups;  // the user's supplementary groups, as setpriv takes them
        gid_t groupAfter;
    };
    const Case cases[] = {
        {"root's group, not the user's", 0, "--clear-groups", kNoGroup},
        {"a group of the user's", kUsers, "--groups=100", kUsers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuCopy mine;
        ASSERT_TRUE(mine.Error().empty()) << mine.Error();
        const fs::path root = mine.Dir().parent_path();
        ASSERT_EQ(chmod(root.c_str(), 0711), 0);
        ASSERT_EQ(chown(mine.BinDir().c_str(), kNobody, kNoGroup), 0);
        ASSERT_EQ(chown(mine.Dir().c_str(), kNobody, kNoGroup), 0);
        testing::WriteFile(mine.Dir() / "menu.toml",
                           "format = 1\ntitles = [\"A\", \"B\", \"C\", \"D\"]\n"
                           "[keys.F1]\ndescription = \"Imported\"\nsteps = [\"ls\"]\n");
        ASSERT_EQ(chown(mine.Binary().c_str(), kNobody, c.fileGroup), 0);
        ASSERT_EQ(chmod(mine.Binary().c_str(), 0750), 0);

        const std::string command = "cd '" + mine.Dir().string() + "' && exec '" +
                                    mine.Binary().string() + "' --import menu.toml";
        const ProcessResult result = RunProcess(
            {setpriv, "--reuid=65534", "--regid=65534", c.groups, "/bin/sh", "-c", command},
            mine.Environment());
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(result.output, "");
        const ProcessResult exported = Fkmenu(mine, {"--export"});
        EXPECT_NE(exported.output.find("Imported"), std::string::npos) << exported.output;
        struct stat st {};
        ASSERT_EQ(stat(mine.Binary().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kNobody);
        EXPECT_EQ(st.st_gid, c.groupAfter);
        EXPECT_EQ(st.st_mode & 07777, 0750u);
        EXPECT_EQ(std::distance(fs::directory_iterator(mine.BinDir()), fs::directory_iterator{}), 1)
            << "a copy was left beside the executable";
    }
}

// The menu of another fkmenu executable, codes included, found the way that file
// finds its own: a stripped copy, and a build whose block lies at another offset.
TEST_F(EndToEndMenuText, ImportFromCarriesTheWholeMenuOfAnotherBuild) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    const std::string code = "Q7z";
    const std::string menu =
        "format = 1\n"
        "titles = [\"Carried Primary\", \"Carried Alternate\", \"\", \"Carried Shift\"]\n"
        "[keys.F2]\ndescription = \"Carried key\"\nsteps = [\"echo carried\", \"\", \"pwd\"]\n"
        "[keys.Escape]\ndescription = \"Leave\"\nsteps = [\"exit\"]\n"
        "[keys.Right]\nsteps = [\"" +
        Padded("echo right", 39) + "3\"]\n";
    std::string titles;
    for (const char* title : {"Carried Primary", "Carried Alternate", "", "Carried Shift"}) {
        titles += Padded(title, kTitleBytes);
    }
    struct Source {
        const char* name;
        fs::path built;
        bool strip;
    };
    const Source sources[] = {
        {"stripped copy", BinaryUnderTest(), true},
        {"block at another offset", FKMENU_PADDED_BINARY, false},
    };
    std::string why;
    const std::optional<uint32_t> base = copy.MenuDataBase(why);
    ASSERT_TRUE(base) << why;
    std::set<size_t> offsets;
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        const fs::path other = copy.Dir() / "other";
        fs::remove(other);
        fs::copy_file(source.built, other);
        fs::permissions(other, fs::perms::owner_all);
        if (source.strip) {
            ASSERT_EQ(RunProcess({"strip", other.string()}, {}).status, 0);
        }
        const fs::path text = copy.Dir() / "carried.toml";
        testing::WriteFile(text, menu);
        ASSERT_EQ(RunProcess({other.string(), "--reset"}, copy.Environment()).status, 0);
        ASSERT_EQ(
            RunProcess({other.string(), "--import", text.string()}, copy.Environment()).status, 0);
        const std::optional<size_t> otherBase = BlockByTitles(other, titles);
        ASSERT_TRUE(otherBase) << "the imported titles are not in the other file once";
        offsets.insert(*otherBase);
        // The level-3 code, put into the other file's records as a save would.
        std::string block = BlockOf(other, *otherBase);
        const std::string records = SecurityRecords({"", "", code});
        for (int j = 0; j < store::security::kRecords; ++j) {
            const size_t at = layout::SecurityRecord(j).offset;
            block.replace(
                at, store::security::kRecordBytes,
                records.substr(static_cast<size_t>(j) * 60, store::security::kRecordBytes));
        }
        PutBlock(other, *otherBase, block);

        ASSERT_EQ(Fkmenu(copy, {"--reset"}).status, 0);
        const ProcessResult carried = Fkmenu(copy, {"--import-from", other.string()});
        ASSERT_EQ(carried.status, 0) << carried.output;
        EXPECT_TRUE(BlockOf(copy.Binary(), *base) == block) << "the block was not carried whole";
        const std::string exported = Fkmenu(copy, {"--export"}).output;
        EXPECT_NE(exported.find("steps = [\"echo carried\", \"\", \"pwd\"]"), std::string::npos)
            << exported;
        EXPECT_EQ(exported.find(code), std::string::npos) << "an export holds a code";
    }
    EXPECT_EQ(offsets.size(), 2u) << "both sources hold their block at the same offset";

    // The carried code guards programming mode.
    auto terminal = StartMenu();
    ASSERT_TRUE(WaitForPage(*terminal, "Carried Primary"));
    terminal->Keys({"Tab"});
    ASSERT_TRUE(PressAtAccessPrompt(*terminal, "x"));
    ASSERT_TRUE(PressAtAccessPrompt(*terminal, "Q"));
    ASSERT_TRUE(PressAtAccessPrompt(*terminal, "7"));
    terminal->Keys({"z"});
    Screen screen;
    ASSERT_TRUE(terminal->WaitFor(
        [](const Screen& s) { return s.Row(2, kTitleFieldColumn, 15) == "Carried Primary"; },
        screen))
        << "the carried code did not open programming mode:\n"
        << screen.Dump();
}

TEST_F(EndToEndMenuText, ImportFromAFileWithoutAMenuIsRefused) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    const fs::path text = copy.Dir() / "text";
    testing::WriteFile(text, "format = 1\n");
    const std::string before = copy.ReadBinary();
    for (const std::string& other :
         {std::string("/bin/true"), text.string(), (copy.Dir() / "missing").string()}) {
        SCOPED_TRACE(other);
        const ProcessResult result = Fkmenu(copy, {"--import-from", other});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.output.rfind("fkmenu: ", 0), 0u) << result.output;
        EXPECT_NE(result.output.find(other), std::string::npos) << result.output;
        EXPECT_TRUE(copy.ReadBinary() == before) << "the executable was changed";
    }
    EXPECT_NE(Fkmenu(copy, {"--import-from", "/bin/true"}).output.find("holds no fkmenu menu"),
              std::string::npos);
}

// An import that has to wait for another instance's save keeps what that save wrote:
// the block the text goes into is read once the lock is held, not before.
TEST_F(EndToEndMenuText, AnImportKeepsACodeSavedWhileItWaitedForTheLock) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    std::string why;
    const std::optional<uint32_t> base = copy.MenuDataBase(why);
    ASSERT_TRUE(base) << why;
    const fs::path text = copy.Dir() / "menu.toml";
    const ProcessResult exported = Fkmenu(copy, {"--export", text.string()});
    ASSERT_EQ(exported.status, 0) << exported.output;
    // A text that changes the menu: one that does not writes nothing.
    testing::WriteFile(text, testing::ReadFile(text) + "\n[keys.F1]\nsteps = [\"ls\"]\n");

    // The other instance's save of a level-3 code, made as its saves are: a copy,
    // renamed over the file while it holds the lock. The copy is written first, so
    // that the rename follows at once once the import waits.
    std::string bytes = testing::ReadFile(copy.Binary());
    const std::string records = SecurityRecords({"", "", "SECRET"});
    for (int j = 0; j < store::security::kRecords; ++j) {
        const size_t at = *base + layout::SecurityRecord(j).offset;
        bytes.replace(at, store::security::kRecordBytes,
                      records.substr(static_cast<size_t>(j) * 60, store::security::kRecordBytes));
    }
    const fs::path saved = copy.Dir() / "saved";
    testing::WriteFile(saved, bytes);
    fs::permissions(saved, fs::perms::owner_all);

    // It holds the lock while the import starts ...
    const int held = open(copy.Binary().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    ASSERT_TRUE(OpenFlags(getpid(), held)) << "/proc shows no open files";
    const fs::path binary = fs::canonical(copy.Binary());
    ProcessResult imported;
    std::atomic<bool> finished = false;
    std::thread importer([&] {
        imported = Fkmenu(copy, {"--import", text.string()});
        finished = true;
    });
    // ... until the import waits for it, having read all it reads before that, ...
    const bool waits = Eventually([&] { return finished || OpenedToSaveElsewhere(binary); });
    // ... and only then commits its save and lets go.
    if (waits && !finished) fs::rename(saved, copy.Binary());
    close(held);
    importer.join();
    ASSERT_TRUE(waits && !fs::exists(saved))
        << "the import never waited for the lock: " << imported.output;

    ASSERT_EQ(imported.status, 0) << imported.output;
    const std::string block = BlockOf(copy.Binary(), *base);
    for (int j = 0; j < store::security::kRecords; ++j) {
        SCOPED_TRACE(j);
        const size_t at = layout::SecurityRecord(j).offset;
        EXPECT_EQ(block.substr(at, store::security::kRecordBytes),
                  records.substr(static_cast<size_t>(j) * 60, store::security::kRecordBytes));
    }
}

TEST_F(EndToEndMenuText, ResetPutsBackTheMenuOfANewBuild) {
    ASSERT_TRUE(copy.Error().empty()) << copy.Error();
    std::string why;
    const std::optional<uint32_t> base = copy.MenuDataBase(why);
    ASSERT_TRUE(base) << why;
    PutBlock(copy.Binary(), *base, Bytes(testing::FullMenuBlock()));
    ASSERT_EQ(Fkmenu(copy, {"--reset"}).status, 0);
    EXPECT_TRUE(BlockOf(copy.Binary(), *base) == Bytes(layout::BuildDefaultImage()));
}

}  // namespace
}  // namespace fkmenu::e2e
