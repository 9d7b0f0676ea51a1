// A menu data block with every title, description and step in use, for tests of
// the menu as text: all 55 keys with 12 steps, letters and boxes of code page
// 437, steps of 40 characters that end in a level digit, blank steps between
// others, quotes, backslashes and leading blanks.
#pragma once

#include <string>
#include <string_view>

#include "store/block_layout.h"

namespace fkmenu::testing {

inline void PutBytes(store::layout::Image& block, uint32_t offset, std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) block[offset + i] = static_cast<uint8_t>(bytes[i]);
}

inline void PutStep(store::layout::Image& block, int key, int step, std::string_view text) {
    namespace layout = store::layout;
    std::string slot(text);
    slot.resize(layout::kStepBytes, ' ');
    PutBytes(block,
             layout::KeyRecordHalf(key, step / layout::kStepsPerHalf).offset +
                 layout::kStepBytes * static_cast<uint32_t>(step % layout::kStepsPerHalf),
             slot);
}

// A text of `length` bytes from 1 to 255 in turn, never ending in a blank (that
// would be padding).
inline std::string Filling(int seed, uint32_t length) {
    std::string text;
    for (uint32_t i = 0; i < length; ++i) {
        text.push_back(static_cast<char>(1 + (seed * 37 + static_cast<int>(i) * 11) % 255));
    }
    if (text.back() == ' ') text.back() = 'x';
    return text;
}

// The default block with all its texts replaced; the codes stay those of a new build.
inline store::layout::Image FullMenuBlock() {
    namespace layout = store::layout;
    layout::Image block = layout::BuildDefaultImage();
    const std::string titles[] = {"\xC9\xCD\xCD Men\x81 \xCD\xCD\xBB", "Caf\x82 \"quoted\" \\ back",
                                  Filling(1, 28), "  leading blanks kept"};
    for (uint32_t page = 0; page < 4; ++page) {
        std::string slot = titles[page];
        slot.resize(layout::kTextBytes, ' ');
        PutBytes(block, layout::kTitles.offset + layout::kTextBytes * page, slot);
    }
    for (int row = 1; row <= layout::kRows; ++row) {
        for (uint32_t page = 0; page < 4; ++page) {
            PutBytes(block, layout::DescriptionRow(row).offset + layout::kTextBytes * page,
                     Filling(row * 4 + static_cast<int>(page), layout::kTextBytes));
        }
    }
    for (uint32_t slot = 0; slot < 3; ++slot) {
        PutBytes(block, layout::kSpecialDescriptions.offset + layout::kTextBytes * slot,
                 Filling(99 + static_cast<int>(slot), layout::kTextBytes));
    }
    for (int key = 0; key < layout::kKeys; ++key) {
        for (int step = 0; step < layout::kSteps; ++step) {
            std::string text = Filling(key * 12 + step, layout::kStepBytes);
            if (step == 3) text.back() = static_cast<char>('1' + key % 3);  // a level digit
            if (step == 4) text = "\xB3 box \xC4\xC4 and \x8E\x99\x9A letters";
            if (step == 5 && key % 2 == 0) text.clear();  // blank between others
            PutStep(block, key, step, text);
        }
    }
    return block;
}

}  // namespace fkmenu::testing
