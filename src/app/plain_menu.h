// The menu in the plain line mode: the page shown as lines of text (its title,
// then each of its keys that has a description, by number and name), and each
// line typed read as the key that the menu's own key loop then dispatches, or as
// the page to show. Lines that ask for nothing the loop knows are answered here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/line_console.h"
#include "common/shared_state.h"
#include "console/keyboard.h"
#include "console/screen.h"

namespace fkmenu::app {

// What a typed line asks for, on page `page` (1..4).
struct PlainCommand {
    enum class Kind {
        Key,          // `key`, as if it had been pressed
        Page,         // show page `page`
        List,         // the page's lines again (an empty line)
        Programming,  // programming mode, which needs the full screen
        Help,
        Unknown,
    };
    Kind kind = Kind::Unknown;
    console::KeyCode key = 0;
    int page = 0;
    bool operator==(const PlainCommand&) const = default;
};

// A key's name as the menu text names it or as the screen labels it ("F1",
// "alt-f3", "Ctl-F3", "ESCAPE"), its number on the page shown (1 to 12), the page
// keys' names (PgUp, PgDn, Space), or a word: next, previous, page 1 to 4, tab,
// program, help; any case, blanks around it passed over.
PlainCommand ReadPlainCommand(std::string_view line, int page);

// How the loop comes to its next key in the line mode.
struct PlainAnswer {
    enum class Kind { Key, Page, Ended };
    Kind kind = Kind::Ended;
    console::KeyCode key = 0;  // Key: for the loop to dispatch
    int page = 0;              // Page: to show
};

class PlainMenu {
public:
    PlainMenu(common::SharedState& shared, console::Screen& screen, common::LineConsole& lines);

    // Tells how the key handed over last went when the loop asks again (it ran
    // nothing), lists the page when it is new to the user, and reads lines until
    // one asks for a key or a page, or the input ends.
    PlainAnswer Ask();
    // The menu has changed: the page is listed again at the next question.
    void ListAgain() { listDue_ = true; }

private:
    void ListPage();
    // What the bottom row says, as the line that tells the user.
    void TellNotice();

    common::SharedState& shared_;
    console::Screen& screen_;
    common::LineConsole& lines_;
    int listedPage_ = 0;   // the page last listed
    bool listDue_ = true;  // the page is listed at the next question, changed or not
    bool started_ = false;
    int handedKey_ = -1;  // the KeyNumber handed to the loop last, -1: none
};

}  // namespace fkmenu::app
