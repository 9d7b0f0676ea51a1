// The menu data block inside the program's own executable: loading it into the
// shared in-memory copies, clearing it, loading one key's steps, and writing
// titles, descriptions and steps back in place.
#pragma once

#include <cstdint>

#include "common/shared_state.h"
#include "files/file_services.h"

namespace fkmenu::store {

// What loading the block calls on in the parts above it.
class LoadHooks {
public:
    virtual ~LoadHooks() = default;
    // The three access codes are set to 10 blanks and saved (the block was cleared).
    virtual void SaveBlankSecurityCodes() = 0;
    // The date texts of the clock line are prepared (the file is closed by then).
    virtual void PrepareClockTexts() = 0;
};

class MenuStore {
public:
    MenuStore(files::FileServices& files, common::SharedState& shared);

    void LoadMenuData(LoadHooks& hooks);
    void LoadKeyRecord(int keyNumber);
    void SaveTitles();
    void SaveDescriptionRow(int row);  // row n = 1..12
    void SaveSpecialDescriptions();
    void SaveKeyRecord(int keyNumber);

private:
    void ClearMenuData(int16_t handle, LoadHooks& hooks);

    files::FileServices& files_;
    common::SharedState& shared_;
};

}  // namespace fkmenu::store
