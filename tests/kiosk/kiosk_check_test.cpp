// --check-kiosk against a deployment built in a temporary directory: a correct one
// passes, and each fault an administrator can make gives its own line.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "kiosk/kiosk_support.h"
#include "options/kiosk_check.h"

namespace {

namespace fs = std::filesystem;
using fkmenu::kiosk_check::CheckKiosk;
using fkmenu::kiosk_check::SystemFiles;
using fkmenu::kiosk_testing::SetLevel3Code;

// SetUp writes these two ids as plain digits into the passwd and group texts, so a change here has
// to be made there too.
constexpr unsigned kVisitorUid = 4242;
constexpr unsigned kVisitorGid = 4243;

// The stream is a temporary that closes at the end of its statement, so the text is on disk before
// the mode is set. The mode is set outright and so doesn't depend on the umask. Writing over an
// existing file keeps its owner.
void Write(const fs::path& path, const std::string& text, fs::perms mode = fs::perms(0644)) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(path, mode);
}

// Holds one deployment under root_ and, in files_, the paths of its own account and sshd files,
// which the check is given in place of the system's. The members are public because the fault
// functions below reach them through a KioskCheckTest reference, which protected access would
// refuse.
class KioskCheckTest : public ::testing::Test {
public:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the deployment's owners need root to be set";
        std::string pattern = (fs::temp_directory_path() / "fkmenu-check-XXXXXX").string();
        // mkdtemp replaces the X's in place, so afterwards the pattern is the path of the new
        // directory.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // mkdtemp makes the directory 0700. With 0755 others can pass through it but not write, as
        // a correct deployment needs of the directories above the executable.
        fs::permissions(root_, fs::perms(0755));
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "etc");
        fs::copy_file(FKMENU_BUILT_BINARY, Executable());
        Menu(
            "[keys.F1]\ndescription = \"Date\"\nsteps = [\"date\"]\n"
            "[keys.F10]\ndescription = \"Leave\"\nsteps = [\"EXIT\"]\n");
        // The code is set after the menu is imported; the cases that import another menu keep to
        // the same order.
        SetLevel3Code(Executable(), "owner");
        Wrapper("#!/bin/sh\nexec env -i TERM=\"$TERM\" FKMENU_LOG=syslog " + Executable().string() +
                " --kiosk \"$@\"\n");
        // The assignment inside the call records the path in files_ and passes it on to Write. The
        // visitor's login shell is the wrapper, and the home stays root's.
        Write(files_.passwd = root_ / "etc/passwd",
              "root:x:0:0:root:/root:/bin/bash\nvisitor:x:4242:4243::" + (root_ / "home").string() +
                  ":" + WrapperPath().string() + "\n");
        // The visitor is in staff (50) through the member list and in 4243 through the passwd
        // line. The case with a group-writable directory relies on the first of these.
        Write(files_.group = root_ / "etc/group",
              "root:x:0:\nvisitor:x:4243:\nstaff:x:50:visitor\n");
        Write(files_.shells = root_ / "etc/shells", "/bin/sh\n/bin/bash\n");
        // The main file only includes the others by a pattern; the visitor's Match block stands in
        // an included file and names two users, so the check has to follow the Include and split
        // the user list to find it.
        Write(files_.sshdConfig = root_ / "etc/sshd_config",
              "Include " + (root_ / "etc/sshd.d/*.conf").string() + "\nPermitRootLogin no\n");
        fs::create_directories(root_ / "etc/sshd.d");
        Write(root_ / "etc/sshd.d/kiosk.conf",
              "Match User visitor,guest\n    DisableForwarding yes\n    PermitTTY yes\n");
    }
    // root_ is empty when SetUp skipped before making a directory. The error_code form keeps a
    // failed removal from throwing.
    void TearDown() override {
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }

    fs::path Executable() const { return root_ / "bin/fkmenu"; }
    fs::path WrapperPath() const { return root_ / "bin/kiosk"; }
    void Wrapper(const std::string& text) { Write(WrapperPath(), text, fs::perms(0755)); }
    // Goes through the executable's own --import, so the menu is stored just as an administrator
    // would store it. A failed assertion here leaves only this function, not its caller.
    void Menu(const std::string& keys) {
        Write(root_ / "menu.toml", "format = 1\n" + keys);
        const std::string import =
            Executable().string() + " --import " + (root_ / "menu.toml").string();
        ASSERT_EQ(std::system(import.c_str()), 0);
    }

    // The audit's output and exit status.
    std::string Check(int& status) {
        // CheckKiosk prints to a stdio stream, so a temporary file collects the report. The rewind
        // is needed between writing and reading the same stream, and closing it deletes the file.
        std::FILE* out = std::tmpfile();
        status = CheckKiosk("visitor", Executable(), files_, out);
        std::rewind(out);
        std::string text;
        // fgetc's result stays an int until it has been compared with EOF; as a char, a byte 0xFF
        // could be taken for the end.
        for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) text += static_cast<char>(c);
        std::fclose(out);
        return text;
    }

    fs::path root_;
    SystemFiles files_;
};

