/*
 * Runs the DOS file calls of a headless machine against a real temporary directory that stands for
 * drive C:. The tests write and read that directory directly as well, so what a DOS call did is
 * checked from outside. Each call returns a result with a value or an error, and ExtendedError
 * tells the cause of the last failure, which can be more exact than the error returned. Faults of
 * the medium are switched on in the host's file layer just before the call that should meet them,
 * and reach the test through the critical error handler.
 */
#include "pc/dos_files.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "support/headless_pc.h"

namespace fkmenu {
namespace {

namespace fs = std::filesystem;
using pc::AccessMode;
using pc::DosResult;
namespace dos_error = pc::dos_error;

// A view, not a copy: the text must outlive the call it is passed to, as string literals do.
std::span<const uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class DosFilesTest : public ::testing::Test {
protected:
    testing::HeadlessPc pc;
    // Initialised from pc, so pc has to stay declared above it.
    pc::DosFiles& dos = pc.machine->Files();

    // Joins the name to the directory without DosFiles, so a wrong mapping there cannot hide
    // itself.
    fs::path HostFile(const std::string& name) const { return pc.dir.Path() / name; }
    void Put(const std::string& name, const std::string& contents) {
        std::ofstream(HostFile(name), std::ios::binary) << contents;
    }
    std::string Contents(const std::string& name) const {
        std::ifstream in(HostFile(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(DosFilesTest, NamesMapIntoTheDrivesDirectory) {
    const fs::path c = pc.dir.Path();
    struct Case {
        const char* name;
        fs::path expected;
    };
    // In C:\A\.\B\..\X the dot is dropped and B is undone by the two dots, which leaves A/X. A
    // name without a drive or a leading backslash starts at the root of C:. An empty path is the
    // answer for what cannot be mapped. None of these files has to exist.
    const Case cases[] = {
        {"C:\\TEMP.BAT", c / "TEMP.BAT"},
        {"c:\\Menu\\Data.Txt", c / "Menu" / "Data.Txt"},  // names keep their case
        {"C:TEMP.BAT", c / "TEMP.BAT"},
        {"TEMP.BAT", c / "TEMP.BAT"},
        {"\\DOS\\X.COM", c / "DOS" / "X.COM"},
        {"C:\\A\\.\\B\\..\\X", c / "A" / "X"},
        {"/opt/fkmenu/fkmenu", "/opt/fkmenu/fkmenu"},  // a host path as it is
        {"C:\\..\\etc\\passwd", ""},                   // above the drive's root
        {"D:\\X", ""},
        {"", ""},
    };
    for (const Case& c2 : cases) {
        SCOPED_TRACE(c2.name);
        EXPECT_EQ(dos.HostPath(c2.name), c2.expected);
    }
}

TEST_F(DosFilesTest, HostErrorsBecomeDosErrorNumbers) {
    Put("DATA.BIN", "0123456789");
    fs::create_directory(HostFile("SUBDIR"));
    // One handle for reading and one for writing, so that each can be used the wrong way round
    // below.
    const uint16_t reading = dos.Open("C:\\DATA.BIN", AccessMode::Read).value;
    const uint16_t writing = dos.Open("C:\\SUBDIR\\..\\DATA.BIN", AccessMode::Write).value;
    uint8_t buffer[4];
    // The calls are wrapped so that they run in the loop. ExtendedError can then be read right
    // after its own call, before another one changes it.
    struct Case {
        const char* what;
        std::function<DosResult()> call;
        uint16_t error;
    };
    // A missing last part is "file not found", while an earlier part that is missing or is no
    // directory is "path not found".
    const Case cases[] = {
        {"missing file", [&] { return dos.Open("C:\\NONE", AccessMode::Read); },
         dos_error::kFileNotFound},
        {"missing directory", [&] { return dos.Open("C:\\NODIR\\X", AccessMode::Read); },
         dos_error::kPathNotFound},
        {"a file as directory", [&] { return dos.Open("C:\\DATA.BIN\\X", AccessMode::Read); },
         dos_error::kPathNotFound},
        {"above the root", [&] { return dos.Open("C:\\..\\X", AccessMode::Read); },
         dos_error::kPathNotFound},
        {"no such drive", [&] { return dos.Open("E:\\X", AccessMode::Read); },
         dos_error::kInvalidDrive},
        {"a directory", [&] { return dos.Open("C:\\SUBDIR", AccessMode::Read); },
         dos_error::kAccessDenied},
        {"delete a directory", [&] { return dos.Delete("C:\\SUBDIR"); }, dos_error::kAccessDenied},
        {"close a handle never opened", [&] { return dos.Close(99); }, dos_error::kInvalidHandle},
        {"write a file opened for reading", [&] { return dos.Write(reading, Bytes("x")); },
         dos_error::kAccessDenied},
        {"read a file opened for writing", [&] { return dos.Read(writing, buffer); },
         dos_error::kAccessDenied},
        {"seek method 3", [&] { return dos.Seek(reading, 0, 3); }, dos_error::kInvalidFunction},
        {"stamp of a handle never opened", [&] { return dos.GetFileTime(42); },
         dos_error::kInvalidHandle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call().error, c.error);
        // For these failures both numbers agree; the critical errors and the sharing violation in
        // the tests below are where they differ.
        EXPECT_EQ(dos.ExtendedError(), c.error);
    }
    dos.Close(reading);
    dos.Close(writing);
}

TEST_F(DosFilesTest, DeviceFailuresGoToTheCriticalErrorHandler) {
    Put("DATA.BIN", "0123456789");
    std::vector<std::pair<uint8_t, uint16_t>> raised;  // critical error, extended error
    // The handler reads this by reference, so the test can change the answer later without
    // installing another handler.
    uint8_t answer = pc::critical_answer::kFail;
    // Runs in the middle of the failing call, and the extended error must already be set by then:
    // it is recorded here, not after the call.
    pc.machine->SetCriticalErrorHandler([&](uint8_t number) {
        raised.emplace_back(number, dos.ExtendedError());
        return answer;
    });
    host::headless::FileFaults& faults = pc.files.Faults();
    uint8_t buffer[4];
    const uint16_t handle = dos.Open("C:\\DATA.BIN", AccessMode::ReadWrite).value;
    struct Case {
        const char* what;
        std::function<DosResult()> call;
        uint8_t critical;
        uint16_t extended;
    };
    const Case cases[] = {
        {"read fault",
         [&] {
             // Armed inside the call, so that the one failure is met by this case and not by an
             // earlier one.
             faults.ioErrors = 1;
             return dos.Read(handle, buffer);
         },
         11, dos_error::kReadFault},
        {"write fault",
         [&] {
             faults.ioErrors = 1;
             return dos.Write(handle, Bytes("x"));
         },
         10, dos_error::kWriteFault},
        {"open on a read-only medium",
         [&] {
             faults.readOnlyMedia = 1;
             return dos.Open("C:\\DATA.BIN", AccessMode::Write);
         },
         0, dos_error::kWriteProtect},
        {"create on a read-only medium",
         [&] {
             faults.readOnlyMedia = 1;
             return dos.Create("C:\\NEW", 0x20);
         },
         0, dos_error::kWriteProtect},
        {"delete on a read-only medium",
         [&] {
             faults.readOnlyMedia = 1;
             return dos.Delete("C:\\DATA.BIN");
         },
         0, dos_error::kWriteProtect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        raised.clear();
        // After the answer "fail", the caller gets the same error whatever the cause was; the
        // cause is seen in the pair that the handler recorded. Exactly one pair is expected, as a
        // failed call is not tried again.
        EXPECT_EQ(c.call().error, dos_error::kFailOnInt24);
        EXPECT_EQ(raised, (std::vector<std::pair<uint8_t, uint16_t>>{{c.critical, c.extended}}));
    }

    // Opening for reading never meets the write protection.
    faults.readOnlyMedia = 1;
    const DosResult reading = dos.Open("C:\\DATA.BIN", AccessMode::Read);
    EXPECT_FALSE(reading.Failed());
    dos.Close(reading.value);
    faults.readOnlyMedia = 0;

    // Retry repeats the call until the fault has passed.
    raised.clear();
    answer = pc::critical_answer::kRetry;
    // Two faults make two handler calls: the read and its first retry fail, and the second retry
    // returns the 4 bytes.
    faults.ioErrors = 2;
    const DosResult read = dos.Read(handle, buffer);
    EXPECT_FALSE(read.Failed());
    EXPECT_EQ(read.value, 4);
    EXPECT_EQ(raised.size(), 2u);
    dos.Close(handle);
    // Unchanged, so neither the failed write of "x" nor the refused delete left a mark.
    EXPECT_EQ(Contents("DATA.BIN"), "0123456789");
}

TEST_F(DosFilesTest, HandlesStartAtFiveAndTheTableHoldsTwenty) {
    Put("DATA.BIN", "x");
    std::vector<uint16_t> handles;
    // Numbers 0 to 4 are taken from the start, so 15 opens get 5 to 19 and fill the table of 20.
    // The same file may be open for reading many times over.
    for (int i = 0; i < 15; ++i)
        handles.push_back(dos.Open("C:\\DATA.BIN", AccessMode::Read).value);
    EXPECT_EQ(handles.front(), 5);
    EXPECT_EQ(handles.back(), 19);
    EXPECT_EQ(dos.Open("C:\\DATA.BIN", AccessMode::Read).error, dos_error::kTooManyOpenFiles);
    // The freed number is handed out again. It is still in the list of handles, so the loop at the
    // end closes the new file too.
    dos.Close(7);
    EXPECT_EQ(dos.Open("C:\\DATA.BIN", AccessMode::Read).value, 7);
    for (uint16_t h : handles) dos.Close(h);
}

// Reading handle 0 gives no bytes, and a write to 1 reports all 5 as written. A device handle can
// be closed like any other and is invalid from then on.
TEST_F(DosFilesTest, StandardDevicesAnswerWithoutTouchingTheHost) {
    uint8_t buffer[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(dos.Read(0, buffer).value, 0);
    EXPECT_EQ(dos.Write(1, Bytes("hello")).value, 5);
    EXPECT_FALSE(dos.Seek(3, 100, 0).Failed());
    EXPECT_FALSE(dos.Close(3).Failed());
    EXPECT_EQ(dos.Close(3).error, dos_error::kInvalidHandle);
    EXPECT_EQ(dos.Seek(3, 100, 0).error, dos_error::kInvalidHandle);
}

TEST_F(DosFilesTest, WritesAtThePosition) {
    Put("DATA.BIN", "0123456789");
    const uint16_t handle = dos.Open("C:\\DATA.BIN", AccessMode::ReadWrite).value;
    EXPECT_EQ(dos.Seek(handle, 2, 0).value, 2);
    pc.files.Faults().shortWrites = 1;
    // Only "ab" is written, at offsets 2 and 3, which leaves the position at 4.
    EXPECT_EQ(dos.Write(handle, Bytes("abcd")).value, 2) << "a full disk writes short";
    // 0xFFFFFFFE is -2 as a signed number, so 4 - 2 gives position 2.
    EXPECT_EQ(dos.Seek(handle, 0xFFFFFFFE, 1).value, 2) << "from here, counted signed";
    // The file is cut at position 2, which also removes the "ab" written before and leaves "01".
    EXPECT_EQ(dos.Write(handle, Bytes("")).value, 0);
    dos.Close(handle);
    EXPECT_EQ(Contents("DATA.BIN"), "01") << "a write of no bytes sets the end";
}

TEST_F(DosFilesTest, AHeldFileIsASharingViolationForAnotherWriter) {
    Put("DATA.BIN", "x");
    // The second writer waits for the lock before it gives up, so a short wait keeps the test
    // quick.
    pc.files.SetLockWait(std::chrono::milliseconds(20));
    const DosResult first = dos.Open("C:\\DATA.BIN", AccessMode::ReadWrite);
    // The call itself reports "access denied"; only the extended error names the sharing
    // violation.
    EXPECT_EQ(dos.Open("C:\\DATA.BIN", AccessMode::Write).error, dos_error::kAccessDenied);
    EXPECT_EQ(dos.ExtendedError(), dos_error::kSharingViolation);
    const DosResult reader = dos.Open("C:\\DATA.BIN", AccessMode::Read);
    EXPECT_FALSE(reader.Failed()) << "readers see the last committed file";
    dos.Close(reader.value);
    dos.Close(first.value);
    const DosResult again = dos.Open("C:\\DATA.BIN", AccessMode::Write);
    EXPECT_FALSE(again.Failed());
    dos.Close(again.value);
}

// Time is hour * 2048 + minute * 32 + seconds / 2, so 7 seconds are stored as 3. Date is (year -
// 1980) * 512 + month * 32 + day: 1991-05-05 is 11 * 512 + 5 * 32 + 5 = 5797, and 3:33 is 3 * 2048
// + 33 * 32 = 7200. For 1975 the result is 0x21, month 1 and day 1 of year 0, and the noon is
// dropped too.
TEST_F(DosFilesTest, FileTimesArePackedInLocalTime) {
    Put("DATA.BIN", "x");
    struct Case {
        int year, month, day, hour, minute, second;
        uint16_t time;
        uint16_t date;
    };
    // clang-format off
    const Case cases[] = {
        {2001, 2, 3,  4,  5, 7, 4 * 2048 + 5 * 32 + 3, 21 * 512 + 2 * 32 + 3},
        {1991, 5, 5,  3, 33, 0, 7200,                  5797},
        {1975, 1, 1, 12,  0, 0, 0,                     0x21},  // before 1980: its first day
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        std::tm local{};
        local.tm_year = c.year - 1900;
        local.tm_mon = c.month - 1;
        local.tm_mday = c.day;
        local.tm_hour = c.hour;
        local.tm_min = c.minute;
        local.tm_sec = c.second;
        // Lets mktime find out whether summer time applies on that day; a fixed 0 would move
        // summer stamps by an hour where it does.
        local.tm_isdst = -1;
        const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
        // Set before the file is opened. The file clock may count from another epoch than the
        // system clock, so the time is converted.
        fs::last_write_time(HostFile("DATA.BIN"), std::chrono::file_clock::from_sys(when));
        const uint16_t handle = dos.Open("C:\\DATA.BIN", AccessMode::Read).value;
        const DosResult stamp = dos.GetFileTime(handle);
        EXPECT_EQ(stamp.value, c.time);
        EXPECT_EQ(stamp.value2, c.date);
        dos.Close(handle);
    }
}

}  // namespace
}  // namespace fkmenu
