/*
 * Runs the file operations of FileServices against a headless DOS machine whose drive C: is a
 * directory on the host. A test usually prepares files straight on the host, calls an operation
 * with a DOS name, then compares the code left in lastFileError and looks at the host file again.
 * Many tests are tables whose rows run in order on one shared machine, so a row must leave no open
 * handle or altered file that a later row trips over. Two tests repeat operations in a child
 * process without root's rights, and the last one builds its own machines to vary the DOS version.
 */
#include "files/file_services.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>

#include "child_process.h"
#include "files/error_text.h"
#include "services.h"
#include "support/headless_pc.h"

namespace fkmenu {
namespace {

namespace fs = std::filesystem;
using testing::HeadlessPc;

// A file's time and date in DOS's packed form. Time is hour * 2048 + minute * 32 + second / 2, so
// 3:33:00 is 6144 + 1056 = 7200. Date is (year - 1980) * 512 + month * 32 + day, so 5 May 1991 is
// 5632 + 160 + 5 = 5797. Seconds have a resolution of two.
struct Stamp {
    uint16_t time = 0;
    uint16_t date = 0;
    bool operator==(const Stamp&) const = default;
};

// 01:02:04 on 7 June 1995, a stamp no case sets.
constexpr Stamp kBaseline{1 * 2048 + 2 * 32 + 2, 15 * 512 + 6 * 32 + 7};

// The member order matters: files is built from pc.machine and lastFileError, so both must be
// declared before it. The operations report through lastFileError, and the tests read it after a
// call. It starts at 0xFFFF, a code no test expects, so an operation that reports nothing is
// noticed.
class FileServicesTest : public ::testing::Test {
protected:
    HeadlessPc pc;
    uint16_t lastFileError = 0xFFFF;
    files::FileServices files{*pc.machine, lastFileError};

    // Reaches the DOS layer beneath FileServices, so the helpers can open and close files without
    // replacing the code a test is about to check.
    pc::DosFiles& Dos() { return pc.machine->Files(); }
    fs::path HostFile(const std::string& name) const { return pc.dir.Path() / name; }

