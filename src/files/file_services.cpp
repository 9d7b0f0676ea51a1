#include "files/file_services.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

namespace fkmenu::files {

namespace {

using pc::DosResult;

// clang-format off
// The code of a DOS error number; numbers of 33 and above count as 33.
constexpr std::array<uint16_t, 34> kErrorCodes = {
    //   0    1    2    3    4    5    6    7    8    9
         0, 127,  53,  76,  78,  75,  52, 127, 127, 127,
    //  10   11   12   13   14   15   16   17   18   19
       127, 127, 127, 127, 127,  77,  75,  74,  53,  64,
    //  20   21   22   23   24   25   26   27   28   29
        58,  61,  67,  62,  80,  81,  82,  83,  84,  73,
    //  30   31   32   33 and above
        85,  86,  87, 127,
};
static_assert(kErrorCodes.size() == 34);

// The code of a critical error number; numbers of 13 and above count as 13.
constexpr std::array<uint16_t, 14> kCriticalCodes = {
    70,   //  0 write-protected disk
    68,   //  1 unit not recognised
    71,   //  2 drive not ready
    57,   //  3
    57,   //  4
    57,   //  5
    57,   //  6
    72,   //  7 media not recognised
    57,   //  8
    27,   //  9 printer out of paper
    25,   // 10 write fault
    57,   // 11
    57,   // 12
    127,  // 13 and above
};
static_assert(kCriticalCodes.size() == 14);
// clang-format on

// The numbers the operations use for their own findings, read through the
// same table as DOS's errors.
namespace finding {
constexpr uint16_t kHandleRefused = 6;      // 52
constexpr uint16_t kBadName = 19;           // 64
constexpr uint16_t kShortWrite = 21;        // 61
constexpr uint16_t kAttributesFailed = 22;  // 67
constexpr uint16_t kShortRead = 23;         // 62
constexpr uint16_t kBadTime = 24;           // 80
constexpr uint16_t kBadDate = 25;           // 81
constexpr uint16_t kZeroLength = 27;        // 83
constexpr uint16_t kLocked = 30;            // 85
constexpr uint16_t kShared = 31;            // 86
constexpr uint16_t kReadOnly = 32;          // 87
}  // namespace finding

constexpr uint16_t Translate(uint16_t dosError) {
    return kErrorCodes[std::min<size_t>(dosError, kErrorCodes.size() - 1)];
}

constexpr uint16_t kEnvironmentSegmentAt = 0x2C;  // in the program segment prefix
constexpr uint16_t kDeviceHandleLast = 4;

bool BadName(std::string_view name) {
    return name.empty() || name.size() > pc::DosFiles::NameLimit(name);
}

// A number of a time or date text: blanks and tabs skipped, then one or more
// decimal digits. Large values are held at a ceiling that no range admits.
std::optional<int> ReadNumber(std::string_view text, size_t& at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    const size_t start = at;
    int value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = std::min(value * 10 + (text[at] - '0'), 1'000'000);
        ++at;
    }
    if (at == start) return std::nullopt;
    return value;
}

// "h[:m[:s]]" with ":" or "." between the parts; what follows the seconds is
// not looked at.
std::optional<uint16_t> ParseTime(std::string_view text) {
    std::array<int, 3> parts{};  // hours, minutes, seconds
    size_t at = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::optional<int> number = ReadNumber(text, at);
        if (!number) return std::nullopt;
        parts[i] = *number;
        if (i + 1 == parts.size() || at == text.size()) break;
        if (text[at] != ':' && text[at] != '.') return std::nullopt;
        ++at;
    }
    const auto [hours, minutes, seconds] = parts;
    if (hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
    return static_cast<uint16_t>(hours * 2048 + minutes * 32 + seconds / 2);
}

// Three numbers with "/", "-" or "." between them, in the country's order.
std::optional<uint16_t> ParseDate(std::string_view text, uint16_t order) {
    std::array<int, 3> numbers{};
    size_t at = 0;
    for (size_t i = 0; i < numbers.size(); ++i) {
        const std::optional<int> number = ReadNumber(text, at);
        if (!number) return std::nullopt;
        numbers[i] = *number;
        if (i + 1 == numbers.size()) {
            if (at != text.size()) return std::nullopt;
        } else {
            if (at == text.size() || (text[at] != '/' && text[at] != '-' && text[at] != '.')) {
                return std::nullopt;
            }
            ++at;
        }
    }
    int month = numbers[0];
    int day = numbers[1];
    int year = numbers[2];
    if (order == 1) {
        day = numbers[0];
        month = numbers[1];
    } else if (order == 2) {
        year = numbers[0];
        month = numbers[1];
        day = numbers[2];
    }
    // 80 to 99 stand for 1980 to 1999; 1980 to 2099 may be written in full.
    year -= 80;
    if (year >= 20) year -= 1900;
    if (year < 0 || year > 119) return std::nullopt;
    static constexpr std::array<int, 12> kMonthDays = {31, 28, 31, 30, 31, 30,
                                                       31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return std::nullopt;
    const int length =
        month == 2 && year % 4 == 0 ? 29 : kMonthDays[static_cast<size_t>(month - 1)];
    if (day < 1 || day > length) return std::nullopt;
    return static_cast<uint16_t>(year * 512 + month * 32 + day);
}

}  // namespace

// Installs the operation's own critical-error handler for its duration and
// turns DOS's outcomes into LastFileError.
class FileServices::Guard {
public:
    explicit Guard(FileServices& services)
        : services_(services), dosMajor_(services.machine_.DosVersionMajor()) {
        previous_ = Pc().SetCriticalErrorHandler(
            [this](uint8_t errorNumber) { return OnCriticalError(errorNumber); });
        services_.lastFileError_ = 0;
        services_.lastFileCause_ = common::FileCause::None;
    }
    ~Guard() { Pc().SetCriticalErrorHandler(std::move(previous_)); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    // Whether a DOS call succeeded. When the critical-error handler ran during
    // the call, it failed whatever DOS returned, and the handler's code stands.
    bool Check(const DosResult& result) {
        wasCritical_ = critical_;
        if (critical_ || result.Failed()) services_.lastFileCause_ = Dos().LastCause();
        if (critical_) {
            critical_ = false;
            return false;
        }
        if (result.Failed()) {
            Set(Translate(result.error));
            return false;
        }
        return true;
    }
    bool WasCritical() const { return wasCritical_; }

    void Refuse(uint16_t findingNumber) { Set(Translate(findingNumber)); }
    // Fewer bytes written than asked: the host's cause tells a full disk from a
    // file size limit.
    void RefuseShortWrite() {
        Refuse(finding::kShortWrite);
        services_.lastFileCause_ = Dos().LastCause();
    }
    void Set(uint16_t code) { services_.lastFileError_ = code; }
    uint16_t Code() const { return services_.lastFileError_; }
    uint8_t DosMajor() const { return dosMajor_; }
    pc::Machine& Pc() { return services_.machine_; }
    pc::DosFiles& Dos() { return services_.machine_.Files(); }

private:
    uint8_t OnCriticalError(uint8_t errorNumber) {
        Pc().EnableInterrupts();
        uint16_t code = kCriticalCodes[std::min<size_t>(errorNumber, kCriticalCodes.size() - 1)];
        if (dosMajor_ >= 3) {
            const uint16_t extended = Dos().ExtendedError();
            if (extended == pc::dos_error::kSharingViolation) {
                code = Translate(finding::kShared);
            } else if (extended == pc::dos_error::kLockViolation) {
                code = Translate(finding::kLocked);
            }
        }
        Set(code);
        critical_ = true;
        return pc::critical_answer::kIgnore;
    }

    FileServices& services_;
    pc::Machine::CriticalErrorHandler previous_;
    uint8_t dosMajor_ = 0;
    bool critical_ = false;
    bool wasCritical_ = false;
};

FileServices::FileServices(pc::Machine& machine, uint16_t& lastFileError)
    : machine_(machine), lastFileError_(lastFileError) {}

std::string FileServices::ProgramPath() {
    if (machine_.DosVersionMajor() < 3) return {};
    // After the environment strings and the NUL that ends them come a word and
    // the program's full path.
    const uint16_t segment = machine_.ReadWord(machine_.GetPsp(), kEnvironmentSegmentAt);
    uint16_t at = 0;
    while (machine_.ReadByte(segment, at) != 0 ||
           machine_.ReadByte(segment, static_cast<uint16_t>(at + 1)) != 0) {
        if (++at == 0xFFFF) return {};
    }
    std::string path;
    for (uint16_t i = static_cast<uint16_t>(at + 4); i != 0; ++i) {
        const uint8_t byte = machine_.ReadByte(segment, i);
        if (byte == 0) return path;
        path.push_back(static_cast<char>(byte));
    }
    return {};
}

void FileServices::FileOpen(std::string_view name, int16_t& handle) {
    Open(name, pc::AccessMode::ReadWrite, handle);
}

void FileServices::FileOpenForReading(std::string_view name, int16_t& handle) {
    Open(name, pc::AccessMode::Read, handle);
}

void FileServices::Open(std::string_view name, pc::AccessMode mode, int16_t& handle) {
    Guard guard(*this);
    handle = -1;
    if (BadName(name)) return guard.Refuse(finding::kBadName);
    const DosResult result = guard.Dos().Open(name, mode);
    if (guard.Check(result)) {
        handle = static_cast<int16_t>(result.value);
        return;
    }
    if (!guard.WasCritical() && result.error == pc::dos_error::kAccessDenied &&
        guard.DosMajor() >= 3) {
        const uint16_t extended = guard.Dos().ExtendedError();
        if (extended == pc::dos_error::kSharingViolation) {
            guard.Refuse(finding::kShared);
        } else if (extended == pc::dos_error::kLockViolation) {
            guard.Refuse(finding::kLocked);
        } else {
            guard.Refuse(pc::dos_error::kAccessDenied);
        }
    }
}

void FileServices::FileClose(int16_t handle) {
    Guard guard(*this);
    if (handle >= 0 && handle <= kDeviceHandleLast) return guard.Refuse(finding::kHandleRefused);
    // -1 goes to DOS as 0FFFFh, which it rejects.
    guard.Check(guard.Dos().Close(static_cast<uint16_t>(handle)));
}

void FileServices::FileSeek(int16_t handle, uint32_t position) {
    Guard guard(*this);
    if (handle == 0) return guard.Refuse(finding::kHandleRefused);
    guard.Check(guard.Dos().Seek(static_cast<uint16_t>(handle), position, 0));
}

void FileServices::FileRead(int16_t handle, std::string& buffer) {
    Guard guard(*this);
    if (buffer.empty()) return guard.Refuse(finding::kZeroLength);
    std::vector<uint8_t> bytes(buffer.size());
    const DosResult result = guard.Dos().Read(static_cast<uint16_t>(handle), bytes);
    if (!guard.Check(result)) return;
    // At the end of the file the bytes delivered stand at the start and the
    // rest of the buffer keeps what it held.
    std::copy_n(bytes.begin(), result.value, buffer.begin());
    if (result.value < buffer.size()) guard.Refuse(finding::kShortRead);
}

void FileServices::FileWrite(int16_t handle, std::string_view text) {
    Guard guard(*this);
    if (text.empty()) return guard.Refuse(finding::kZeroLength);
    const auto bytes = std::as_bytes(std::span(text.data(), text.size()));
    const DosResult result =
        guard.Dos().Write(static_cast<uint16_t>(handle),
                          std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    if (!guard.Check(result)) return;
    if (result.value < text.size()) guard.RefuseShortWrite();
}

void FileServices::FileDelete(std::string_view name) {
    Guard guard(*this);
    if (BadName(name)) return guard.Refuse(finding::kBadName);
    guard.Check(guard.Dos().Delete(name));
}

void FileServices::FileCreate(std::string_view name) {
    Guard guard(*this);
    if (BadName(name)) return guard.Refuse(finding::kBadName);
    const DosResult created = guard.Dos().Create(name, pc::attribute::kArchive);
    if (guard.Check(created)) {
        guard.Check(guard.Dos().Close(created.value));
        return;
    }
    if (guard.WasCritical() || created.error != pc::dos_error::kAccessDenied) return;
    // Another program holds the file (another session's turn with it): said as
    // such, as an open says it, not as a file that is read-only or not the user's.
    if (guard.DosMajor() >= 3 && guard.Dos().ExtendedError() == pc::dos_error::kSharingViolation) {
        return guard.Refuse(finding::kShared);
    }
    // Tell a read-only file from other refusals by its attributes.
    const DosResult attributes = guard.Dos().GetAttributes(name);
    if (!guard.Check(attributes)) {
        if (!guard.WasCritical()) guard.Refuse(finding::kAttributesFailed);
    } else if ((attributes.value & pc::attribute::kReadOnly) != 0) {
        guard.Refuse(finding::kReadOnly);
    } else {
        guard.Refuse(pc::dos_error::kAccessDenied);
    }
}

void FileServices::FileSetStamp(std::string_view name, std::string_view time,
                                std::string_view date) {
    Guard guard(*this);
    const uint16_t order = guard.DosMajor() != 0 ? guard.Dos().CountryDateOrder() : 0;
    if (BadName(name)) return guard.Refuse(finding::kBadName);
    const DosResult opened = guard.Dos().Open(name, pc::AccessMode::Write);
    if (!guard.Check(opened)) return;
    const uint16_t handle = opened.value;

    [&] {
        const DosResult current = guard.Dos().GetFileTime(handle);
        if (!guard.Check(current)) return;
        uint16_t dosTime = current.value;
        uint16_t dosDate = current.value2;
        if (time == "*") {
            const pc::Machine::DosTime now = guard.Pc().GetTime();
            dosTime = static_cast<uint16_t>(now.hour * 2048 + now.minute * 32 + now.second / 2);
        } else if (!time.empty()) {
            const std::optional<uint16_t> parsed = ParseTime(time);
            if (!parsed) return guard.Refuse(finding::kBadTime);
            dosTime = *parsed;
        }
        if (date == "*") {
            const pc::Machine::DosDate today = guard.Pc().GetDate();
            const int year = std::max(0, static_cast<int>(today.year) - 1980);
            dosDate = static_cast<uint16_t>(year * 512 + today.month * 32 + today.day);
        } else if (!date.empty()) {
            const std::optional<uint16_t> parsed = ParseDate(date, order);
            if (!parsed) return guard.Refuse(finding::kBadDate);
            dosDate = *parsed;
        }
        guard.Check(guard.Dos().SetFileTime(handle, dosTime, dosDate));
    }();

    // The file is closed on every path; an earlier failure keeps its code.
    const uint16_t earlier = guard.Code();
    guard.Check(guard.Dos().Close(handle));
    if (earlier != 0) guard.Set(earlier);
}

}  // namespace fkmenu::files
