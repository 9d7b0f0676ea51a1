// The third layer of the test PCs: a ConsolePc with a menu executable in its
// drive C:, the store and programming mode on it, and a stand-in for the key loop
// that answers the key question from the key script.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "common/shared_state.h"
#include "console/field_editor.h"
#include "console/keyboard.h"
#include "console/menu_keys.h"
#include "console/screen.h"
#include "edit/access_codes.h"
#include "edit/menu_access.h"
#include "edit/program_keys.h"
#include "edit/stored_codes.h"
#include "files/file_services.h"
#include "pc/keys.h"
#include "store/block_layout.h"
#include "store/default_image.h"
#include "store/menu_store.h"
#include "support/console_pc.h"

namespace fkmenu::testing {

inline constexpr uint32_t kBlockBase = 512;  // where the block lies in the test executable

inline int KeyRecordOf(int keyNumber) {
    return store::layout::KeyRecordOffset(keyNumber);
}

class NoLoadHooks : public store::LoadHooks {
public:
    void SaveBlankSecurityCodes() override {}
    void PrepareClockTexts() override {}
};

// The key loop in capture mode, for the keys the tests press: a programmable key
// loads its record and is returned, Tab gives 0, Alt-End -1, PgUp turns the page,
// anything else is ignored.
class ScriptedMenu : public edit::MenuAccess {
public:
    ScriptedMenu(console::Keyboard& keyboard, common::SharedState& shared, store::MenuStore& store)
        : keyboard_(keyboard), shared_(shared), store_(store) {}

    int16_t CaptureKey() override {
        capturedInMode = capturedInMode && shared_.KeyCaptureMode;
        shared_.SelectedKey = NextChoice();
        if (afterCapture) afterCapture(captures);
        ++captures;
        return shared_.SelectedKey;
    }
    void DrawPage() override { ++drawPages; }
    void ZoomBox(uint8_t colour) override {
        zooms.push_back(colour);
        screenFill(colour);
    }

    // Runs when a key has been chosen (and its record loaded), before the dialog goes on.
    std::function<void(int capturesSoFar)> afterCapture;
    std::function<void(uint8_t)> screenFill = [](uint8_t) {};
    int captures = 0;
    bool capturedInMode = true;
    int drawPages = 0;
    std::vector<uint8_t> zooms;

private:
    int16_t NextChoice() {
        for (;;) {
            constexpr console::KeyPromptPlace kPrompt = console::kMenuKeyPrompt;
            std::string cursor(1, kPrompt.cursor);
            const int key = keyboard_.GetKeyPrompt(cursor, "", kPrompt.attribute, kPrompt.attribute,
                                                   kPrompt.row, kPrompt.column);
            if (key == console::key_code::kTab) return 0;
            if (key == console::key_code::kAltEnd) return -1;
            if (key == console::key_code::kPgUp) {
                shared_.MenuPage = static_cast<int16_t>(shared_.MenuPage % 4 + 1);
                continue;
            }
            const int keyNumber = KeyNumberOf(key);
            if (keyNumber < 0) continue;
            store_.LoadKeyRecord(keyNumber);
            return static_cast<int16_t>(KeyRecordOf(keyNumber));
        }
    }
    static int KeyNumberOf(int key) {
        const auto menuKey = console::MenuKeyWithCode(static_cast<console::KeyCode>(key));
        return menuKey ? menuKey->number : -1;
    }

    console::Keyboard& keyboard_;
    common::SharedState& shared_;
    store::MenuStore& store_;
};

// A fresh executable whose block is the default image, loaded as start-up does.
struct EditPc : ConsolePc {
    EditPc() : ConsolePc(pc::VideoAdapter::Vga(), Shown::NotRecorded) {
        const std::filesystem::path program = programFile;
        {
            std::ofstream out(program, std::ios::binary);
            out << std::string(kBlockBase, 'M');
            const auto& image = store::DefaultImage();
            out.write(reinterpret_cast<const char*>(image.data()),
                      static_cast<std::streamsize>(image.size()));
            out << std::string(64, 'Z');
        }
        shared.ProgramFile = program.string();
        shared.MenuDataBase = kBlockBase;
        shared.MenuPage = 1;
        NoLoadHooks hooks;
        store.LoadMenuData(hooks);
        shared.SecurityCodes = {"", "", "", ""};
        screen.BlinkOff();
        screen.CursorOff();
        // The bottom row as the frame leaves it, to tell a notice from it.
        screen.FillBox(25, 1, 25, 80, 0x40);
        menu.screenFill = [this](uint8_t colour) { screen.FillBox(3, 21, 22, 60, colour); };
    }

    host::headless::HeadlessHost& Keys() { return host; }
    host::headless::FileFaults& Faults() { return HeadlessPc::files.Faults(); }

    // The block as the next start would load it.
    common::SharedState Reloaded() {
        common::SharedState fresh;
        fresh.ProgramFile = shared.ProgramFile;
        fresh.MenuDataBase = shared.MenuDataBase;
        files::FileServices freshFiles(*machine, fresh.LastFileError);
        store::MenuStore freshStore(freshFiles, fresh);
        NoLoadHooks hooks;
        freshStore.LoadMenuData(hooks);
        return fresh;
    }
    std::array<std::string, 13> StoredSteps(int keyNumber) {
        common::SharedState fresh;
        fresh.ProgramFile = shared.ProgramFile;
        fresh.MenuDataBase = shared.MenuDataBase;
        files::FileServices freshFiles(*machine, fresh.LastFileError);
        store::MenuStore(freshFiles, fresh).LoadKeyRecord(keyNumber);
        return fresh.KeySteps;
    }
    void StoreSteps(int keyNumber, const std::array<std::string, 13>& steps) {
        shared.KeySteps = steps;
        store.SaveKeyRecord(keyNumber);
    }

    common::SharedState shared;
    files::FileServices files{*machine, shared.LastFileError};
    store::MenuStore store{files, shared};
    edit::StoredCodes codes{files, shared, *machine};
    edit::AccessCodes access{screen, editor, keyboard, shared,
                             edit::MasterCodesFromSetting(nullptr)};
    edit::ProgramDialog dialog{screen, editor, keyboard, shared, store, access, codes, &files};
    ScriptedMenu menu{keyboard, shared, store};
};

}  // namespace fkmenu::testing
