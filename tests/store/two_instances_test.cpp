// Two instances of the menu programming at once, each in a process of its own
// and each with the copies in memory that it loaded at its start: every save
// writes what its dialog changed, so neither loses what the other saved.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "common/text.h"
#include "store/menu_store.h"
#include "store/program_file.h"

namespace fkmenu::store {
namespace {

using common::Special;
using testing::Padded;

class NoHooks : public LoadHooks {
public:
    void SaveBlankSecurityCodes() override {}
    void PrepareClockTexts() override {}
};

// What one instance programs: a page's title, one description on that page,
// one special description and one key's steps.
struct Instance {
    char name;
    int page;
    int row;
    Special special;
    int keyNumber;
};

std::string Text(const Instance& instance, int round) {
    return std::string(1, instance.name) + " " + std::to_string(round);
}

// The instance's run: load once, then save `rounds` times; 0 when every save went in.
int Programme(testing::ProgramFilePc& file, const Instance& instance, int rounds) {
    host::headless::HeadlessHost host;
    host::headless::FaultyFiles hostFiles(file.pc.dir.Path(), file.path.string());
    pc::MachineConfig config;
    config.drives.driveC = file.pc.dir.Path();
    config.files = &hostFiles;
    config.programPath = file.path.string();
    pc::Machine machine(host, config);
    common::SharedState shared;
    shared.ProgramFile = file.shared.ProgramFile;
    shared.MenuDataBase = file.shared.MenuDataBase;
    files::FileServices files(machine, shared.LastFileError);
    MenuStore store(files, shared);
    NoHooks hooks;
    store.LoadMenuData(hooks);
    for (int round = 1; round <= rounds; ++round) {
        const std::string text = Padded(Text(instance, round), 28);
        shared.PageTitle[static_cast<size_t>(instance.page)] = text;
        store.SaveTitle(instance.page);
        if (shared.LastSaveError != 0) return 1;
        shared
            .KeyDescription[static_cast<size_t>(instance.page)][static_cast<size_t>(instance.row)] =
            text;
        store.SaveDescription(instance.page, instance.row);
        if (shared.LastSaveError != 0) return 2;
        shared.Description(instance.special) = text;
        store.SaveSpecialDescription(instance.special);
        if (shared.LastSaveError != 0) return 3;
        for (int step = 1; step <= 12; ++step) shared.KeySteps[static_cast<size_t>(step)] = text;
        store.SaveKeyRecord(instance.keyNumber);
        if (shared.LastSaveError != 0) return 4;
    }
    return 0;
}

TEST(TwoInstances, ProgrammingDifferentKeysAndPagesLosesNothing) {
    constexpr int kRounds = 200;
    testing::ProgramFilePc file;
    // The same description row on two pages: the row is one field of the block.
    const Instance instances[] = {
        {'A', 1, 3, Special::Home, 5},
        {'B', 2, 3, Special::End, 17},
    };
    std::vector<pid_t> children;
    for (const Instance& instance : instances) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) ::_exit(Programme(file, instance, kRounds));
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    MenuStore store(file.files, file.shared);
    NoHooks hooks;
    store.LoadMenuData(hooks);
    for (const Instance& instance : instances) {
        SCOPED_TRACE(instance.name);
        const std::string last = Padded(Text(instance, kRounds), 28);
        EXPECT_EQ(file.shared.PageTitle[static_cast<size_t>(instance.page)], last);
        EXPECT_EQ(file.shared.KeyDescription[static_cast<size_t>(instance.page)]
                                            [static_cast<size_t>(instance.row)],
                  last);
        EXPECT_EQ(file.shared.Description(instance.special), last);
        store.LoadKeyRecord(instance.keyNumber);
        for (int step = 1; step <= 12; ++step) {
            EXPECT_EQ(file.shared.KeySteps[static_cast<size_t>(step)], common::Trim(last));
        }
    }
    EXPECT_EQ(file.shared.PageTitle[3], Padded("Control Menu", 28)) << "a title nobody changed";
}

}  // namespace
}  // namespace fkmenu::store
