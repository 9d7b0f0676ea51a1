// The key loop: waits for a key, reads it as a KeyCode and dispatches it by the
// key table. The programming dialog runs it a second time in capture mode, where
// a chosen key is handed back instead of being run.
#include <string>

#include "app/menu_tables.h"
#include "app/system.h"

namespace fkmenu::app {

namespace {

using console::key_code::kEnter;
using console::key_code::kEscape;
using console::key_code::kTab;

}  // namespace

int16_t System::CaptureKey() {
    shared_.KeyCaptureMode = true;
    MenuLoop();
    return shared_.SelectedKey;
}

MenuOutcome System::MenuLoop() {
    // What the mouse did before was meant for what was shown then: a field, a prompt.
    mouse_.Discard();
    for (;;) {
        console::KeyCode key = 0;
        MenuOutcome end = MenuOutcome::Back;
        if (!NextKey(key, end)) return end;
        key = console::UnfoldDigit(key);
        // Tab, Enter and Escape are the only control characters with a meaning;
        // the fold makes ")" a Tab, "-" an Enter and ";" an Escape.
        if (key != kTab && key != kEnter && key != kEscape && key >= 1 && key <= 31) continue;

        shared_.SelectedKey = 0;
        const std::optional<KeyBinding> binding = FindKey(key);
        if (!binding) continue;
        switch (binding->action) {
            case KeyAction::Programmable:
                shared_.SelectedKey = SelectedKeyOf(binding->keyNumber);
                break;
            case KeyAction::SecurityCodes:
                if (shared_.KeyCaptureMode) {
                    shared_.SelectedKey = -1;
                    return MenuOutcome::KeyChosen;
                }
                continue;
            case KeyAction::Programming:
                if (shared_.KeyCaptureMode) return MenuOutcome::KeyChosen;
                EnterProgrammingMode();
                mouse_.Discard();
                continue;
            case KeyAction::FirstPage:
                if (shared_.MenuPage != 1) menuScreen_.ShowPageAtOnce(1);
                continue;
            case KeyAction::NextPage:
                menuScreen_.NextPage();
                continue;
            case KeyAction::PrevPage:
                menuScreen_.PrevPage();
                continue;
        }
        if (shared_.SelectedKey < 1) continue;
        if (shared_.KeyCaptureMode) {
            store_.LoadKeyRecord(KeyNumberOf(shared_.SelectedKey));
            return MenuOutcome::KeyChosen;
        }
        // The steps are those of the description on screen: a menu changed since
        // the page was drawn is drawn anew, and this press runs nothing.
        if (!TakeKeyAsShown(KeyNumberOf(shared_.SelectedKey))) continue;
        if (keyRunner_.RunKey() == MenuOutcome::ProgramEnded) return MenuOutcome::ProgramEnded;
        mouse_.Discard();  // past the prompts of the key's steps
    }
}

bool System::NextKey(console::KeyCode& key, MenuOutcome& end) {
    if (plainMenu_) {
        for (;;) {
            const PlainAnswer answer = plainMenu_->Ask();
            if (answer.kind == PlainAnswer::Kind::Ended) {
                end = MenuOutcome::InputEnded;
                return false;
            }
            if (answer.kind == PlainAnswer::Kind::Key) {
                key = answer.key;
                return true;
            }
            // As a held shift key shows a page.
            menuScreen_.ShowPageAtOnce(answer.page);
        }
    }
    for (;;) {
        menuScreen_.RestCursor();
        if (const std::optional<console::KeyCode> clicked = idleWait_.WaitForKey()) {
            key = *clicked;
            return true;
        }
        if (!idleWait_.TakeFileChange()) break;
        // At "Press the Key to Program" the dialog reads what it edits anew.
        if (!shared_.KeyCaptureMode) FollowMenuFile();
    }
    constexpr console::KeyPromptPlace kPrompt = console::kMenuKeyPrompt;
    std::string cursor(1, kPrompt.cursor);
    pc::KeyWord read;
    key = keyboard_.GetKeyPrompt(cursor, "", kPrompt.attribute, kPrompt.attribute, kPrompt.row,
                                 kPrompt.column, &read);
    if (const std::optional<console::KeyCode> digit = DigitFunctionKey(read, shared_.MenuPage)) {
        key = *digit;
    }
    menuScreen_.RestCursor();  // the prompt put it on its own cell
    return true;
}

void System::EnterProgrammingMode() {
    // The codes asked for are those the file holds now.
    FollowMenuFile();
    // The prompt is shown at least once, whatever level an earlier prompt gave.
    const bool granted = accessCodes_.AskForLevel(3);
    menuScreen_.DrawFrame();
    menuScreen_.DrawPage();
    // Left with Escape, the menu is simply back (the loop goes on with its next
    // pass rather than entering itself once more).
    if (!granted) return;
    programDialog_.ProgramKeys(*this);
    // Its own saves, and what others saved meanwhile, are what the page shows next.
    FollowMenuFile();
}

}  // namespace fkmenu::app
