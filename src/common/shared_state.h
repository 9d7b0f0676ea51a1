// The system's shared variables: the state that several subsystems read and
// write. Each subsystem keeps the rest of its state to itself.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/file_cause.h"

namespace fkmenu::common {

// Index of a SpecialDescription.
enum class Special { Home = 0, End = 1, Escape = 2 };

struct SharedState {
    std::string ProgramFile;    // full path of the running executable
    uint32_t MenuDataBase = 0;  // file offset of the data block in ProgramFile
    int16_t MenuPage = 0;       // 1 Primary, 2 Alternate, 3 Control, 4 Shift

    // In-memory copies of the block's texts, 28 characters each, untrimmed.
    // Indices are 1-based as the layout counts them: PageTitle[1..4],
    // KeyDescription[page 1..4][key 1..12]; index 0 is unused.
    std::array<std::string, 5> PageTitle;
    std::array<std::array<std::string, 13>, 5> KeyDescription;
    std::array<std::string, 3> SpecialDescription;  // by Special
    // Steps 1..12 of the key last loaded, trimmed.
    std::array<std::string, 13> KeySteps;

    bool KeyCaptureMode = false;
    int16_t SelectedKey = 0;

    int16_t AccessLevel = 0;
    std::array<std::string, 4> SecurityCodes;  // levels 1..3

    uint16_t LastFileError = 0;
    // The first error of the last save of block data (0: it was written); kept so
    // that a failed save can be shown instead of passing for a success.
    uint16_t LastSaveError = 0;
    FileCause LastSaveCause = FileCause::None;  // what the host found behind it

    std::string& Description(Special which) {
        return SpecialDescription[static_cast<size_t>(which)];
    }
};

}  // namespace fkmenu::common