    // The stream is a temporary, so the contents are flushed and the file closed by the end of the
    // statement, before a DOS call can look at it. An existing file is emptied first.
    void Put(const std::string& name, const std::string& contents) {
        std::ofstream(HostFile(name), std::ios::binary) << contents;
    }
    std::string Contents(const std::string& name) const {
        std::ifstream in(HostFile(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Reads the stamp back through DOS, which returns the time in value and the date in value2.
    // The file must exist, and one handle is in use until the close.
    Stamp StampOf(std::string_view name) {
        const pc::DosResult opened = Dos().Open(name, pc::AccessMode::Read);
        const pc::DosResult stamp = Dos().GetFileTime(opened.value);
        Dos().Close(opened.value);
        return {stamp.value, stamp.value2};
    }
    void SetStamp(std::string_view name, Stamp stamp) {
        const pc::DosResult opened = Dos().Open(name, pc::AccessMode::Write);
        Dos().SetFileTime(opened.value, stamp.time, stamp.date);
        Dos().Close(opened.value);
    }
    // The handle the next open gets: the lowest free one, so 5 when none leaked.
    uint16_t NextHandle() {
        // PROBE.DAT stays on the drive afterwards. The handle is closed again, so the probe can be
        // repeated after each row of a table.
        Put("PROBE.DAT", "");
        const uint16_t handle = Dos().Open("C:\\PROBE.DAT", pc::AccessMode::Read).value;
        Dos().Close(handle);
        return handle;
    }
};

// Code 80 stands for a refused time and 81 for a refused date. An empty text leaves its half of
// the stamp alone. A refusal of either text leaves both halves alone: with year first, "3:33" is a
// good time, but "05-05-91" is refused and the time stays at the baseline too.
TEST_F(FileServicesTest, SetStampParsesTimeAndDateTexts) {
    struct Case {
        const char* dateFormat;  // the locale's, giving the country's date order
        const char* time;
        const char* date;
        uint16_t code;
        Stamp stamp;  // what the file carries afterwards
    };
    // Only the order of the fields is taken from the format. Under this one the rows also use "-"
    // and "." as separators and years of four digits, and those are accepted.
    constexpr const char* kMdy = "%m/%d/%y";
    constexpr const char* kDmy = "%d.%m.%Y";
    constexpr const char* kYmd = "%Y-%m-%d";
    // clang-format off
    const Case cases[] = {
        {kMdy, "3:33",        "05-05-91",   0,  {7200, 5797}},
        {kDmy, "3:33",        "05-05-91",   0,  {7200, 5797}},
        {kYmd, "3:33",        "05-05-91",   81, kBaseline},  // year 5 is out of range
        {kYmd, "3:33",        "91-05-05",   0,  {7200, 5797}},
        {kMdy, "12",          "",           0,  {12 * 2048, kBaseline.date}},
        {kMdy, "24:00",       "05-05-91",   80, kBaseline},
        {kMdy, "7.5.9",       "",           0,  {7 * 2048 + 5 * 32 + 4, kBaseline.date}},
        {kMdy, "3:33:59 pm",  "",           0,  {7200 + 29, kBaseline.date}},  // after the seconds: not read
        {kMdy, " 3:\t33",     "",           0,  {7200, kBaseline.date}},
        {kMdy, "12:",         "",           80, kBaseline},
        {kMdy, "3 :33",       "",           80, kBaseline},
        {kMdy, "3:60",        "",           80, kBaseline},
        {kMdy, "x",           "",           80, kBaseline},
        {kMdy, "25:00",       "99-99-99",   80, kBaseline},  // a bad time stops before the date
        {kMdy, "",            "",           0,  kBaseline},
        {kMdy, "",            "2-29-1984",  0,  {kBaseline.time, 4 * 512 + 2 * 32 + 29}},
        {kMdy, "",            "12-31-2099", 0,  {kBaseline.time, 119 * 512 + 12 * 32 + 31}},
        {kMdy, "",            "2-29-2000",  0,  {kBaseline.time, 20 * 512 + 2 * 32 + 29}},
        {kMdy, "",            "5/5/91",     0,  {kBaseline.time, 5797}},
        {kMdy, "",            "5.5.1991",   0,  {kBaseline.time, 5797}},
        {kMdy, "",            "2-29-1983",  81, kBaseline},
        {kMdy, "",            "1-1-1979",   81, kBaseline},
        {kMdy, "",            "1-1-79",     81, kBaseline},
        {kMdy, "",            "1-1-2100",   81, kBaseline},
        {kMdy, "",            "5-5-91x",    81, kBaseline},
        {kMdy, "",            "5-5-91 ",    81, kBaseline},
        {kMdy, "",            "5-5",        81, kBaseline},
        {kMdy, "",            "13-1-91",    81, kBaseline},
        {kMdy, "",            "4-31-91",    81, kBaseline},
        {kMdy, "",            "0-1-91",     81, kBaseline},
        {kMdy, "*",           "*",          0,  {14 * 2048 + 5 * 32, 5797}},  // the machine's clock
    };
    // clang-format on
    Put("STAMP.DAT", "data");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dateFormat) + " \"" + c.time + "\" \"" + c.date + "\"");
        // Every row starts from the baseline, so a half that the call should not touch can be told
        // from one it set, and no row sees the stamp of the row before.
        SetStamp("C:\\STAMP.DAT", kBaseline);
        pc.files.SetDateFormat(c.dateFormat);
        files.FileSetStamp("C:\\STAMP.DAT", c.time, c.date);
        EXPECT_EQ(lastFileError, c.code);
        EXPECT_EQ(StampOf("C:\\STAMP.DAT"), c.stamp);
        // Checked for refused texts as well, since a file opened before the text was rejected
        // would still have to be closed.
        EXPECT_EQ(NextHandle(), 5) << "the file was left open";
    }
}

// DOS stamps carry no time zone, so 3:33 has to come out as 3:33 on the host's local clock,
// whatever zone the test runs in.
TEST_F(FileServicesTest, SetStampSetsTheHostFilesTimeInLocalTime) {
    Put("STAMP.DAT", "data");
    files.FileSetStamp("C:\\STAMP.DAT", "3:33", "05-05-91");
    ASSERT_EQ(lastFileError, 0);
    const auto written =
        std::chrono::file_clock::to_sys(fs::last_write_time(HostFile("STAMP.DAT")));
    // to_time_t takes only system_clock's own duration, and the file clock may count in a
    // different one, hence the cast.
    const std::time_t when = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(written));
    const std::tm local = *std::localtime(&when);
    EXPECT_EQ(local.tm_year + 1900, 1991);
    EXPECT_EQ(local.tm_mon + 1, 5);
    EXPECT_EQ(local.tm_mday, 5);
    EXPECT_EQ(local.tm_hour, 3);
    EXPECT_EQ(local.tm_min, 33);
    EXPECT_EQ(local.tm_sec, 0);
}

// Of the 240 bytes asked for at offset 900, a file of 1000 bytes has just 100. Those land at the
// start of the buffer, the other 140 bytes keep their dots, and the code is 62.
TEST_F(FileServicesTest, ReadAtTheEndFillsTheStartOfTheBuffer) {
    std::string contents(1000, '\0');
    for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>('a' + i % 26);
    Put("DATA.BIN", contents);
    int16_t handle = -1;
    files.FileOpen("C:\\DATA.BIN", handle);
    files.FileSeek(handle, 900);
    std::string buffer(240, '.');
    files.FileRead(handle, buffer);
    EXPECT_EQ(lastFileError, 62);
    EXPECT_EQ(buffer, contents.substr(900) + std::string(140, '.'));

    // Offsets count from the start of the file, so the short read before does not matter. Byte i
    // holds letter i % 26, which makes offset 26 an "a" again. The full read also replaces the
    // earlier 62 with 0.
    files.FileSeek(handle, 26);
    std::string whole(26, ' ');
    files.FileRead(handle, whole);
    EXPECT_EQ(lastFileError, 0);
    EXPECT_EQ(whole, "abcdefghijklmnopqrstuvwxyz");
    files.FileClose(handle);
    EXPECT_EQ(lastFileError, 0);
}

TEST_F(FileServicesTest, HandleAndLengthChecks) {
    Put("DATA.BIN", "0123456789");
    int16_t open = -1;
    files.FileOpen("C:\\DATA.BIN", open);
    // The table relies on this: handle 5 is the one open file, so handle 9 in the last row is
    // certain to be unused.
    ASSERT_EQ(open, 5);
    struct Case {
        const char* what;
        std::function<void()> call;
        uint16_t code;
    };
    std::string buffer(4, ' ');
    std::string empty;
    // Handles 0 and 3 differ by operation: closing is refused for both, while seeking is refused
    // for 0 and allowed for 3. The length rows use a valid handle, so their 83 can come only from
    // the length. The calls capture by reference and must run while buffer, empty and open are
    // alive.
    const Case cases[] = {
        {"close handle 3 is refused", [&] { files.FileClose(3); }, 52},
        {"close handle 0 is refused", [&] { files.FileClose(0); }, 52},
        {"close -1 goes to DOS, which refuses", [&] { files.FileClose(-1); }, 52},
        {"seek handle 3 is allowed", [&] { files.FileSeek(3, 10); }, 0},
        {"seek handle 0 is refused", [&] { files.FileSeek(0, 10); }, 52},
        {"seek -1", [&] { files.FileSeek(-1, 0); }, 52},
        {"read -1", [&] { files.FileRead(-1, buffer); }, 52},
        {"write -1", [&] { files.FileWrite(-1, "x"); }, 52},
        {"read of length 0", [&] { files.FileRead(open, empty); }, 83},
        {"write of length 0", [&] { files.FileWrite(open, ""); }, 83},
        {"read of a file never opened", [&] { files.FileRead(9, buffer); }, 52},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Neighbouring rows often expect the same 52. Without this reset, a call that set no code
        // would pass on the value left by the row before.
        lastFileError = 0xFFFF;
        c.call();
        EXPECT_EQ(lastFileError, c.code);
    }
    EXPECT_EQ(buffer, "    ") << "a failed read leaves the buffer as it was";
    files.FileClose(open);
    EXPECT_EQ(lastFileError, 0);
    // In DOS a write of length 0 cuts the file off at the current position, which is the start
    // here. The intact contents show that the refused write never got that far.
    EXPECT_EQ(Contents("DATA.BIN"), "0123456789");
}

TEST_F(FileServicesTest, NamesAndLimits) {
    // A host path longer than DOS allows, as a menu installed deep down has.
    fs::path deep = pc.dir.Path();
    // Each level adds 28 characters and a separator, so six add 174. The path is past DOS's 64
    // characters however short the temporary directory's own path is.
    for (int i = 0; i < 6; ++i) deep /= "a-directory-with-a-long-name";
    fs::create_directories(deep);
    std::ofstream(deep / "fkmenu") << "x";
    const std::string longHostPath = (deep / "fkmenu").string();
    ASSERT_GT(longHostPath.size(), 64u);

    struct Case {
        std::string name;
        uint16_t code;
    };
    // The limit of 64 counts the whole name: "C:\" and 61 letters make 64 and are looked up,
    // giving 53, while one more letter gives code 64. Names that begin with "/" are host paths and
    // may be longer, but 5001 characters are refused as well.
    const Case cases[] = {
        {"", 64},
        {"C:\\" + std::string(61, 'N'), 53},  // 64 characters: looked for
        {"C:\\" + std::string(62, 'N'), 64},
        {"C:\\NONE.DAT", 53},  // never created by an open
        {"C:\\NODIR\\NONE.DAT", 76},
        {"D:\\DATA.BIN", 77},
        {longHostPath, 0},
        {"/" + std::string(5000, 'n'), 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 80));
        // Neither 5 nor -1, so the check below proves that the open wrote the handle in both
        // outcomes.
        int16_t handle = 99;
        files.FileOpen(c.name, handle);
        EXPECT_EQ(lastFileError, c.code);
        EXPECT_EQ(handle, c.code == 0 ? 5 : -1);
        // Frees handle 5 again, which the next successful open is expected to get.
        if (c.code == 0) files.FileClose(handle);
    }
    EXPECT_FALSE(fs::exists(HostFile("NONE.DAT")));
}