TEST_F(KioskCheckTest, CorrectDeploymentPasses) {
    int status = -1;
    const std::string report = Check(status);
    EXPECT_EQ(status, 0) << report;
    // A correct deployment may print neither level, so a new warning that fires on this recipe
    // fails the test. The two texts looked for after that show that the forwarding and EXIT checks
    // did report.
    EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
    EXPECT_EQ(report.find("warn"), std::string::npos) << report;
    EXPECT_NE(report.find("DisableForwarding yes"), std::string::npos) << report;
    EXPECT_NE(report.find("a step EXIT"), std::string::npos) << report;
}

TEST_F(KioskCheckTest, EachFaultHasItsLine) {
    struct Case {
        const char* fault;
        // Breaks one thing in a deployment that SetUp has just built correctly.
        std::function<void(KioskCheckTest&)> make;
        const char* level;  // "FAIL" or "warn"
        const char* says;
    };
    const Case cases[] = {
        {"executable the visitor's",
         [](KioskCheckTest& t) { ASSERT_EQ(chown(t.Executable().c_str(), kVisitorUid, 0), 0); },
         "FAIL", "bin/fkmenu is owned by visitor"},
        {"directory above writable by a group of the visitor",
         [](KioskCheckTest& t) {
             // Group 50 is staff, which the visitor belongs to; root stays the owner, so only the
             // group's write bit is at fault.
             ASSERT_EQ(chown((t.root_ / "bin").c_str(), 0, 50), 0);
             fs::permissions(t.root_ / "bin", fs::perms(0775));
         },
         "FAIL", "bin is writable by group"},
        {"wrapper in /etc/shells",
         [](KioskCheckTest& t) {
             // su lets a user who isn't root pick a shell with -s only if the account's own shell
             // is listed in /etc/shells. Listing the wrapper therefore opens the way that the
             // expected text names.
             Write(t.files_.shells, "/bin/sh\n" + t.WrapperPath().string() + "\n");
         },
         "FAIL", "su -s /bin/sh visitor"},
        {"login shell that is no kiosk",
         [](KioskCheckTest& t) {
             Write(t.files_.passwd,
                   "visitor:x:4242:4243::" + (t.root_ / "home").string() + ":/bin/sh\n");
         },
         "FAIL", "does not start"},
        {"wrapper not root's",
         [](KioskCheckTest& t) {
             ASSERT_EQ(chown(t.WrapperPath().c_str(), kVisitorUid, kVisitorGid), 0);
         },
         "FAIL", "is not root's"},
        {"wrapper without env -i",
         [](KioskCheckTest& t) {
             // Only env -i is gone; the wrapper is still root's and still starts the kiosk, so
             // this is a warning.
             t.Wrapper("#!/bin/sh\nexec " + t.Executable().string() + " --kiosk\n");
         },
         "warn", "env -i"},
        {"home the visitor's",
         [](KioskCheckTest& t) {
             ASSERT_EQ(chown((t.root_ / "home").c_str(), kVisitorUid, kVisitorGid), 0);
         },
         "warn", "the user can write .pam_environment"},
        {"a login file the visitor may write",
         [](KioskCheckTest& t) { Write(t.root_ / "home/.pam_environment", "", fs::perms(0666)); },
         "warn", "home/.pam_environment is writable by others"},
        {"blank level-3 code", [](KioskCheckTest& t) { SetLevel3Code(t.Executable(), ""); }, "FAIL",
         "level-3 access code is blank"},
        {"no key ends the session",
         [](KioskCheckTest& t) {
             t.Menu("[keys.F1]\ndescription = \"Date\"\nsteps = [\"date\"]\n");
             // A blank code is a FAIL with status 1, while this case expects a warning and status
             // 0, so the code is set again after the import.
             SetLevel3Code(t.Executable(), "owner");
         },
         "warn", "no key has a step EXIT"},
        {"a step that opens a program with a shell escape",
         [](KioskCheckTest& t) {
             // The program is named after a pipe, not at the start of the step, so the check has
             // to look at the later commands of a line as well.
             t.Menu(
                 "[keys.Alt-F2]\ndescription = \"Notes\"\nsteps = [\"cat notes | more\", "
                 "\"/usr/bin/vi x\"]\n"
                 "[keys.F10]\ndescription = \"Leave\"\nsteps = [\"EXIT\"]\n");
             SetLevel3Code(t.Executable(), "owner");
         },
         "warn", "key Alt-F2 runs more"},
        {"master codes set by the wrapper",
         [](KioskCheckTest& t) {
             t.Wrapper("#!/bin/sh\nexec env -i FKMENU_MASTER_CODES=open " +
                       t.Executable().string() + " --kiosk\n");
         },
         "warn", "sets master codes"},
        {"sshd forwards for the visitor",
         [](KioskCheckTest& t) {
             // The block now names only guest, so its DisableForwarding no longer covers the
             // visitor.
             Write(t.root_ / "etc/sshd.d/kiosk.conf", "Match User guest\n DisableForwarding yes\n");
         },
         "FAIL", "may forward ports"},
        {"sshd forwards X11 and agents still",
         [](KioskCheckTest& t) {
             // This setting stops port forwarding alone, so the finding drops from FAIL to a
             // warning about the kinds that remain.
             Write(t.root_ / "etc/sshd.d/kiosk.conf",
                   "Match User visitor\n AllowTcpForwarding no\n");
         },
         "warn", "not all forwarding"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // Rebuilding by hand gives each case a fresh deployment, so one fault can't leak into the
        // next. The first round also replaces the deployment that the framework's own SetUp made.
        TearDown();
        SetUp();
        c.make(*this);
        int status = -1;
        const std::string report = Check(status);
        const std::string line =
            std::string(c.level) + (std::string(c.level) == "warn" ? "  " : "  ");
        size_t at = report.find(c.says);
        ASSERT_NE(at, std::string::npos) << report;
        // Goes back from the found text to the start of its line. In "ok  x\nFAIL  y" the y is at
        // 12 and the newline at 5, so the line starts at 6; with no newline before it, the start
        // is 0.
        const size_t lineStart =
            report.rfind('\n', at) == std::string::npos ? 0 : report.rfind('\n', at) + 1;
        // Both levels are four characters long, which is why four are compared.
        EXPECT_EQ(report.compare(lineStart, 4, c.level), 0) << report;
        // Warnings alone leave the status at 0; one FAIL makes it 1.
        EXPECT_EQ(status, std::string(c.level) == "FAIL" ? 1 : 0) << report;
    }
}

TEST_F(KioskCheckTest, UnknownUserIsAnError) {
    std::FILE* out = std::tmpfile();
    // The status 2 means the check could not be made, apart from 0 and 1, which are its results.
    EXPECT_EQ(CheckKiosk("nobody-here", Executable(), files_, out), 2);
    std::fclose(out);
}

}  // namespace
