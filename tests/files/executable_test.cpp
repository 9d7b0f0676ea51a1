// The program's own executable, saved into while it runs: the host refuses to
// write a running file, so every save goes through a copy and a rename.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "child_process.h"
#include "files/error_text.h"
#include "host/posix_files.h"
#include "services.h"
#include "support/headless_pc.h"

namespace fkmenu {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::Services;

constexpr int kFields = 8;
constexpr int kFieldBytes = 40;
constexpr int kChunkBytes = 10;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A field holds its value as ten digits, four times over: a torn save would
// show as chunks that differ.
std::string FieldText(long value) {
    std::string chunk = std::to_string(value);
    chunk.insert(0, kChunkBytes - chunk.size(), '0');
    std::string text;
    for (int i = 0; i < kFieldBytes / kChunkBytes; ++i) text += chunk;
    return text;
}

bool Consistent(std::string_view field) {
    for (int i = 1; i < kFieldBytes / kChunkBytes; ++i) {
        if (field.substr(static_cast<size_t>(i * kChunkBytes), kChunkBytes) !=
            field.substr(0, kChunkBytes))
            return false;
    }
    return std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A small real executable with a data area of fields after its code, the way
// the menu keeps its data inside its own executable.
class RunningProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        program = dir.Path() / "fkmenu";
        executable = ReadAll("/bin/sleep");
        ASSERT_FALSE(executable.empty());
        std::string contents = executable;
        for (int i = 0; i < kFields; ++i) contents += FieldText(0);
        std::ofstream(program, std::ios::binary) << contents;
        fs::permissions(program, fs::perms(0755));
        original = contents;
    }

    uint32_t FieldAt(int field) const {
        return static_cast<uint32_t>(executable.size() + static_cast<size_t>(field * kFieldBytes));
    }
    std::string HostField(int field) const {
        return ReadAll(program).substr(FieldAt(field), kFieldBytes);
    }
    // Waits, up to ten seconds, until a saver has put a value above `value` into
    // `field`: the kills below come at moments counted from there, so that they
    // fall inside saves however long a save takes on the machine.
    bool WaitForFieldAbove(int field, long value) const {
        for (int wait = 0; wait < 10000; ++wait) {
            const std::string text = HostField(field);
            if (Consistent(text) && std::stol(text.substr(0, kChunkBytes)) > value) return true;
            testing::SleepMicroseconds(1000);
        }
        return false;
    }
    // One save as the menu makes it: open, seek, write one whole field, close.
    uint16_t Save(Services& s, int field, long value) const {
        int16_t handle = -1;
        s.files.FileOpen(program.string(), handle);
        if (s.lastFileError != 0) return s.lastFileError;
        s.files.FileSeek(handle, FieldAt(field));
        s.files.FileWrite(handle, FieldText(value));
        const uint16_t written = s.lastFileError;
        s.files.FileClose(handle);
        return written != 0 ? written : s.lastFileError;
    }
    std::string Read(Services& s, int field) const {
        int16_t handle = -1;
        s.files.FileOpen(program.string(), handle);
        s.files.FileSeek(handle, FieldAt(field));
        std::string text(kFieldBytes, ' ');
        s.files.FileRead(handle, text);
        s.files.FileClose(handle);
        return text;
    }
    std::set<std::string> Entries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.Path())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    bool Runs() const { return ChildProcess::Exec(program, {"0"}).Wait() == 0; }

    testing::TempDir dir;
    fs::path program;
    std::string executable;
    std::string original;
};

