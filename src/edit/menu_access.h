// What programming mode needs from the menu it runs inside: the key question,
// which is the key loop run once more in capture mode, and the menu drawing.
#pragma once

#include <cstdint>

namespace fkmenu::edit {

class MenuAccess {
public:
    virtual ~MenuAccess() = default;
    // Runs the key loop with KeyCaptureMode set; returns SelectedKey (the
    // offset of key k's record, store::layout::KeyRecordOffset(k), for a
    // programmable key; 0 for Tab, -1 for Alt-End).
    virtual int16_t CaptureKey() = 0;
    virtual void DrawPage() = 0;
    virtual void ZoomBox(uint8_t colour) = 0;
};

}  // namespace fkmenu::edit
