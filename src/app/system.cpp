/*
 * Builds the menu's parts around one shared state and takes them from start-up into the key loop.
 * StartUp loads the block, applies the command line and asks for a code where one is wanted;
 * ShowMenu then draws the page and enters MenuLoop. FollowMenuFile and TakeKeyAsShown read the
 * block again and compare it with shown_, the content the page was drawn from, before anything is
 * taken from it.
 */
#include "app/system.h"

#include <utility>

#include "app/command_line.h"
#include "common/text.h"
#include "console/notice.h"
#include "store/block_layout.h"

namespace fkmenu::app {

namespace {

using console::key_code::kEscape;

}  // namespace

// Members are built in the order the class declares them, whatever the order here. config_ comes
// first because later initialisers read it, the parameter having been moved from.
System::System(pc::Machine& machine, SystemConfig config)
    : config_(std::move(config)),
      files_(machine, shared_.LastFileError),
      screen_(machine),
      keyboard_(machine),
      editor_(machine, screen_),
      store_(files_, shared_),
      storedCodes_(files_, shared_, machine),
      accessCodes_(screen_, editor_, keyboard_, shared_, config_.masterCodes),
      programDialog_(screen_, editor_, keyboard_, shared_, store_, accessCodes_, storedCodes_,
                     &files_),
      calendar_(machine),
      menuScreen_(screen_, keyboard_, shared_, config_.animation),
      mouse_(machine),
      idleWait_(machine, screen_, keyboard_, shared_, menuScreen_, calendar_, mouse_),
      keyRunner_(machine, shared_, files_, screen_, keyboard_, accessCodes_, menuScreen_) {
    accessCodes_.SetEventSink(config_.events);
    programDialog_.SetEventSink(config_.events);
    if (config_.lines != nullptr) {
        plainMenu_.emplace(shared_, screen_, *config_.lines);
        accessCodes_.SetLineConsole(config_.lines);
    }
}

MenuOutcome System::StartUp() {
    screen_.BlinkOff();
    screen_.CursorOff();
    // The batch file of an earlier run; a missing one only sets LastFileError.
    files_.FileDelete(kBatchFile);
    // The path and the base must be set before LoadMenuData, which needs them to find the block.
    shared_.ProgramFile = files_.ProgramPath();
    shared_.MenuDataBase = config_.menuDataBase;
    store_.LoadMenuData(*this);
    storedCodes_.LoadSecurityCodes();
    if (const std::optional<std::string>& loaded = store_.LoadedBlock()) {
        shown_ = store::ContentOf(*loaded);
    }

    const MenuCommand command = ReadCommandLine(config_.commandTail);
    if (command.page != 0) shared_.MenuPage = static_cast<int16_t>(command.page);
    if (command.secureStart) {
        // Escape only starts the prompt again: the menu needs a valid code.
        while (accessCodes_.AskAccessCode() == kEscape) {
            // Ended input can never supply a code, so the loop leaves here instead of asking for
            // ever.
            if (config_.lines != nullptr && config_.lines->InputEnded()) {
                return MenuOutcome::InputEnded;
            }
        }
    }
    // Pages count from 1, and StyleOfPage indexes its table with page - 1.
    if (shared_.MenuPage < 1) shared_.MenuPage = 1;
    return ShowMenu();
}

MenuOutcome System::ShowMenu() {
    menuScreen_.DrawFrame();
    if (config_.startZoom) {
        menuScreen_.DrawPage();
    } else {
        menuScreen_.ShowPageAtOnce(shared_.MenuPage);
    }
    if (!config_.notice.empty()) {
        console::ShowNotice(screen_, config_.notice, console::NoticePlace::Left);
        config_.notice.clear();
    }
    return MenuLoop();
}

std::optional<std::string> System::ReadMenuFile() {
    std::optional<std::string> block = store_.ReadBlock();
    if (block || !config_.locateMenu) return block;
    // Another build in the file's place (a package upgrade): its block, where it is;
    // what is saved from now on goes there too.
    const std::optional<uint32_t> base = config_.locateMenu();
    // The same base has just failed to give a block, so it is not read twice.
    if (!base || *base == shared_.MenuDataBase) return std::nullopt;
    const uint32_t previous = shared_.MenuDataBase;
    shared_.MenuDataBase = *base;
    block = store_.ReadBlock();
    // ReadBlock goes by MenuDataBase, so the new base is set for the attempt and taken back when
    // no block is found there.
    if (!block) shared_.MenuDataBase = previous;
    return block;
}

bool System::FollowMenuFile() {
    const std::optional<std::string> block = ReadMenuFile();
    return block && ShowIfChanged(*block);
}

bool System::ShowIfChanged(const std::string& block) {
    store::MenuContent content = store::ContentOf(block);
    if (content == shown_) return false;
    // The texts go into shared_ before the drawing, which reads them from there.
    store_.TakeTexts(block);
    storedCodes_.TakeSecurityCodes(block);
    shown_ = std::move(content);
    idleWait_.DrawShown([this] { menuScreen_.ShowPageAtOnce(shared_.MenuPage); });
    if (plainMenu_) plainMenu_->ListAgain();
    return true;
}

bool System::TakeKeyAsShown(int keyNumber) {
    const std::optional<std::string> block = ReadMenuFile();
    if (!block) {
        // Clears whatever steps an earlier key left, so that those cannot run in this key's place.
        for (std::string& step : shared_.KeySteps) step.clear();
        return true;
    }
    if (ShowIfChanged(*block)) return false;
    // The steps come from the very block just compared, so they belong to the description on the
    // page.
    store_.TakeKeySteps(*block, keyNumber);
    return true;
}

void System::SaveBlankSecurityCodes() {
    // Entry 0 is left alone; the level-4 codes come from the configuration.
    for (int level = 1; level <= 3; ++level) {
        shared_.SecurityCodes[static_cast<size_t>(level)] =
            common::Spaces(store::layout::kCodeWidth);
    }
    storedCodes_.SaveSecurityCodes();
}

}  // namespace fkmenu::app
