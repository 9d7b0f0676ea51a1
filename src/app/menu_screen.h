// The menu screen: the woven frame, the panel with its shadow, the page with its
// title and fifteen lines, and the zoom that opens every page change. Its state
// is the zoom colour; the page shown is the shared MenuPage.
#pragma once

#include <cstdint>
#include <string>

#include "common/shared_state.h"
#include "console/keyboard.h"
#include "console/screen.h"

namespace fkmenu::app {

// The title of page 1..4 as the page shows it: trimmed, and a stand-in when blank.
std::string TitleOf(const common::SharedState& shared, int page);

class MenuScreen {
public:
    // With `animation` off the zoom fills its last box at once, without the
    // boxes before it and without pauses: every screen ends up as it would.
    MenuScreen(console::Screen& screen, console::Keyboard& keyboard, common::SharedState& shared,
               bool animation);

    void DrawFrame();
    // The zoom in BEh, then RedrawPage.
    void DrawPage();
    // The current page into the panel, without the zoom.
    void RedrawPage();
    void NextPage();
    void PrevPage();
    void ZoomBox(uint8_t colour);
    // Space, and a held shift key: another page without the zoom.
    void ShowPageAtOnce(int page);
    // The hidden cursor to its one place on the page, the start of the title, so
    // that assistive technology that follows it stays there whatever is drawn.
    void RestCursor();

private:
    console::Screen& screen_;
    console::Keyboard& keyboard_;
    common::SharedState& shared_;
    bool animation_ = true;
    uint8_t zoomColour_ = 0;
};

}  // namespace fkmenu::app
