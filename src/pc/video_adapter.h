// How the emulated display adapter answers: the knobs that decide which adapter
// the program detects, and ready-made set-ups for the adapters it knows.
#pragma once

#include <cstdint>

namespace fkmenu::pc {

struct VideoAdapter {
    uint8_t crtBase = 0xD4;            // low byte of the CRT controller port, 0040:0063
    bool monochromeEquipment = false;  // equipment word bits 4 and 5 both set
    bool statusBit7Toggles = false;    // port 3BAh bit 7 moves (Hercules-compatible)
    bool displayCombination = true;    // int 10h AX=1A00h answers with AL=1Ah
    uint8_t activeDisplayCode = 0x08;  // BL of that service
    bool egaBios = true;               // int 10h AH=12h BL=10h changes BL
    uint8_t egaMonochrome = 0;         // BH of that service: 0 colour, 1 monochrome
    uint8_t egaSwitches = 0x09;        // CL of that service

    bool IsMonochrome() const { return crtBase == 0xB4; }
    uint8_t VideoMode() const { return IsMonochrome() ? 7 : 3; }

    static constexpr VideoAdapter Vga() { return {}; }
    static constexpr VideoAdapter VgaMonochrome() {
        return {0xB4, true, false, true, 0x07, true, 1, 0x09};
    }
    static constexpr VideoAdapter Ega() { return {0xD4, false, false, false, 0, true, 0, 0x09}; }
    static constexpr VideoAdapter EgaMonochrome() {
        return {0xB4, true, false, false, 0, true, 1, 0x0B};
    }
    static constexpr VideoAdapter Cga() { return {0xD4, false, false, false, 0, false, 0, 0}; }
    static constexpr VideoAdapter Monochrome() {
        return {0xB4, true, false, false, 0, false, 0, 0};
    }
    static constexpr VideoAdapter Hercules() { return {0xB4, true, true, false, 0, false, 0, 0}; }
};

}  // namespace fkmenu::pc