TEST_F(RunningProgramTest, SavesIntoItselfWhileRunning) {
    ChildProcess running = ChildProcess::Exec(program, {"30"});
    Services s(dir.Path(), 5, program.string());
    int16_t handle = -1;
    s.files.FileOpen(program.string(), handle);
    ASSERT_EQ(s.lastFileError, 0);
    s.files.FileSeek(handle, FieldAt(3));
    std::string text(kFieldBytes, ' ');
    s.files.FileRead(handle, text);
    EXPECT_EQ(text, FieldText(0));
    EXPECT_EQ(Entries(), (std::set<std::string>{"fkmenu"})) << "reading made a copy";

    s.files.FileSeek(handle, FieldAt(3));
    s.files.FileWrite(handle, FieldText(42));
    EXPECT_EQ(s.lastFileError, 0);
    EXPECT_EQ(ReadAll(program), original) << "changed before the close committed it";
    s.files.FileSeek(handle, FieldAt(3));
    s.files.FileRead(handle, text);
    EXPECT_EQ(text, FieldText(42)) << "a read after a write sees the write";
    s.files.FileClose(handle);
    EXPECT_EQ(s.lastFileError, 0);

    std::string expected = original;
    expected.replace(FieldAt(3), kFieldBytes, FieldText(42));
    EXPECT_EQ(ReadAll(program), expected);
    EXPECT_EQ(fs::status(program).permissions(), fs::perms(0755));
    EXPECT_EQ(Entries(), (std::set<std::string>{"fkmenu"}));
    EXPECT_TRUE(running.Running()) << "the running program was disturbed";
    EXPECT_TRUE(Runs());
}

TEST_F(RunningProgramTest, TheStampIsSetWhileItRuns) {
    ChildProcess running = ChildProcess::Exec(program, {"30"});
    Services s(dir.Path(), 5, program.string());
    s.files.FileSetStamp(program.string(), "3:33", "05-05-91");
    EXPECT_EQ(s.lastFileError, 0);
    const pc::DosResult opened = s.machine.Files().Open(program.string(), pc::AccessMode::Read);
    const pc::DosResult stamp = s.machine.Files().GetFileTime(opened.value);
    s.machine.Files().Close(opened.value);
    EXPECT_EQ(stamp.value, 7200);
    EXPECT_EQ(stamp.value2, 5797);
    EXPECT_EQ(ReadAll(program), original);
    EXPECT_EQ(Entries(), (std::set<std::string>{"fkmenu"}));
}

