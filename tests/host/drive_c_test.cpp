/*
 * Checks which host directory becomes drive C:, which ones are refused, and that a directory once
 * resolved stays the one written to and read from. The resolution cases build directories of
 * differing modes under a temporary one and compare the returned path, error text and permissions.
 * The cases with a second user give files away or fork children that drop to another user id, so
 * they are skipped unless run as root. The swap case orders its processes with two pipes: the
 * menu's child resolves the drive and waits, the parent lets another child swap the directory,
 * then tells the first to write.
 */
#include "host/drive_c.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <utility>

#include "host/headless/headless_host.h"
#include "host/posix_files.h"
#include "host/shell/handover.h"
#include "pc/machine.h"

#include "host/process.h"
#include "support/headless_pc.h"

namespace fkmenu {
namespace {

namespace fs = std::filesystem;
using host::DriveCEnvironment;

TEST(DriveC, IsAPrivateDirectoryOfTheUser) {
    testing::TempDir temp;
    const fs::path& t = temp.Path();
    fs::create_directory(t / "shared");
    fs::permissions(t / "shared", fs::perms(0775));
    std::ofstream(t / "file") << "x";
    for (const auto& [name, mode] : {std::pair{"group", 0775}, {"open", 0777}, {"sticky", 01777}}) {
        fs::create_directory(t / name);
        // create_directory is subject to the umask, so chmod sets the exact bits, the sticky one
        // included.
        ASSERT_EQ(::chmod((t / name).c_str(), static_cast<mode_t>(mode)), 0);
    }
    struct Case {
        const char* what;
        DriveCEnvironment environment;
        fs::path directory;  // empty: refused
        // A part of the expected error text, looked for only where the directory is refused.
        const char* message = "";
    };
    // The four strings are tried in order: a named directory is used as it stands, the others get
    // a fixed path below them. The "state" case shows that a relative second string is passed over
    // rather than used.
    const Case cases[] = {
        {"named", {(t / "named").string(), (t / "run").string(), "", ""}, t / "named"},
        {"runtime",
         {"", (t / "run").string(), (t / "state").string(), t.string()},
         t / "run" / "fkmenu" / "C"},
        {"state",
         {"", "relative", (t / "state").string(), t.string()},
         t / "state" / "fkmenu" / "C"},
        {"home",
         {"", "", "", (t / "home").string()},
         t / "home" / ".local" / "state" / "fkmenu" / "C"},
        {"nowhere", {"", "", "", ""}, "", "FKMENU_DRIVE_C"},
        {"writable by others",
         {(t / "shared").string(), "", "", ""},
         "",
         "writable by other users"},
        {"a file", {(t / "file").string(), "", "", ""}, "", "is not a directory"},
        {"in a directory others may write",
         {(t / "group" / "C").string(), "", "", ""},
         "",
         "which other users may write (mode 0775)"},
        {"in a directory everyone may write",
         {(t / "open" / "C").string(), "", "", ""},
         "",
         "which other users may write (mode 0777)"},
        // Nobody may rename another's entry out of a sticky directory such as /tmp.
        {"in a sticky directory", {(t / "sticky" / "C").string(), "", "", ""}, t / "sticky" / "C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const host::DriveC drive = host::ResolveDriveC(c.environment);
        EXPECT_EQ(drive.directory, c.directory);
        if (c.directory.empty()) {
            EXPECT_NE(drive.error.find(c.message), std::string::npos) << drive.error;
        } else {
            EXPECT_EQ(drive.error, "");
            // The accepted directories do not exist beforehand, so resolving also creates them,
            // open to their owner alone (mode 0700).
            EXPECT_EQ(fs::status(c.directory).permissions(), fs::perms::owner_all);
        }
    }
    // The parent made on the way to run/fkmenu/C must be as private as the directory itself.
    EXPECT_EQ(fs::status(t / "run" / "fkmenu").permissions(), fs::perms::owner_all);
}

// Returns an empty string when the test can run, else the reason for skipping it.
std::string WhyNotAsAnotherUser() {
    return ::geteuid() == 0 ? "" : "needs root to act as another user and give it files";
}

TEST(DriveC, AnotherUsersDirectoryIsRefused) {
    if (const std::string why = WhyNotAsAnotherUser(); !why.empty()) GTEST_SKIP() << why;
    testing::TempDir temp;
    const fs::path theirs = temp.Path() / "theirs";
    fs::create_directory(theirs);
    // The directory exists and is no longer the caller's. The caller here is root, so even root is
    // refused a directory that belongs to someone else.
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    const host::DriveC drive = host::ResolveDriveC({theirs.string(), "", "", ""});
    EXPECT_EQ(drive.directory, fs::path());
    EXPECT_NE(drive.error.find("belongs to another user"), std::string::npos) << drive.error;
}

constexpr uid_t kVictim = 65534;  // nobody
constexpr uid_t kAttacker = 4242;

// Forks a child that drops to `user` (no groups) and ends with `body`'s result.
pid_t ForkAs(uid_t user, const std::function<int()>& body) {
    // The parent returns with the pid, or -1 if the fork failed. The child ends in _exit, so it
    // neither returns into the test runner nor flushes buffers copied from the parent.
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // The user id goes last: once it is given up, the process may no longer change its groups.
    // Exit code 99 stays apart from the codes the bodies return.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 ||
        ::setresuid(user, user, user) != 0) {
        ::_exit(99);
    }
    ::_exit(body());
}

int ExitCode(pid_t pid) {
    int status = 0;
    // A child ended by a signal gives 128 plus its number, so signal 11 gives 139, which no body
    // returns.
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The user's drive C: lies in a directory that others come to be able to write
// after the menu started. Another user renames C away and puts a link in its
// place whose TEMP.BAT leads to one of the user's files: the batch file still
// goes into the directory that was checked and is read back from there, and the
// user's file stays as it was.
TEST(DriveC, ASwapAfterTheStartWritesIntoTheDirectoryThatWasChecked) {
    if (const std::string why = WhyNotAsAnotherUser(); !why.empty()) GTEST_SKIP() << why;
    testing::TempDir temp;
    const fs::path& t = temp.Path();
    // Both children run as other users and must be able to pass through the temporary directory.
    ASSERT_EQ(::chmod(t.c_str(), 0755), 0);
    const fs::path shared = t / "shared";
    const fs::path victimHome = t / "victim";
    const fs::path attackerHome = t / "attacker";
    const fs::path secret = victimHome / "notes.txt";
    for (const auto& [dir, owner] :
         {std::pair{shared, kVictim}, {victimHome, kVictim}, {attackerHome, kAttacker}}) {
        fs::create_directory(dir);
        ASSERT_EQ(::chown(dir.c_str(), owner, owner), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    }
    std::ofstream(secret) << "the user's own notes";
    // The file must be writable by the menu's user; owned by root, it would stay unchanged even if
    // the batch file were written through the link.
    ASSERT_EQ(::chown(secret.c_str(), kVictim, kVictim), 0);

    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t victim = ForkAs(kVictim, [&] {
        host::DriveC drive = host::ResolveDriveC({(shared / "C").string(), "", "", ""});
        if (!drive.error.empty()) return 10;
        // The back end takes over the descriptor of the checked directory, so the path alone does
        // not decide where files go.
        host::PosixFiles files({drive.directory, drive.TakeDescriptor(), ""});
        host::headless::HeadlessHost headless;
        pc::MachineConfig config;
        config.drives.driveC = drive.directory;
        config.files = &files;
        pc::Machine machine(headless, config);
        char token = 'r';
        // Reports that the drive is resolved and the machine built, then blocks until the swap is
        // done.
        if (::write(ready[1], &token, 1) != 1 || ::read(go[0], &token, 1) != 1) return 11;
        // As a key's run writes its batch file.
        pc::DosFiles& dos = machine.Files();
        // The result is not looked at: the new directory holds no TEMP.BAT yet.
        dos.Delete("C:\\TEMP.BAT");
        const pc::DosResult created = dos.Create("C:\\TEMP.BAT", pc::attribute::kArchive);
        if (created.Failed()) return 12;
        const std::string_view batch = "ECHO OFF\r\n";
        const pc::DosResult written = dos.Write(
            created.value, std::span(reinterpret_cast<const uint8_t*>(batch.data()), batch.size()));
        if (written.Failed() || dos.Close(created.value).Failed()) return 13;
        // The command interpreter's turn: it reads the file the menu wrote.
        const host::shell::BatchScript run = host::shell::ReadBatchForKeystrokes("C:\\TEMP\r", dos);
        if (!run.found) return 14;
        // The word stands in the user's file, so finding it means the link was followed on
        // reading.
        if (run.script.find("notes") != std::string::npos) return 15;
        return 0;
    });
    char token = 0;
    ASSERT_EQ(::read(ready[0], &token, 1), 1) << "the user's menu did not start";
    // Only now, since resolving would refuse a parent directory of mode 0777.
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    const pid_t attacker = ForkAs(kAttacker, [&] {
        if (::symlink(secret.c_str(), (attackerHome / "TEMP.BAT").c_str()) != 0) return 20;
        // Renaming an entry needs write permission on its parent only, and the parent has no
        // sticky bit.
        if (::rename((shared / "C").c_str(), (shared / "C.old").c_str()) != 0) return 21;
        if (::symlink(attackerHome.c_str(), (shared / "C").c_str()) != 0) return 22;
        return 0;
    });
    ASSERT_EQ(ExitCode(attacker), 0) << "the swap could not be made";
    ASSERT_EQ(::write(go[1], &token, 1), 1);
    EXPECT_EQ(ExitCode(victim), 0);

    EXPECT_EQ(Contents(secret), "the user's own notes");
    // The checked directory now bears the name C.old, and the batch file has to be in there.
    EXPECT_EQ(Contents(shared / "C.old" / "TEMP.BAT"), "ECHO OFF\r\n");
    // Deleting C:\TEMP.BAT must not have removed or replaced the link in the other directory.
    EXPECT_TRUE(fs::is_symlink(attackerHome / "TEMP.BAT"));
    for (const int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

TEST(RunningExecutable, IsThisTestProgram) {
    const fs::path path = host::RunningExecutablePath();
    EXPECT_TRUE(path.is_absolute());
    // Tied to the name the test binary is built under; renaming the binary means changing this
    // too.
    EXPECT_EQ(path.filename(), "host_tests");
    EXPECT_TRUE(fs::is_regular_file(path));
}

}  // namespace
}  // namespace fkmenu
