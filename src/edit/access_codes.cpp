#include "edit/access_codes.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "common/text.h"
#include "console/colours.h"
#include "console/notice.h"
#include "edit/stored_codes.h"
#include "files/error_text.h"
#include "store/block_layout.h"

namespace fkmenu::edit {

namespace {

using console::key_code::kEscape;
constexpr int kFirstAccepted = 32;  // control keys and extended keys lie below
constexpr int kLastPromptColour = 14;
constexpr int kWrapPromptColour = 2;
constexpr int kCodeWidth = store::layout::kCodeWidth;
constexpr size_t kStepWidth = store::layout::kStepBytes;
constexpr int kTopLevel = 3;
constexpr int16_t kMasterLevel = 4;

constexpr int kCodeLabelColumn = 32;
constexpr int kCodeFieldColumn = 41;
constexpr int kCodeLabelAttribute = 0x4E;  // yellow on red
constexpr int kCodeDoneAttribute = 0x4A;
constexpr int kCodeEditAttribute = 0xCA;
constexpr int kTitleAttribute = console::colour::kYellowOnBlue;
constexpr uint8_t kCodeZoomColour = 0x44;

constexpr int kScreenColumns = 80;
constexpr std::string_view kLineCodePrompt = "Access code (not shown; Enter alone gives up): ";

int CodeRow(int level) {
    return 3 * level + 3;
}

}  // namespace

std::vector<std::string> MasterCodesFromSetting(const char* setting) {
    if (setting == nullptr) return {"KV39", "WUTR"};
    std::vector<std::string> codes;
    std::string_view rest(setting);
    for (;;) {
        const size_t comma = rest.find(',');
        // Blanks around a code are dropped, as they are from the level codes, so
        // that "KV39, WUTR" names two codes; an empty code would match every input.
        const std::string code = common::Trim(rest.substr(0, comma));
        if (!code.empty()) codes.push_back(code);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return codes;
}

void ShowChangesNotKept(console::Screen& screen, uint16_t fileError, common::FileCause cause) {
    std::string notice = "Changes are not kept: ";
    notice += files::DescribeFileError(fileError, cause);
    console::ShowNotice(screen, notice, console::NoticePlace::Left);
}

AccessCodes::AccessCodes(console::Screen& screen, console::FieldEditor& editor,
                         console::Keyboard& keyboard, common::SharedState& shared,
                         std::vector<std::string> masterCodes)
    : screen_(screen),
      editor_(editor),
      keyboard_(keyboard),
      shared_(shared),
      masterCodes_(std::move(masterCodes)) {
    // A master code longer than a level code must still fit in what is kept.
    for (const std::string& code : masterCodes_) inputKept_ = std::max(inputKept_, code.size());
}

int16_t AccessCodes::MatchedLevel() const {
    const std::string_view input(accessInput_);
    int16_t level = 0;
    for (int k = 1; k <= kTopLevel; ++k) {
        // A blank code matches whatever was typed.
        const std::string code = common::Trim(shared_.SecurityCodes[static_cast<size_t>(k)]);
        if (input.ends_with(code)) level = static_cast<int16_t>(k);
    }
    for (const std::string& code : masterCodes_) {
        if (input.ends_with(code)) level = kMasterLevel;
    }
    return level;
}

int AccessCodes::AskAccessCode() {
    shared_.AccessLevel = 0;
    for (;;) {
        promptColour_ =
            promptColour_ + 1 > kLastPromptColour ? kWrapPromptColour : promptColour_ + 1;
        const int screenAttribute = promptColour_ * 16 + 15;
        const int hiddenAttribute = promptColour_ * 17;
        screen_.FillBox(1, 1, 25, kScreenColumns, screenAttribute);
        screen_.PrintCentred("Please Enter Access Code", 12, screenAttribute);

        int candidate = 0;
        do {
            candidate = NextCandidate(hiddenAttribute);
            if (candidate == kEscape) {
                lineLeft_.clear();
                return kEscape;
            }
        } while (candidate < kFirstAccepted);

        accessInput_ += static_cast<char>(candidate);
        ++accepted_;
        if (accessInput_.size() > inputKept_)
            accessInput_.erase(0, accessInput_.size() - inputKept_);

        shared_.AccessLevel = MatchedLevel();
        if (shared_.AccessLevel > 0) {
            lineLeft_.clear();  // what follows a code is dropped, as type-ahead is
            return candidate;
        }
    }
}

int AccessCodes::NextCandidate(int hiddenAttribute) {
    if (lines_ != nullptr) {
        // The line typed, a character at a time, and its end as an Enter.
        if (lineLeft_.empty()) {
            const std::optional<std::string> line = lines_->ReadHiddenLine(kLineCodePrompt);
            // Enter alone gives up, as Escape does on the screen.
            if (!line || line->empty()) return kEscape;
            lineLeft_ = *line + '\r';
        }
        const int character = static_cast<uint8_t>(lineLeft_.front());
        lineLeft_.erase(0, 1);
        return character;
    }
    keyboard_.FlushKeyboard();
    std::string field = " ";
    int length = 0;
    int exitCode = 0;
    // The prompt takes keystrokes: a paste gives it nothing.
    editor_.EditField(field, length, exitCode, 0, 0, hiddenAttribute, hiddenAttribute, 2, 19,
                      console::Paste::Ignored);
    const std::string typed = common::Trim(field);
    return typed.empty() ? exitCode : static_cast<uint8_t>(typed[0]);
}

bool AccessCodes::AskForLevel(int level) {
    // One record per prompt: with blank lower codes every keystroke completes a
    // code of too low a level, and the trail wants the refusal, not each key.
    int refused = 0;
    auto report = [&] {
        if (events_ != nullptr && refused > 0) {
            events_->Record(common::Event(common::LogEvent::Denied)
                                .Number("level", level)
                                .Number("attempts", refused));
        }
    };
    const uint64_t acceptedBefore = accepted_;
    for (;;) {
        const int outcome = AskAccessCode();
        if (outcome == kEscape) {
            // Escape alone is no refusal; a code typed and then given up is.
            if (refused == 0 && accepted_ != acceptedBefore) refused = 1;
            report();
            return false;
        }
        if (shared_.AccessLevel >= level) {
            report();
            return true;
        }
        ++refused;
    }
}

bool AccessCodes::CheckStepLevels(std::array<std::string, 13>& steps) {
    for (size_t line = 1; line <= 12; ++line) {
        // Only a step that fills its whole field, first column included, carries
        // a level in its last column.
        const std::string step = common::Trim(steps[line]);
        if (step.size() != kStepWidth) continue;
        const int32_t required = common::TextToInt(step.substr(kStepWidth - 1));
        if (required < 1 || required > kTopLevel) continue;
        if (!AskForLevel(required)) return false;
        steps[line] = step.substr(0, kStepWidth - 1);
    }
    return true;
}

void AccessCodes::EditSecurityCodes(MenuAccess& menu, StoredCodes& codes) {
    screen_.FillBox(2, 19, 2, 62, kTitleAttribute);
    // A column left of centre, where this title has always stood.
    screen_.PrintAt("Edit Security Codes", 2, 31, kTitleAttribute);
    menu.ZoomBox(kCodeZoomColour);
    // The fields start from the file, and only the codes changed in them are
    // written, so that a code another instance saved since this one started stays.
    codes.LoadSecurityCodes();
    for (int k = 1; k <= kTopLevel; ++k) {
        const std::string label =
            "Level " + common::IntText(k) + "  " + shared_.SecurityCodes[static_cast<size_t>(k)];
        screen_.PrintAt(label, CodeRow(k), kCodeLabelColumn, kCodeLabelAttribute);
    }
    std::array<bool, kTopLevel + 1> changed{};
    for (int k = 1; k <= kTopLevel; ++k) {
        std::string& code = shared_.SecurityCodes[static_cast<size_t>(k)];
        std::string field = common::PadTo(code, kCodeWidth);
        const std::string shown = field;
        int length = 0;
        int exitCode = 0;
        // Whatever key ends the field, its text is taken and the next code follows.
        editor_.EditField(field, length, exitCode, 0, 0, kCodeDoneAttribute, kCodeEditAttribute,
                          CodeRow(k), kCodeFieldColumn);
        code = field;
        changed[static_cast<size_t>(k)] = field != shown;
    }
    if (codes.SaveChangedCodes(changed) && shared_.LastSaveError != 0) {
        ShowChangesNotKept(screen_, shared_.LastSaveError, shared_.LastSaveCause);
        return;
    }
    // Which levels changed, never a code.
    std::string levels;
    for (int k = 1; k <= kTopLevel; ++k) {
        if (changed[static_cast<size_t>(k)])
            levels += (levels.empty() ? "" : ",") + common::IntText(k);
    }
    if (events_ != nullptr && !levels.empty()) {
        events_->Record(common::Event(common::LogEvent::Program)
                            .Text("changed", "codes")
                            .Text("levels", levels));
    }
}

}  // namespace fkmenu::edit