TEST_F(RunningProgramTest, AFailedSaveLeavesTheOriginalUntouched) {
    struct Case {
        const char* what;
        host::headless::FileFaults faults;
        uint16_t writeCode;
    };
    const Case cases[] = {
        {"disk full", {.shortWrites = 1}, 61},
        {"write fault", {.ioErrors = 1}, 25},
    };
    ChildProcess running = ChildProcess::Exec(program, {"30"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Services s(dir.Path(), 5, program.string());
        int16_t handle = -1;
        s.files.FileOpen(program.string(), handle);
        s.files.FileSeek(handle, FieldAt(0));
        s.hostFiles.Faults() = c.faults;
        s.files.FileWrite(handle, FieldText(7));
        EXPECT_EQ(s.lastFileError, c.writeCode);
        s.files.FileClose(handle);
        EXPECT_NE(s.lastFileError, 0) << "the close passed a lost save for kept";
        EXPECT_EQ(ReadAll(program), original);
        EXPECT_EQ(Entries(), (std::set<std::string>{"fkmenu"}));
    }
}

TEST_F(RunningProgramTest, AFileTheUserMayNotWriteIsNotRenamedAround) {
    if (const std::string why = testing::WhyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
    // The directory is nobody's, so a copy could be renamed over the file; the
    // file is root's, so nobody must not change it.
    fs::permissions(dir.Path(), fs::perms(0755));
    testing::GiveToNobody(dir.Path());
    ChildProcess running = ChildProcess::Exec(program, {"30"});
    const fs::path drive = dir.Path();
    const std::string programPath = program.string();
    const std::vector<uint16_t> codes = testing::RunAsNobody([&] {
        Services s(drive, 5, programPath);
        return std::vector<uint16_t>{Save(s, 0, 9)};
    });
    EXPECT_EQ(codes, (std::vector<uint16_t>{75}));
    EXPECT_EQ(ReadAll(program), original);
    EXPECT_EQ(Entries(), (std::set<std::string>{"fkmenu"}));
}

// After the first save the file at the path is a new one that nothing runs, and
// could be written in place; every later save of the run still goes through a
// copy, so a save is never half made.
TEST_F(RunningProgramTest, EverySaveOfARunMakesANewFile) {
    ChildProcess running = ChildProcess::Exec(program, {"30"});
    Services s(dir.Path(), 5, program.string());
    struct stat st {};
    ASSERT_EQ(::stat(program.c_str(), &st), 0);
    // The file system may hand a freed number out again: each save's file
    // differs from the one before it, which it replaces.
    ino_t before = st.st_ino;
    for (int save = 1; save <= 4; ++save) {
        SCOPED_TRACE(save);
        ASSERT_EQ(Save(s, save, save), 0);
        ASSERT_EQ(::stat(program.c_str(), &st), 0);
        EXPECT_NE(st.st_ino, before) << "written in place";
        before = st.st_ino;
        EXPECT_EQ(HostField(save), FieldText(save));
    }
    EXPECT_EQ(Entries(), (std::set<std::string>{"fkmenu"}));
    EXPECT_TRUE(Runs());
}

// A save of two fields, as a key record's two halves are saved, killed at a
// random moment of a run's later saves: the pair is always both old or both new.
TEST_F(RunningProgramTest, LaterSavesKilledAtRandomMomentsNeverTearARecord) {
    constexpr int kRounds = 200;
    ChildProcess running = ChildProcess::Exec(program, {"30"});
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int> moment(0, 15000);  // microseconds
    int laterSavesKept = 0;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(round);
        ChildProcess saver = ChildProcess::Fork([&] {
            Services s(dir.Path(), 5, program.string());
            for (long i = 1;; ++i) {
                const long value = round * 100000L + i;
                int16_t handle = -1;
                s.files.FileOpen(program.string(), handle);
                s.files.FileSeek(handle, FieldAt(2));
                s.files.FileWrite(handle, FieldText(value));
                s.files.FileSeek(handle, FieldAt(5));
                s.files.FileWrite(handle, FieldText(value));
                s.files.FileClose(handle);
                if (s.lastFileError != 0) return 1;
            }
        });
        // The kill comes during a later save: the run's first one is in, and in
        // every other round its second one too, so that some later saves are kept
        // however slow a save is.
        ASSERT_TRUE(WaitForFieldAbove(2, round * 100000L + round % 2)) << "the saver saved nothing";
        testing::SleepMicroseconds(moment(random));
        saver.Kill();
        ASSERT_EQ(saver.Wait(), 128 + 9) << "the saver failed before it was killed";

        const std::string first = HostField(2);
        ASSERT_TRUE(Consistent(first)) << first;
        ASSERT_EQ(HostField(5), first) << "a save was torn";
        if (std::stol(first.substr(0, kChunkBytes)) > round * 100000L + 1) ++laterSavesKept;
        if (round % 50 == 0) {
            ASSERT_TRUE(Runs());
        }
    }
    EXPECT_GT(laterSavesKept, 0) << "no later save went through";
    // The copy of the last killed saver goes at the next start.
    host::PosixFiles next({dir.Path(), -1, program.string()});
    next.RemoveLeftoverCopies();
    EXPECT_EQ(Entries(), (std::set<std::string>{"fkmenu"}));
}

// The user may write the file but not its directory: a save, which writes a new
// copy beside the file, is refused at the open and says why.
TEST_F(RunningProgramTest, ASaveIntoADirectoryTheUserMayNotWriteSaysSo) {
    if (const std::string why = testing::WhyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
    fs::permissions(dir.Path(), fs::perms(0755));
    testing::GiveToNobody(program);
    ChildProcess running = ChildProcess::Exec(program, {"30"});
    const fs::path drive = dir.Path();
    const std::string programPath = program.string();
    const std::vector<uint16_t> found = testing::RunAsNobody([&] {
        Services s(drive, 5, programPath);
        const uint16_t code = Save(s, 0, 9);
        return std::vector<uint16_t>{code, static_cast<uint16_t>(s.files.LastFileCause())};
    });
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], 75);
    EXPECT_EQ(files::DescribeFileError(found[0], static_cast<common::FileCause>(found[1])),
              "the directory cannot be written (saves write a copy there)");
    EXPECT_EQ(ReadAll(program), original);
    EXPECT_EQ(Entries(), (std::set<std::string>{"fkmenu"}));
}

