#include "edit/program_keys.h"

#include <array>
#include <string_view>

#include "common/text.h"
#include "console/colours.h"
#include "console/menu_keys.h"
#include "store/block_layout.h"

namespace fkmenu::edit {

namespace {

using console::key_code::kCtrlDelete;
using console::key_code::kCtrlInsert;
using console::key_code::kDown;
using console::key_code::kEscape;
using console::key_code::kTab;
using console::key_code::kUp;

constexpr int kTitleWidth = store::layout::kTextWidth;
constexpr int kStepWidth = store::layout::kStepWidth;
constexpr int kStepCount = store::layout::kSteps;

constexpr int kPromptAttribute = console::colour::kYellowOnBlue;
constexpr int kTitleDoneAttribute = console::colour::kLightGreenOnBlue;
constexpr int kFieldEditAttribute = 0xA1;  // blue on light green
constexpr int kLineAttribute = 0x24;       // red on green
constexpr int kDescriptionDoneAttribute = 0x2B;
constexpr int kHelpAttribute = 0x2F;     // white on green
constexpr int kHelpKeyAttribute = 0x20;  // black on green
constexpr uint8_t kKeyZoomColour = console::colour::kGreenOnGreen;

// The function-key classes: key n of a class is KeyNumber first + n - 1, its
// description is KeyDescription[page][n], and its label is `lead`, the last
// `width` characters of two blanks and the key's label, and `gap`, 10 characters
// in all.
struct FunctionKeyClass {
    int first;
    int page;
    std::string_view lead;
    int width;
    std::string_view gap;
};

// clang-format off
static constexpr std::array<FunctionKeyClass, 4> kFunctionKeyClasses = {{
    //first page  lead     width  gap
    {  0,   1,    "     ", 4,     " "  },
    { 12,   2,    " ",     8,     " "  },
    { 24,   3,    " ",     8,     " "  },
    { 36,   4,    " ",     7,     "  " },
}};
static_assert(kFunctionKeyClasses.size() == 4);

// Escape, End and Home: one description each, the same on every page.
struct SpecialKeyClass {
    int key;
    common::Special description;
};

static constexpr std::array<SpecialKeyClass, 3> kSpecialKeyClasses = {{
    { 48, common::Special::Escape },
    { 49, common::Special::End    },
    { 50, common::Special::Home   },
}};
static_assert(kSpecialKeyClasses.size() == 3);

// The keys of every page (Escape to Right) show their label in the last of 8
// columns and then 2 blanks; Up, Down, Left and Right have no description.
static constexpr int kOtherKeyLabelWidth = 8;
static constexpr std::string_view kOtherKeyGap = "  ";

static constexpr std::array<std::string_view, 4> kHelpLines = {
    "            Tab to Save as Shown",
    "         Escape to Abort Changes",
    " Control-Delete to Delete Current Line",
    " Control-Insert to Insert a Blank Line",
};
static_assert(kHelpLines.size() == 4);
// clang-format on

constexpr int kHelpFirstRow = 19;
constexpr int kHelpRuleRow = 18;
constexpr char kRuleCharacter = static_cast<char>(0xC4);

// Steps 1 to 12 as their lines show them.
std::array<std::string, kStepCount + 1> PaddedSteps(
    const std::array<std::string, kStepCount + 1>& steps) {
    std::array<std::string, kStepCount + 1> padded;
    for (size_t line = 1; line < steps.size(); ++line)
        padded[line] = common::PadTo(steps[line], kStepWidth);
    return padded;
}

void ClearPromptRow(console::Screen& screen) {
    screen.FillBox(2, 19, 2, 62, kPromptAttribute);
}

}  // namespace

std::string KeyName(int keyNumber) {
    if (keyNumber < 0 || keyNumber >= static_cast<int>(console::kMenuKeys.size())) return {};
    return std::string(console::MenuKeyOf(keyNumber).name);
}

std::string KeyDescriptionOf(const common::SharedState& shared, int keyNumber) {
    for (const FunctionKeyClass& keyClass : kFunctionKeyClasses) {
        const int n = keyNumber - keyClass.first + 1;
        if (n >= 1 && n <= 12) {
            return common::Trim(
                shared.KeyDescription[static_cast<size_t>(keyClass.page)][static_cast<size_t>(n)]);
        }
    }
    for (const SpecialKeyClass& keyClass : kSpecialKeyClasses) {
        if (keyNumber == keyClass.key) {
            return common::Trim(
                shared.SpecialDescription[static_cast<size_t>(keyClass.description)]);
        }
    }
    return {};
}

ProgramDialog::ProgramDialog(console::Screen& screen, console::FieldEditor& editor,
                             console::Keyboard& keyboard, common::SharedState& shared,
                             store::MenuStore& store, AccessCodes& access, StoredCodes& codes,
                             files::FileServices* files)
    : screen_(screen),
      editor_(editor),
      keyboard_(keyboard),
      shared_(shared),
      store_(store),
      access_(access),
      codes_(codes),
      files_(files) {}

void ProgramDialog::CheckSave() {
    if (shared_.LastSaveError != 0) {
        ShowChangesNotKept(screen_, shared_.LastSaveError, shared_.LastSaveCause);
    }
}

void ProgramDialog::ReportSaved(std::string what, int page, int keyNumber) {
    if (events_ == nullptr || shared_.LastSaveError != 0) return;
    common::Event event(common::LogEvent::Program);
    event.Text("changed", std::move(what));
    if (page > 0) event.Number("page", page);
    if (keyNumber >= 0) event.Text("key", KeyName(keyNumber));
    events_->Record(event);
}

void ProgramDialog::CheckWritable() {
    if (files_ == nullptr) return;
    int16_t handle = -1;
    files_->FileOpen(shared_.ProgramFile, handle);
    const uint16_t error = shared_.LastFileError;
    const common::FileCause cause = files_->LastFileCause();
    if (handle != -1) files_->FileClose(handle);
    if (error != 0) ShowChangesNotKept(screen_, error, cause);
}

void ProgramDialog::ShowSteps() {
    for (int line = 1; line <= kStepCount; ++line) {
        screen_.PrintAt(common::PadTo(shared_.KeySteps[static_cast<size_t>(line)], kStepWidth),
                        line + 5, 21, kLineAttribute);
    }
}

void ProgramDialog::ShowHelpLines() {
    screen_.PrintAt(std::string(kStepWidth, kRuleCharacter), kHelpRuleRow, 21, kHelpAttribute);
    int row = kHelpFirstRow;
    for (std::string_view line : kHelpLines) screen_.PrintAt(line, row++, 21, kHelpAttribute);
    screen_.PaintBox(kHelpFirstRow, 21, kHelpFirstRow + 3, 36, kHelpKeyAttribute);
}

void ProgramDialog::EditTitle() {
    // The field starts from the file, and a title left as it was is not written,
    // so that what another instance saved since this one started stays.
    store_.LoadTitle(shared_.MenuPage);
    std::string& title = shared_.PageTitle[static_cast<size_t>(shared_.MenuPage)];
    std::string text = common::PadTo(title, kTitleWidth);
    const std::string shown = text;
    int length = 0;
    int exitCode = 0;
    editor_.EditField(text, length, exitCode, 0, 0, kTitleDoneAttribute, kFieldEditAttribute, 2,
                      28);
    // Escape does not cancel: what the field shows becomes the title.
    title = text;
    if (text == shown) return;
    store_.SaveTitle(shared_.MenuPage);
    CheckSave();
    ReportSaved("title", shared_.MenuPage, -1);
}

void ProgramDialog::EditDescription(int keyNumber) {
    std::string label;
    std::string* description = nullptr;
    int descriptionRow = 0;  // 0: a special description
    int descriptionPage = 0;
    common::Special special = common::Special::Escape;
    for (const FunctionKeyClass& keyClass : kFunctionKeyClasses) {
        const int n = keyNumber - keyClass.first + 1;
        if (n < 1 || n > 12) continue;
        label = std::string(keyClass.lead) +
                common::RightOf("  " + std::string(console::MenuKeyOf(keyNumber).label),
                                keyClass.width) +
                std::string(keyClass.gap);
        description =
            &shared_.KeyDescription[static_cast<size_t>(keyClass.page)][static_cast<size_t>(n)];
        descriptionRow = n;
        descriptionPage = keyClass.page;
    }
    if (console::MenuKeyOf(keyNumber).page == 0) {
        label = common::RightOf(std::string(static_cast<size_t>(kOtherKeyLabelWidth), ' ') +
                                    std::string(console::MenuKeyOf(keyNumber).label),
                                kOtherKeyLabelWidth) +
                std::string(kOtherKeyGap);
    }
    for (const SpecialKeyClass& keyClass : kSpecialKeyClasses) {
        if (keyNumber != keyClass.key) continue;
        description = &shared_.Description(keyClass.description);
        special = keyClass.description;
    }

    // As with the title: the field starts from the file, and only a description
    // changed in it is written, and only that one of its row.
    if (descriptionRow > 0) {
        store_.LoadDescription(descriptionPage, descriptionRow);
    } else if (description != nullptr) {
        store_.LoadSpecialDescription(special);
    }
    if (description != nullptr) label += *description;
    screen_.PrintAt(label, 4, 21, kLineAttribute);
    if (description == nullptr) return;

    std::string text = common::PadTo(*description, kTitleWidth);
    const std::string shown = text;
    int length = 0;
    int exitCode = 0;
    editor_.EditField(text, length, exitCode, 0, 0, kDescriptionDoneAttribute, kFieldEditAttribute,
                      4, 31);
    *description = text;
    if (text == shown) return;
    if (descriptionRow > 0) {
        store_.SaveDescription(descriptionPage, descriptionRow);
    } else {
        store_.SaveSpecialDescription(special);
    }
    CheckSave();
    ReportSaved("description", descriptionPage, keyNumber);
}

bool ProgramDialog::EditSteps() {
    auto& steps = shared_.KeySteps;
    const std::string blankLine(kStepWidth, ' ');
    int line = 1;
    for (;;) {
        if (line < 1) line = kStepCount;
        if (line > kStepCount) line = 1;
        std::string& step = steps[static_cast<size_t>(line)];
        std::string text = common::PadTo(step, kStepWidth);
        int length = 0;
        int exitCode = 0;
        editor_.EditField(text, length, exitCode, 0, 0, kLineAttribute, kFieldEditAttribute,
                          line + 5, 21);
        switch (exitCode) {
            case kTab:
                step = text;
                return true;
            case kEscape:
                return false;
            case kCtrlInsert:
                // The line's unsaved edit is dropped; the lines below move down.
                for (int i = kStepCount; i > line; --i) {
                    steps[static_cast<size_t>(i)] = steps[static_cast<size_t>(i - 1)];
                }
                step = blankLine;
                ShowSteps();
                break;
            case kCtrlDelete:
                for (int i = line; i < kStepCount; ++i) {
                    steps[static_cast<size_t>(i)] = steps[static_cast<size_t>(i + 1)];
                }
                steps[kStepCount] = blankLine;
                ShowSteps();
                break;
            case kUp:
                step = text;
                --line;
                break;
            case kDown:
            default:
                // Enter, a character typed into the last column, leaving the field
                // at either end, and every other key.
                step = text;
                ++line;
                break;
        }
    }
}

void ProgramDialog::ProgramKeys(MenuAccess& menu) {
    CheckWritable();
    ClearPromptRow(screen_);
    keyboard_.FlushKeyboard();
    EditTitle();

    for (;;) {
        ClearPromptRow(screen_);
        screen_.PrintCentred("Press the Key to Program", 2, kPromptAttribute);
        shared_.KeyCaptureMode = true;
        const int selected = menu.CaptureKey();
        ClearPromptRow(screen_);
        if (selected < 1) {
            if (selected == -1) access_.EditSecurityCodes(menu, codes_);
            shared_.KeyCaptureMode = false;
            shared_.SelectedKey = 0;
            menu.DrawPage();
            return;
        }

        menu.ZoomBox(kKeyZoomColour);
        const int keyNumber = store::layout::KeyNumberAt(selected);
        ClearPromptRow(screen_);
        ShowSteps();
        // The steps as picking the key read them from the file: saved unchanged,
        // they would write over what another instance saved meanwhile.
        const auto loaded = PaddedSteps(shared_.KeySteps);
        screen_.PrintCentred("Enter the Key Description", 2, kPromptAttribute);
        EditDescription(keyNumber);

        ClearPromptRow(screen_);
        ShowHelpLines();
        // A column left of centre, where this prompt has always stood.
        screen_.PrintAt("Enter Steps to be Performed", 2, 27, kPromptAttribute);
        if (EditSteps() && PaddedSteps(shared_.KeySteps) != loaded) {
            store_.SaveKeyRecord(keyNumber);
            CheckSave();
            ReportSaved("steps", 0, keyNumber);
        }
        menu.DrawPage();
    }
}

}  // namespace fkmenu::edit
