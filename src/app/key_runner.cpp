// A batch file that cannot be written completely (no drive C:, a read-only
// medium, a full disk) runs nothing: whatever an earlier run left under that
// name would otherwise run in its place. The menu comes back instead, with the
// reason on the bottom row until the frame is next drawn.
#include "app/key_runner.h"

#include <string>

#include "app/menu_tables.h"
#include "common/text.h"
#include "console/notice.h"
#include "files/error_text.h"

namespace fkmenu::app {

namespace {

constexpr int kBatchBytes = 555;
constexpr std::string_view kBatchHeader = "ECHO OFF\r\nCLS\r\n";
constexpr char kEndOfFile = 26;

}  // namespace

KeyRunner::KeyRunner(pc::Machine& machine, common::SharedState& shared, files::FileServices& files,
                     console::Screen& screen, console::Keyboard& keyboard,
                     edit::AccessCodes& access, MenuScreen& menuScreen)
    : machine_(machine),
      shared_(shared),
      files_(files),
      screen_(screen),
      keyboard_(keyboard),
      access_(access),
      menuScreen_(menuScreen) {}

MenuOutcome KeyRunner::RunKey() {
    if (!access_.CheckStepLevels(shared_.KeySteps) || common::IsBlank(shared_.KeySteps[1])) {
        menuScreen_.DrawFrame();
        menuScreen_.DrawPage();
        return MenuOutcome::Back;
    }
    common::FileCause cause = common::FileCause::None;
    if (const uint16_t error = WriteBatchFile(cause); error != 0) {
        ShowKeyNotRun(error, cause);
        return MenuOutcome::Back;
    }
    files_.FileSetStamp(shared_.ProgramFile, "3:33", "05-05-91");
    screen_.CursorOn();
    keyboard_.FlushKeyboard();
    keyboard_.StuffKeyboard(kRunBatchKeystrokes);
    machine_.Exit(0);
    return MenuOutcome::ProgramEnded;
}

uint16_t KeyRunner::WriteBatchFile(common::FileCause& cause) {
    uint16_t firstError = 0;
    cause = common::FileCause::None;
    // Notes the outcome of the file step just taken; false once one has failed.
    auto stepWorked = [&] {
        if (firstError == 0) {
            firstError = shared_.LastFileError;
            cause = files_.LastFileCause();
        }
        return firstError == 0;
    };

    files_.FileDelete(kBatchFile);  // a missing file is no failure
    files_.FileCreate(kBatchFile);
    if (!stepWorked()) return firstError;
    int16_t handle = -1;
    files_.FileOpen(kBatchFile, handle);
    if (!stepWorked()) {
        // The empty file goes too: another session may be waiting to make its own.
        files_.FileDelete(kBatchFile);
        shared_.LastFileError = firstError;
        return firstError;
    }

    files_.FileWrite(handle, common::Spaces(kBatchBytes));
    if (stepWorked()) files_.FileSeek(handle, 0);
    if (stepWorked()) files_.FileWrite(handle, kBatchHeader);
    uint32_t position = static_cast<uint32_t>(kBatchHeader.size());
    for (int step = 1; step <= kStepCount && stepWorked(); ++step) {
        const std::string& text = shared_.KeySteps[static_cast<size_t>(step)];
        if (common::IsBlank(text)) break;
        files_.FileSeek(handle, position);
        if (stepWorked()) files_.FileWrite(handle, text + "\r\n");
        position += static_cast<uint32_t>(text.size() + 2);
    }
    // The byte at `position` keeps its blank; the end-of-file mark follows it.
    if (stepWorked()) files_.FileSeek(handle, position + 1);
    if (stepWorked()) files_.FileWrite(handle, std::string(1, kEndOfFile));
    stepWorked();
    files_.FileClose(handle);
    stepWorked();
    if (firstError != 0) {
        // A half-written batch file must not be taken for a whole one later.
        files_.FileDelete(kBatchFile);
        shared_.LastFileError = firstError;
    }
    return firstError;
}

void KeyRunner::ShowKeyNotRun(uint16_t fileError, common::FileCause cause) {
    menuScreen_.DrawFrame();
    menuScreen_.DrawPage();
    console::ShowNotice(screen_,
                        "Key not run: " + std::string(kBatchFile) + ": " +
                            std::string(files::DescribeFileError(fileError, cause)),
                        console::NoticePlace::Centred);
}

}  // namespace fkmenu::app
