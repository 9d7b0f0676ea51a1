// The three access codes as the menu data block keeps them: scrambled into ten
// records of date-and-time filler, one character of each code per record, made
// afresh on every save.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/shared_state.h"
#include "files/file_services.h"
#include "pc/machine.h"

namespace fkmenu::store {
class BlockFile;
}

namespace fkmenu::edit {

class StoredCodes {
public:
    StoredCodes(files::FileServices& files, common::SharedState& shared, pc::Machine& machine);

    // Fills SecurityCodes 1 to 3 from the records, trimmed. A place that holds no
    // code character loads as a blank; where the records cannot be read, the codes
    // stay as they were.
    void LoadSecurityCodes();
    // The same from the records in the bytes of a whole block, read already.
    void TakeSecurityCodes(std::string_view block);
    // Writes the ten records from SecurityCodes (each 10 characters); the outcome
    // goes to LastSaveError.
    void SaveSecurityCodes();
    // Writes the codes of the levels marked in `changed` (1 to 3) over the other
    // codes as the records hold them, read in the same opening, so that a code
    // another instance saved meanwhile stays; SecurityCodes then holds all three
    // as written. False, with nothing written, when no level is marked; else the
    // outcome goes to LastSaveError.
    bool SaveChangedCodes(const std::array<bool, 4>& changed);
    // The 56 filler characters of a record made with filler order 0..3, from the
    // date and time read afresh for each piece; empty for any other order.
    std::string MakeFiller(int order);

private:
    using Codes = std::array<std::string, 3>;
    // The three codes, 10 characters each, from the records of one opening.
    Codes ReadCodes(store::BlockFile& file);
    // The three codes from the records that `record` (0..9) gives.
    template <typename Records>
    static Codes DecodeCodes(const Records& record);
    void WriteCodes(store::BlockFile& file, const Codes& codes);

    files::FileServices& files_;
    common::SharedState& shared_;
    pc::Machine& machine_;
};

}  // namespace fkmenu::edit
