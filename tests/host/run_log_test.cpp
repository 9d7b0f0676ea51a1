// The run log's records: texts as the export writes them and nothing that could
// drive a terminal, each field and the whole record bounded, the client believed
// only from sshd, and a full disk that never leaves half a record.
#include "host/run_log.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/headless_pc.h"

namespace fkmenu {
namespace {

namespace fs = std::filesystem;
using common::Event;
using common::LogEvent;

// Splits at newlines and drops them. A last line without its newline still comes back as an entry,
// so a record broken off at the end of the file is seen by the checks on each line; a file that
// cannot be opened gives no lines.
std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Keeps the final newline that Lines drops, so a test can tell a finished last record from one
// that merely ends in a brace.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A text as a JSON string holds it: the backslash doubled.
std::string Json(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

bool HasControl(std::string_view text) {
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as E2h would be negative and pass for a control
        // below 20h; as uint8_t, bytes from 80h up count as text.
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

TEST(RunLogText, MenuTextsAsTheExportWritesThemAndHostTextsWithoutControls) {
    struct Case {
        const char* what;
        std::string in;
        bool host;
        std::string out;
    };
    // The NUL case gives its length because a string built from a bare literal stops at the first
    // NUL. The C1 case is two literals because a hex escape takes in every hex digit after it, and
    // would swallow the 31 of "31m".
    const Case cases[] = {
        {"glyphs of 01h to 03h", "\x01\x02\x03", false, "\xE2\x98\xBA\xE2\x98\xBB\xE2\x99\xA5"},
        {"ESC and BEL in a menu text", "\x1B\x07", false, "\xE2\x86\x90\xE2\x80\xA2"},
        {"NUL and DEL", std::string("\0\x7F", 2), false, " \xE2\x8C\x82"},
        {"a host text's ESC and BEL", "a\x1B]2;x\x07", true, "a\\x1b]2;x\\x07"},
        {"UTF-8 kept", "j\xC3\xB6rg", true, "j\xC3\xB6rg"},
        {"a C1 control escaped",
         "\xC2\x9B"
         "31m",
         true, "\\xc2\\x9b31m"},
        {"a stray byte escaped", "\xFF", true, "\\xff"},
        {"the backslash, so that escapes cannot be forged", "\\x41", true, "\\x5cx41"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.host ? host::LogHostText(c.in) : host::LogText(c.in), c.out);
    }
}

TEST(RunLogBounds, LongFieldsAreCutWithTheirLengthAndNoRecordPassesFourKilobytes) {
    host::LogContext context{"visitor", 1001, "/dev/pts/3", 42, "/usr/bin/fk", "192.0.2.7"};
    {
        SCOPED_TRACE("one field of 120 KB");
        Event event(LogEvent::IgnoredArgument);
        event.Text("argument", std::string(120000, 'A'));
        const std::string line = host::JsonRecord(event, context, "t");
        // The closing quote right after 1024 letters pins the cut exactly. The length that follows
        // is that of the whole text, 120000, and the brace after it shows that it ends the record.
        EXPECT_NE(line.find("\"argument\":\"" + std::string(1024, 'A') + "\","), std::string::npos);
        EXPECT_NE(line.find("\"argument_length\":120000}"), std::string::npos) << line;
    }
    {
        SCOPED_TRACE("every field long: the record still fits, every cut field says so");
        host::LogContext huge{std::string(3000, 'u'), 1,
                              std::string(3000, 't'), 2,
                              std::string(3000, 'e'), std::string(3000, 'c')};
        Event event(LogEvent::IgnoredArgument);
        // Five fields of 1024 bytes would already pass four kilobytes, and each quote here doubles
        // in JSON, so the bound on a single field is not enough: the fields have to shrink further
        // for the record to fit.
        event.Text("argument", std::string(5000, '"'));
        const std::string line = host::JsonRecord(event, huge, "t");
        // The one byte more is the newline that ends the record in the file.
        EXPECT_LE(line.size() + 1, host::kLogRecordBytes);
        for (const char* field : {"user", "tty", "executable", "client", "argument"}) {
            EXPECT_NE(line.find("\"" + std::string(field) + "_length\":"), std::string::npos)
                << field;
        }
        EXPECT_LE(host::SyslogMessage(event, huge, 4000).size(), 4000U);
    }
    {
        SCOPED_TRACE("a cut never splits a character or an escape");
        Event glyphs(LogEvent::IgnoredArgument);
        // 2 + 340 * 3 = 1022 bytes fit into 1024; a 341st glyph would make 1025, so it is left out
        // whole. The two letters in front keep the limit from falling on the same place in a
        // character as it would with glyphs alone.
        glyphs.Text("argument", "AB" + std::string(2000, '\x01'));  // 3 bytes each
        const std::string line = host::JsonRecord(glyphs, context, "t");
        EXPECT_NE(line.find("\"AB" + host::LogText(std::string(340, '\x01')) + "\","),
                  std::string::npos);
        host::LogContext escapes = context;
        escapes.executable = "ab" + std::string(2000, '\x1B');  // \x1b: 4 bytes each
        const std::string cut = host::JsonRecord(Event(LogEvent::End), escapes, "t");
        // The limit counts the escaped text before JSON doubles its backslashes: 2 + 255 * 4 =
        // 1022 bytes stay, as one more escape would make 1026. The length given is of that same
        // form, 2 + 2000 * 4 = 8002, not the 2002 bytes put in.
        EXPECT_NE(
            cut.find("\"executable\":\"ab" + Json(host::LogHostText(std::string(255, '\x1B'))) +
                     "\",\"executable_length\":8002"),
            std::string::npos)
            << cut;
    }
}

// A /proc of made-up processes: each a status file and an exe link.
class FakeProc {
public:
    // The four Uid columns are the real, effective, saved and file system ids, all alike here. Add
    // a pid only once to a FakeProc: creating its exe link a second time throws.
    void Add(int pid, const std::string& name, int uid, int parent, const fs::path& exe) {
        const fs::path dir = dir_.Path() / std::to_string(pid);
        fs::create_directories(dir);
        std::ofstream(dir / "status") << "Name:\t" << name << "\nPPid:\t" << parent << "\nUid:\t"
                                      << uid << "\t" << uid << "\t" << uid << "\t" << uid << "\n";
        fs::create_symlink(exe, dir / "exe");
    }
    std::string Path() const { return dir_.Path().string(); }
    const fs::path& Dir() const { return dir_.Path(); }

private:
    testing::TempDir dir_;
};

TEST(RunLogClient, BelievedOnlyFromSshdsSessionUnderSshdsRootProcess) {
    if (!fs::exists("/usr/sbin/sshd")) GTEST_SKIP() << "no /usr/sbin/sshd to point at";
    struct Case {
        const char* what;
        std::string sessionName;
        int daemonUid;
        std::string daemonName;
        bool ownCopy;  // the session runs a copy of sshd of the user's own
        bool believed;
    };
    const Case cases[] = {
        {"sshd's session under sshd as root", "sshd", 0, "sshd", false, true},
        {"su as the parent", "su", 0, "sshd", false, false},
        {"a session under a daemon that is not root", "sshd", 1000, "sshd", false, false},
        {"a session under another root process", "sshd", 0, "cron", false, false},
        {"a copy of sshd named like it", "sshd", 0, "sshd", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeProc proc;
        const fs::path copy = proc.Dir() / "sshd";
        std::ofstream(copy) << "";
        // Process 200 is the daemon and 300 its child, the session. The daemon's exe link is
        // sshd's in every case, so in the "cron" case only the name in its status file speaks
        // against it.
        proc.Add(200, c.daemonName, c.daemonUid, 1, "/usr/sbin/sshd");
        proc.Add(300, c.sessionName, 1000, 200, c.ownCopy ? copy : fs::path("/usr/sbin/sshd"));
        EXPECT_EQ(host::SshdIsParent(300, proc.Path()), c.believed);
    }
    EXPECT_FALSE(host::SshdIsParent(::getppid())) << "the tests' parent is no sshd";
}

// A tmpfs of `bytes` on `dir`, in a mount namespace of this process's own that
// passes nothing to the machine's; empty, or why not.
std::string MountSmallTmpfs(const fs::path& dir, size_t bytes) {
    if (::geteuid() != 0) return "mounting needs root";
    // This holds for the whole test process and is not undone afterwards.
    if (::unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + strerror(errno);
    // Propagation can only be set on a mount point, so the directory is first bound onto itself
    // and that mount made private; the tmpfs then goes on top. That makes two mounts on one
    // directory, which is why the test unmounts twice.
    if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, dir.c_str(), nullptr, MS_PRIVATE, nullptr) != 0) {
        return std::string("cannot make a private mount: ") + strerror(errno);
    }
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        return std::string("cannot mount a tmpfs: ") + strerror(errno);
    }
    return "";
}

// Fills the file system that holds `file` to the last byte.
void Fill(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string chunk(512, 'x');
    // A short write still counts as progress; the loop ends when nothing more goes in, and single
    // bytes then take up what is left. If the open failed, both loops end at their first write.
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    while (::write(fd, "x", 1) > 0) {
    }
    ::close(fd);
}

TEST(RunLogFullDisk, ARecordGoesInWholeOrNotAtAllAndTheFailureIsSaidOnce) {
    testing::TempDir scratch;
    const fs::path dir = scratch.Path() / "small";
    fs::create_directory(dir);
    if (const std::string why = MountSmallTmpfs(dir, 16384); !why.empty()) GTEST_SKIP() << why;
    const fs::path file = dir / "run.log";
    const std::string setting = file.string();
    auto log = host::RunLog::FromSetting(setting.c_str(), {"visitor", 1, "", 2, "/fk", ""});
    Event event(LogEvent::IgnoredArgument);
    event.Text("argument", std::string(300, 'A'));
    // Written before the disk is filled, so that the log already owns a page with room left in it.
    // With pages of 4096 bytes, the 40 later records, each over 300 bytes, need more than 12000
    // and must run out part of the way.
    log->Record(event);
    Fill(dir / "filler");
    // Records go in until one meets the full disk half way, and then none.
    for (int i = 0; i < 40; ++i) log->Record(event);
    const std::optional<std::string> problem = log->TakeProblem();
    ASSERT_TRUE(problem.has_value());
    // Many of the 40 records fail, yet there is one message, and taking it clears it.
    EXPECT_EQ(*problem, "Run log " + setting + ": " + std::strerror(ENOSPC));
    EXPECT_FALSE(log->TakeProblem().has_value());
    const std::string whole = host::JsonRecord(event, {"visitor", 1, "", 2, "/fk", ""}, "t");
    const size_t full = fs::file_size(file);
    for (const std::string& line : Lines(file)) {
        // The sample record has "t", one byte, where a real one has its time, hence the time's
        // length less one. Equal lengths show that no line was cut short or run together with
        // another.
        EXPECT_EQ(line.size(), whole.size() + host::Rfc3339Now().size() - 1) << line;
        EXPECT_EQ(line.back(), '}');
    }
    EXPECT_EQ(ReadAll(file).back(), '\n');
    // Room again: the next record follows the last whole one.
    fs::remove(dir / "filler");
    log->Record(event);
    // Growth shows that the same log object writes again after a failure; the lines are then
    // checked once more, since a leftover half record would have joined with the new one.
    EXPECT_GT(fs::file_size(file), full);
    for (const std::string& line : Lines(file)) {
        EXPECT_EQ(line.back(), '}') << line;
        EXPECT_FALSE(HasControl(line)) << line;
    }
    ::umount2(dir.c_str(), MNT_DETACH);
    ::umount2(dir.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace fkmenu
