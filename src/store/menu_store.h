// The menu data block inside the program's own executable: loading it into the
// shared in-memory copies, clearing it, loading one key's steps, and writing
// titles, descriptions and steps back in place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/shared_state.h"
#include "files/file_services.h"
#include "store/block_layout.h"

namespace fkmenu::store {

class BlockFile;

// What loading the block calls on in the parts above it.
class LoadHooks {
public:
    virtual ~LoadHooks() = default;
    // The three access codes are set to 10 blanks and saved (the block was cleared).
    virtual void SaveBlankSecurityCodes() = 0;
    // The date texts of the clock line are prepared (the file is closed by then).
    virtual void PrepareClockTexts() = 0;
};

// The menu of a block's bytes as far as the screen and the keys show it: every
// title, description and step in block order, and the code characters the
// security records hold (not their filler, which each save makes anew).
struct MenuContent {
    std::string texts;
    std::string codes;
    bool operator==(const MenuContent&) const = default;
};
MenuContent ContentOf(std::string_view block);

// Every access opens shared.ProgramFile, works on the block at shared.MenuDataBase
// and closes the file again. Reads go into blank buffers, so a failure reads as
// blank data. Each save leaves its outcome in shared.LastSaveError: the first
// error of any of its steps, 0 when it went through. `files` must record its
// outcomes in shared.LastFileError.
class MenuStore {
public:
    MenuStore(files::FileServices& files, common::SharedState& shared);

    // Fills PageTitle, KeyDescription and SpecialDescription; clears the block
    // first when its flag byte is "X".
    void LoadMenuData(LoadHooks& hooks);
    // Reads key k (0..54) into KeySteps, trimmed.
    void LoadKeyRecord(int keyNumber);
    // The whole block as the file holds it now, in one read; nullopt when it cannot
    // be read whole or does not read as a block of this layout where it should be
    // (a file another build has replaced, whose block lies elsewhere).
    std::optional<std::string> ReadBlock();
    // The block that the last LoadMenuData read, taken in the same opening.
    const std::optional<std::string>& LoadedBlock() const { return loadedBlock_; }
    // PageTitle, KeyDescription and SpecialDescription from a block's bytes.
    void TakeTexts(std::string_view block);
    // KeySteps of key k (0..54) from a block's bytes, trimmed.
    void TakeKeySteps(std::string_view block, int keyNumber);
    // Read one text again, as the file holds it now (another instance may have
    // saved it since the start): the title of page p, the description of function
    // key n on page p, one special description. Where the file cannot be read,
    // the text stays as it was.
    void LoadTitle(int page);
    void LoadDescription(int page, int row);
    void LoadSpecialDescription(common::Special which);
    void SaveTitles();
    void SaveDescriptionRow(int row);  // row n = 1..12
    void SaveSpecialDescriptions();
    void SaveKeyRecord(int keyNumber);
    // Write one text alone, so that what another instance saved meanwhile into
    // the rest of its field stays: the title of page p (1..4), the description
    // of function key n (1..12) on page p, one special description.
    void SaveTitle(int page);
    void SaveDescription(int page, int row);
    void SaveSpecialDescription(common::Special which);

private:
    // `mayClear` is false for the load that ends a clearing: a flag that still
    // reads "X" then means the clearing could not be written.
    void Load(LoadHooks& hooks, bool mayClear);
    void ClearMenuData(BlockFile& file, LoadHooks& hooks);
    void LoadText(const layout::Field& slot, std::string& text);
    void SaveText(const layout::Field& slot, const std::string& text);

    std::optional<std::string> ReadBlock(BlockFile& file);

    files::FileServices& files_;
    common::SharedState& shared_;
    std::optional<std::string> loadedBlock_;
};

}  // namespace fkmenu::store