TEST_F(RunningProgramTest, ASaverKilledAtRandomMomentsNeverTearsTheFile) {
    ChildProcess running = ChildProcess::Exec(program, {"30"});
    std::mt19937 random(20260501);
    std::uniform_int_distribution<int> moment(0, 15000);  // microseconds
    std::set<std::string> seen;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        ChildProcess saver = ChildProcess::Fork([&] {
            Services s(dir.Path(), 5, program.string());
            // Every save of the running program goes through a copy and a rename.
            for (long i = 1;; ++i) {
                if (Save(s, static_cast<int>(i % kFields), round * 100000L + i) != 0) return 1;
            }
        });
        // Every other round the kill may come before the first save is in, or
        // during it (while it removes the copy the last saver left); the others
        // wait for it, so that the kills fall inside saves however slow they are.
        if (round % 2 == 1) {
            ASSERT_TRUE(WaitForFieldAbove(1, round * 100000L)) << "the saver saved nothing";
        }
        testing::SleepMicroseconds(moment(random));
        saver.Kill();
        ASSERT_EQ(saver.Wait(), 128 + 9) << "the saver failed before it was killed";

        const std::string contents = ReadAll(program);
        ASSERT_EQ(contents.size(), original.size());
        ASSERT_EQ(contents.substr(0, executable.size()), executable);
        for (int field = 0; field < kFields; ++field) {
            const std::string text = contents.substr(FieldAt(field), kFieldBytes);
            ASSERT_TRUE(Consistent(text)) << "field " << field << ": " << text;
            seen.insert(text);
        }
        ASSERT_EQ(fs::status(program).permissions(), fs::perms(0755));
        if (round % 10 == 9) {
            ASSERT_TRUE(Runs());
        }
    }
    EXPECT_GT(seen.size(), 8u) << "the savers hardly saved anything";

    // A copy left by a killed saver goes with the next save.
    Services s(dir.Path(), 5, program.string());
    EXPECT_EQ(Save(s, 0, 1), 0);
    EXPECT_EQ(Entries(), (std::set<std::string>{"fkmenu"}));
}

TEST_F(RunningProgramTest, TwoInstancesSavingAtOnceLoseNothing) {
    constexpr long kSaves = 200;
    auto saver = [&](int field) {
        return ChildProcess::Fork([&, field] {
            Services s(dir.Path(), 5, program.string());
            for (long i = 1; i <= kSaves; ++i) {
                // A change lost to the other instance would show here.
                if (Read(s, field) != FieldText(i - 1)) return 2;
                if (Save(s, field, i) != 0) return 1;
            }
            return 0;
        });
    };
    ChildProcess running = ChildProcess::Exec(program, {"30"});
    ChildProcess first = saver(1);
    ChildProcess second = saver(6);
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(HostField(1), FieldText(kSaves));
    EXPECT_EQ(HostField(6), FieldText(kSaves));
    EXPECT_EQ(HostField(0), FieldText(0));
    EXPECT_EQ(Entries(), (std::set<std::string>{"fkmenu"}));
    EXPECT_TRUE(Runs());
}

}  // namespace
}  // namespace fkmenu