// Covers both starting points: a file with old contents, which is emptied, and a name that does
// not exist yet. Handle 5 being free afterwards shows that neither create kept its file open.
TEST_F(FileServicesTest, CreateMakesAnEmptyClosedFile) {
    Put("TEMP.BAT", "old contents");
    files.FileCreate("C:\\TEMP.BAT");
    EXPECT_EQ(lastFileError, 0);
    files.FileCreate("C:\\NEW.BAT");
    EXPECT_EQ(lastFileError, 0);
    EXPECT_EQ(Contents("TEMP.BAT"), "");
    EXPECT_TRUE(fs::exists(HostFile("NEW.BAT")));
    EXPECT_EQ(NextHandle(), 5);
    EXPECT_EQ(Dos().GetAttributes("C:\\NEW.BAT").value, pc::attribute::kArchive);

    files.FileDelete("C:\\NEW.BAT");
    EXPECT_EQ(lastFileError, 0);
    EXPECT_FALSE(fs::exists(HostFile("NEW.BAT")));
}

// The error mapping: host conditions, real or injected, and the codes they give.
TEST_F(FileServicesTest, HostFailuresGiveTheirCodes) {
    Put("DATA.BIN", "0123456789");
    fs::create_directory(HostFile("SUBDIR"));
    host::headless::FileFaults& faults = pc.files.Faults();
    int16_t handle = -1;
    // Wraps a body so that it runs with DATA.BIN open and its handle in the shared variable.
    // FileClose reports a code of its own, so the body's code is saved before the close and put
    // back after it.
    auto withOpenFile = [&](const std::function<void()>& body) {
        // The body is copied because the parameter is gone by the time the returned function runs.
        // The other captures are references to locals of the test, which outlive the table.
        return [&, body] {
            int16_t h = -1;
            files.FileOpen("C:\\DATA.BIN", h);
            handle = h;
            body();
            const uint16_t code = lastFileError;
            files.FileClose(h);
            lastFileError = code;
        };
    };
    std::string buffer(4, ' ');
    struct Case {
        const char* what;
        std::function<void()> call;
        uint16_t code;
    };
    const Case cases[] = {
        {"open a missing file", [&] { files.FileOpen("C:\\NONE.DAT", handle); }, 53},
        {"open in a missing directory", [&] { files.FileOpen("C:\\NODIR\\X.DAT", handle); }, 76},
        {"open through a file as directory", [&] { files.FileOpen("C:\\DATA.BIN\\X", handle); },
         76},
        {"open a directory", [&] { files.FileOpen("C:\\SUBDIR", handle); }, 75},
        {"delete a missing file", [&] { files.FileDelete("C:\\NONE.DAT"); }, 53},
        {"delete in a missing directory", [&] { files.FileDelete("C:\\NODIR\\X.DAT"); }, 76},
        {"create in a missing directory", [&] { files.FileCreate("C:\\NODIR\\X.DAT"); }, 76},
        {"create over a directory", [&] { files.FileCreate("C:\\SUBDIR"); }, 75},
        {"set the stamp of a missing file", [&] { files.FileSetStamp("C:\\NONE.DAT", "1", ""); },
         53},
        {"full disk: a short write", withOpenFile([&] {
             // The fault is set inside the body, after the file has been opened, so that it
             // strikes the write and not the open.
             faults.shortWrites = 1;
             files.FileWrite(handle, "abcd");
         }),
         61},
        {"read fault (EIO)", withOpenFile([&] {
             faults.ioErrors = 1;
             files.FileRead(handle, buffer);
         }),
         57},
        {"write fault (EIO)", withOpenFile([&] {
             faults.ioErrors = 1;
             files.FileWrite(handle, "abcd");
         }),
         25},
        {"open on a write-protected disk",
         [&] {
             faults.readOnlyMedia = 1;
             files.FileOpen("C:\\DATA.BIN", handle);
         },
         70},
        {"create on a write-protected disk",
         [&] {
             faults.readOnlyMedia = 1;
             files.FileCreate("C:\\NEW.DAT");
         },
         70},
        {"delete on a write-protected disk",
         [&] {
             faults.readOnlyMedia = 1;
             files.FileDelete("C:\\DATA.BIN");
         },
         70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lastFileError = 0xFFFF;
        handle = 99;
        c.call();
        EXPECT_EQ(lastFileError, c.code);
        EXPECT_EQ(NextHandle(), 5) << "a handle was left open";
        // The row's text selects this check, so a row that tests a failing open must begin with
        // "open", and other rows must not. The read and write rows rightly end with a real handle
        // in the variable.
        if (std::string_view(c.what).starts_with("open")) {
            EXPECT_EQ(handle, -1);
        }
    }
    // Of "abcd" only "ab" was stored over "01". The same contents show that the write with the I/O
    // error stored nothing and that the delete on the protected disk left the file in place.
    EXPECT_EQ(Contents("DATA.BIN"), "ab23456789") << "the short write stored half";
    EXPECT_FALSE(fs::exists(HostFile("NEW.DAT")));
}

TEST_F(FileServicesTest, TheCallersCriticalErrorHandlerIsBackAfterEachOperation) {
    Put("DATA.BIN", "0123456789");
    int callersCalls = 0;
    // Counts its calls, which lets the test check two things: the failing read must not reach this
    // handler, and an error raised directly afterwards must reach it, exactly once.
    pc.machine->SetCriticalErrorHandler([&](uint8_t) {
        ++callersCalls;
        return pc::critical_answer::kFail;
    });
    int16_t handle = -1;
    files.FileOpen("C:\\DATA.BIN", handle);
    pc.files.Faults().ioErrors = 1;
    std::string buffer(4, ' ');
    files.FileRead(handle, buffer);
    EXPECT_EQ(lastFileError, 57);
    files.FileClose(handle);
    EXPECT_EQ(callersCalls, 0) << "DOS's prompt ran during a file operation";
    pc.machine->RaiseCriticalError(0);
    EXPECT_EQ(callersCalls, 1);
}

TEST_F(FileServicesTest, ASecondOpenWhileTheFileIsHeldIsASharingViolation) {
    Put("DATA.BIN", "0123456789");
    // The second open waits this long for the file before it gives up with 86, so a short wait
    // keeps the test quick.
    pc.files.SetLockWait(std::chrono::milliseconds(20));
    int16_t first = -1;
    int16_t second = -1;
    files.FileOpen("C:\\DATA.BIN", first);
    files.FileOpen("C:\\DATA.BIN", second);
    EXPECT_EQ(lastFileError, 86);
    EXPECT_EQ(second, -1);
    files.FileClose(first);
    files.FileOpen("C:\\DATA.BIN", second);
    EXPECT_EQ(lastFileError, 0);
    files.FileClose(second);
}

// Another session sharing drive C: has its turn with it (it has made its batch file
// and not read it back yet): a create waits, and then says who is in the way.
TEST_F(FileServicesTest, ACreateDuringAnotherSessionsTurnWithDriveCIsASharingViolation) {
    pc.files.SetLockWait(std::chrono::milliseconds(20));
    // A flock belongs to the open file description, not to the process. This separate open of the
    // drive's directory therefore conflicts with the machine's own locking just as another process
    // would, and closing it gives the lock up.
    const int other = ::open(pc.driveC.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    files.FileCreate("C:\\TEMP.BAT");
    EXPECT_EQ(lastFileError, 86);
    EXPECT_EQ(files::DescribeFileError(lastFileError), "another program is using the file");
    EXPECT_FALSE(fs::exists(HostFile("TEMP.BAT")));
    ::close(other);
    // The lock went with the descriptor, so the same create now succeeds.
    files.FileCreate("C:\\TEMP.BAT");
    EXPECT_EQ(lastFileError, 0);
}

TEST_F(FileServicesTest, AFileTheUserMayNotWriteStaysUnwritable) {
    if (const std::string why = testing::WhyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
    // Root may write anything: the refusals are made real by an unprivileged
    // user in a child process.
    Put("LOCKED.DAT", "root's");
    // Others may read the file but not write it, and the directory's 0755 lets them look names up
    // but not add or remove any.
    fs::permissions(HostFile("LOCKED.DAT"), fs::perms(0644));
    fs::permissions(pc.dir.Path(), fs::perms(0755));
    const fs::path drive = pc.dir.Path();
    // The child has its own copy of memory, so it builds its own services on the same drive and
    // hands the codes back as its result. The expectations are checked in the parent.
    const std::vector<uint16_t> codes = testing::RunAsNobody([&] {
        testing::Services s(drive);
        int16_t handle = 0;
        std::vector<uint16_t> results;
        s.files.FileOpen("C:\\LOCKED.DAT", handle);
        results.push_back(s.lastFileError);
        s.files.FileCreate("C:\\LOCKED.DAT");
        results.push_back(s.lastFileError);
        s.files.FileDelete("C:\\LOCKED.DAT");
        results.push_back(s.lastFileError);
        s.files.FileSetStamp("C:\\LOCKED.DAT", "1", "");
        results.push_back(s.lastFileError);
        s.files.FileCreate("C:\\NEW.DAT");  // the directory is not nobody's
        results.push_back(s.lastFileError);
        return results;
    });
    // In the order of the calls: open, create over the file, delete, stamp, create of a new file.
    // The open is refused although the file is readable to all, and the two creates differ: 87 for
    // an existing file, 67 for a new name.
    EXPECT_EQ(codes, (std::vector<uint16_t>{75, 87, 75, 75, 67}));
    EXPECT_EQ(Contents("LOCKED.DAT"), "root's");
}

TEST_F(FileServicesTest, AnOwnerStampsAFileTheyMadeReadOnlyButCannotWriteIt) {
    if (const std::string why = testing::WhyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
    // An installed program is often mode 555: its owner may not write it, yet
    // running a key sets its time.
    Put("OWN.EXE", "program");
    testing::GiveToNobody(HostFile("OWN.EXE"));
    // Mode 555 denies writing even to the owner, but the host lets an owner set a file's times
    // whatever its mode. So the stamp gives 0 and the open gives 75.
    fs::permissions(HostFile("OWN.EXE"), fs::perms(0555));
    fs::permissions(pc.dir.Path(), fs::perms(0755));
    const fs::path drive = pc.dir.Path();
    const std::vector<uint16_t> codes = testing::RunAsNobody([&] {
        testing::Services s(drive);
        std::vector<uint16_t> results;
        s.files.FileSetStamp("C:\\OWN.EXE", "3:33", "05-05-91");
        results.push_back(s.lastFileError);
        int16_t handle = 0;
        s.files.FileOpen("C:\\OWN.EXE", handle);
        results.push_back(s.lastFileError);
        return results;
    });
    EXPECT_EQ(codes, (std::vector<uint16_t>{0, 75}));
    // Read in the parent, through its own machine, so the stamp must have reached the host file
    // and not just the child's state.
    EXPECT_EQ(StampOf("C:\\OWN.EXE"), (Stamp{7200, 5797}));
    EXPECT_EQ(Contents("OWN.EXE"), "program");
}

// From version 3 on, DOS stores the program's path behind the environment strings. The path is
// therefore found even when there are no strings at all, as in the first row.
TEST(FileServices, ProgramPathComesFromTheEnvironmentBlock) {
    struct Case {
        uint8_t dosMajor;
        std::vector<std::string> environment;
        std::string expected;
    };
    const std::string path = "C:\\FKMENU\\FKMENU.EXE";
    const Case cases[] = {
        {5, {}, path},
        {5, {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS;C:\\"}, path},
        {3, {"PROMPT=$P$G"}, path},
        {2, {"PROMPT=$P$G"}, ""},  // before DOS 3 the block names no program
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment.size());
        host::headless::HeadlessHost host;
        // The path is configured in every row, so the empty result for DOS 2 comes from the
        // version alone. The settings go in when the machine is built, which is why each row
        // builds a new one.
        pc::MachineConfig config;
        config.dosMajor = c.dosMajor;
        config.environment = c.environment;
        config.programPath = path;
        pc::Machine machine(host, config);
        uint16_t lastFileError = 1234;
        files::FileServices services(machine, lastFileError);
        EXPECT_EQ(services.ProgramPath(), c.expected);
        EXPECT_EQ(lastFileError, 1234) << "ProgramPath leaves LastFileError alone";
    }
}

}  // namespace
}  // namespace fkmenu
