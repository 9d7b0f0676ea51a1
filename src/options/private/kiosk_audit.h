// What the parts of the kiosk audit share: the report they write, the files they
// read (regular files only, each within a bound, each once), the account audited,
// the time budget of the programs they ask, and the parts themselves.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "host/accounts.h"
#include "host/bounded_command.h"
#include "options/kiosk_check.h"
#include "store/block_layout.h"
#include "store/kiosk_settings.h"

namespace fkmenu::kiosk_check {

// The most bytes the audit reads of a text file (configuration, allow lists) and of
// the account files, which a large site may fill with many users.
inline constexpr uint64_t kMostTextBytes = uint64_t{1} << 20;
inline constexpr uint64_t kMostAccountBytes = uint64_t{16} << 20;

class Report {
public:
    explicit Report(std::FILE* out) : out_(out) {}
    void Ok(const std::string& text) { Line("ok", text); }
    void Warn(const std::string& text) { Line("warn", text); }
    void Fail(const std::string& text) {
        Line("FAIL", text);
        failed_ = true;
    }
    bool Failed() const { return failed_; }

private:
    void Line(std::string_view level, const std::string& text);
    std::FILE* out_;
    bool failed_ = false;
};

// A file as the audit found it.
struct FileText {
    enum class State { Missing, Refused, Read };
    State state = State::Missing;
    std::string text;
    bool Read() const { return state == State::Read; }
};

// Reads each file once, as a regular file of at most its bound: a pipe, a device or
// a file too large is refused with one FAIL line that names it and why, the first
// time it is asked for.
class AuditFiles {
public:
    explicit AuditFiles(Report& report) : report_(report) {}
    const FileText& Text(const std::filesystem::path& path, uint64_t mostBytes = kMostTextBytes);
    // What an executable holds, read once as --import-from reads it.
    struct Copy {
        std::optional<store::layout::Image> menu;   // none: no single menu block
        std::optional<store::KioskSettings> kiosk;  // none: not a kiosk copy
        std::string why;                            // why not, when either is missing
    };
    const Copy& CopyOf(const std::filesystem::path& path);

private:
    Report& report_;
    std::map<std::string, FileText> texts_;
    std::map<std::string, Copy> copies_;
};

struct Who {
    host::Account account;
    std::set<unsigned> groups;
};

// One audit under way: what the parts read, ask and write.
struct Audit {
    const SystemFiles& files;
    const Who& who;
    Report& report;
    AuditFiles& read;
    host::CommandBudget& budget;
};

// A copy of the menu that runs as a kiosk whatever its environment, from the
// [kiosk] table stored in it: the copy a visitor's login shell must be.
bool IsKioskCopy(Audit& audit, const std::filesystem::path& path, std::string& why);

void CheckSshd(Audit& audit);
void CheckDoors(Audit& audit);
void CheckMenu(Audit& audit, const std::filesystem::path& copy);

// Splits on white space and compares names the way the audited files do.
bool ListsName(std::string_view text, std::string_view name);

}  // namespace fkmenu::kiosk_check
