/*
 * Runs the menu as a dialogue in lines of text. ReadPlainCommand turns a typed line into a command
 * and keeps nothing; PlainMenu::Ask either answers that command itself and reads on, or returns it
 * for its caller to carry out. MenuPage is only read here, so a page turned by the caller shows up
 * at the next Ask as a difference from the page last listed. The object also remembers the
 * programmable key it handed out, so that the next Ask can report on it.
 */
#include "app/plain_menu.h"

#include <array>
#include <cctype>

#include "app/menu_screen.h"
#include "app/menu_tables.h"
#include "common/text.h"
#include "console/menu_keys.h"
#include "console/notice.h"
#include "edit/program_keys.h"

namespace fkmenu::app {

namespace {

using console::key_code::kPgDn;
using console::key_code::kPgUp;
using console::key_code::kSpace;

constexpr std::string_view kPrompt = "Key (name or number; next, previous, page 1-4): ";
constexpr std::string_view kHelp =
    "Type a key's name (F1, Alt-F3, Escape) or its number on this page (1 to 12), then Enter; "
    "next, previous or page 1 to 4 turn the page; Enter alone lists the page again.";
constexpr std::string_view kNeedsFullScreen =
    "Programming mode needs the full screen: start fkmenu without --plain in a terminal that "
    "can place the cursor.";
constexpr int kNameWidth = 9;  // "Shift-F12"

// End, Home and Escape follow the twelve function keys, as on the screen.
constexpr std::array<int, 3> kSpecialKeys = {
    store::layout::kEscapeKey + 1, store::layout::kEscapeKey + 2, store::layout::kEscapeKey};

// The cast to unsigned char matters: std::tolower is undefined for the negative values that bytes
// from 80h up have where char is signed.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// A whole number of one or two digits, or 0.
int SmallNumber(std::string_view text) {
    // 0 doubles as "no number", so callers accept only ranges that start at 1. "07" gives 7, while
    // "007" is too long and gives 0.
    if (text.empty() || text.size() > 2) return 0;
    int number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + (c - '0');
    }
    return number;
}

PlainCommand KeyCommand(console::KeyCode key) {
    return {PlainCommand::Kind::Key, key, 0};
}

}  // namespace

PlainCommand ReadPlainCommand(std::string_view line, int page) {
    const std::string word = Lower(common::Trim(line));
    using Kind = PlainCommand::Kind;
    if (word.empty()) return {Kind::List, 0, 0};
    if (const int n = SmallNumber(word); n >= 1 && n <= 12) {
        return KeyCommand(console::FunctionKeyOfPage(page, n).code);
    }
    for (const console::MenuKey& key : console::kMenuKeys) {
        if (word == Lower(key.name) || word == Lower(key.label)) return KeyCommand(key.code);
    }
    // PgUp is the key that goes forward in the key table, hence "next" here.
    if (word == "next" || word == "pgup") return KeyCommand(kPgUp);
    if (word == "previous" || word == "prev" || word == "pgdn") return KeyCommand(kPgDn);
    if (word == "space") return KeyCommand(kSpace);
    if (word.starts_with("page")) {
        // The blank after "page" is optional: "page 3" and "page3" both give 3. "page" alone gives
        // 0 and "page 9" is out of range, so both fall through to Unknown.
        const int n = SmallNumber(common::Trim(std::string_view(word).substr(4)));
        if (n >= 1 && n <= kPageCount) return {Kind::Page, 0, n};
    }
    if (word == "tab" || word == "program") return {Kind::Programming, 0, 0};
    if (word == "help" || word == "?") return {Kind::Help, 0, 0};
    return {Kind::Unknown, 0, 0};
}

PlainMenu::PlainMenu(common::SharedState& shared, console::Screen& screen,
                     common::LineConsole& lines)
    : shared_(shared), screen_(screen), lines_(lines) {}

void PlainMenu::TellNotice() {
    const std::string notice = console::NoticeShown(screen_);
    if (!notice.empty()) lines_.WriteLine(notice);
}

void PlainMenu::ListPage() {
    const int page = shared_.MenuPage;
    listedPage_ = page;
    listDue_ = false;
    lines_.WriteLine(TitleOf(shared_, page) + " (page " + common::IntText(page) + " of " +
                     common::IntText(kPageCount) + ")");
    // Returns whether a line was written. The number takes two columns, 7 as " 7" and none as two
    // blanks, so the names stay aligned.
    auto keyLine = [&](const std::string& number, int keyNumber) {
        const std::string description = edit::KeyDescriptionOf(shared_, keyNumber);
        if (description.empty()) return false;
        lines_.WriteLine(common::RightOf("  " + number, 2) + "  " +
                         common::PadTo(edit::KeyName(keyNumber), kNameWidth) + "  " + description);
        return true;
    };
    bool any = false;
    for (int n = 1; n <= kStepCount; ++n) {
        // The call must run for each key, since it also writes the line; any = any || keyLine(...)
        // would stop the listing after its first line.
        if (keyLine(common::IntText(n), console::FunctionKeyOfPage(page, n).number)) any = true;
    }
    for (const int keyNumber : kSpecialKeys) {
        if (keyLine("", keyNumber)) any = true;
    }
    if (!any) lines_.WriteLine("No key of this page has a description.");
}

PlainAnswer PlainMenu::Ask() {
    if (handedKey_ >= 0) {
        // The loop asks again: the key ran nothing (given up at its code, or
        // nothing to run), and the bottom row may say why.
        const std::string notice = console::NoticeShown(screen_);
        lines_.WriteLine(!notice.empty() ? notice : edit::KeyName(handedKey_) + " ran nothing.");
        handedKey_ = -1;
    } else if (!started_) {
        TellNotice();  // what the start has to say
    }
    started_ = true;
    // listedPage_ starts at 0 and listDue_ at true, so the first question lists the page. Later
    // this catches a page turned since the last listing.
    if (listDue_ || listedPage_ != shared_.MenuPage) ListPage();
    for (;;) {
        const std::optional<std::string> line = lines_.ReadLine(kPrompt);
        if (!line) return {PlainAnswer::Kind::Ended, 0, 0};
        const PlainCommand command = ReadPlainCommand(*line, shared_.MenuPage);
        switch (command.kind) {
            case PlainCommand::Kind::Key:
                // Only a code found among the menu keys is remembered, so a page turn is not
                // reported later as a key that ran nothing.
                if (const std::optional<console::MenuKey> key =
                        console::MenuKeyWithCode(command.key)) {
                    handedKey_ = key->number;
                } else {
                    listDue_ = true;  // a page key: the page is listed, even the same one
                }
                return {PlainAnswer::Kind::Key, command.key, 0};
            case PlainCommand::Kind::Page:
                listDue_ = true;
                return {PlainAnswer::Kind::Page, 0, command.page};
            case PlainCommand::Kind::List:
                // Lists at once instead of setting listDue_, because continue goes back to reading
                // and does not pass the check above the loop.
                ListPage();
                continue;
            case PlainCommand::Kind::Programming:
                lines_.WriteLine(kNeedsFullScreen);
                continue;
            case PlainCommand::Kind::Help:
                lines_.WriteLine(kHelp);
                continue;
            case PlainCommand::Kind::Unknown:
                lines_.WriteLine("\"" + common::Trim(*line) + "\" is no key here. " +
                                 std::string(kHelp));
                continue;
        }
    }
}

}  // namespace fkmenu::app
